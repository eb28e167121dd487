/*
 * Paints device-independent bitmaps and icons onto the Qt paint device held by an HDC. Both DIB
 * calls check the header with valid_header, locate the first stored row they need, let
 * upright_rows turn the rows into a QImage with the top row first, and draw it with a QPainter. A
 * successful painting call ends by running the context's painted callback; a rejected one returns
 * 0 or FALSE and draws nothing. The stretch mode kept in the context affects StretchDIBits only.
 */
#include "platform/device_context.h"

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstring>

#include "platform/cwnd.h"

namespace {

bool valid_header(const BITMAPINFO* bmi) {
    if (bmi == nullptr) return false;
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    return h.biSize == sizeof(BITMAPINFOHEADER) && h.biWidth > 0 && h.biHeight != 0 &&
           h.biPlanes == 1 && h.biCompression == BI_RGB &&
           (h.biBitCount == 8 || h.biBitCount == 24 || h.biBitCount == 32);
}

// Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 gives 4
// words, so 16 bytes of which 15 hold pixels.
int row_stride(const BITMAPINFOHEADER& h) { return ((h.biWidth * h.biBitCount + 31) / 32) * 4; }
int bitmap_height(const BITMAPINFOHEADER& h) { return h.biHeight < 0 ? -h.biHeight : h.biHeight; }
bool bottom_up(const BITMAPINFOHEADER& h) { return h.biHeight > 0; }

// `count` consecutive scan lines of the DIB starting at `rows`, turned into
// an image in screen order (top row first).
QImage upright_rows(const BITMAPINFO* bmi, const unsigned char* rows, int count) {
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    const int width = h.biWidth;
    const int stride = row_stride(h);
    QImage image;
    if (h.biBitCount == 8) {
        image = QImage(width, count, QImage::Format_Indexed8);
        QList<QRgb> palette(256);
        // All 256 entries are read whatever biClrUsed says, so an 8-bit bitmap needs the full
        // palette behind its header.
        for (int i = 0; i < 256; ++i) {
            const RGBQUAD& c = bmi->bmiColors[i];
            palette[i] = qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue);
        }
        image.setColorTable(palette);
    } else {
        image = QImage(width, count, h.biBitCount == 24 ? QImage::Format_BGR888 : QImage::Format_RGB32);
    }
    const int bytes = width * h.biBitCount / 8;
    for (int i = 0; i < count; ++i) {
        // Storage line first + i; bottom-up bitmaps show their last line on top.
        const int screen_row = bottom_up(h) ? count - 1 - i : i;
        std::memcpy(image.scanLine(screen_row), rows + static_cast<long long>(i) * stride, bytes);
    }
    return image;
}

void notify_painted(HDC hdc) {
    if (hdc->painted) hdc->painted();
}

}  // namespace

// A rejected mode leaves the stored one as it was. Accepted modes start at 1, which sets them
// apart from the 0 of a failure.
int SetStretchBltMode(HDC hdc, int mode) {
    if (hdc == nullptr || mode < 1 || mode > HALFTONE) return 0;
    const int previous = hdc->stretch_mode;
    hdc->stretch_mode = mode;
    return previous;
}

int GetStretchBltMode(HDC hdc) { return hdc ? hdc->stretch_mode : 0; }

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                      UINT startScan, UINT cLines, const void* bits, const BITMAPINFO* bmi,
                      UINT colorUse) {
    if (hdc == nullptr || hdc->device == nullptr || bits == nullptr || !valid_header(bmi) ||
        colorUse != DIB_RGB_COLORS)
        return 0;
    const BITMAPINFOHEADER& hdr = bmi->bmiHeader;
    const long long height = bitmap_height(hdr);
    // Scan lines of the rectangle that `bits` actually holds, within the bitmap.
    const long long first = std::max<long long>({ySrc, startScan, 0});
    // The sums are made in 64 bits because h is unsigned: ySrc -20 with h 10 would wrap to a huge
    // value in 32 bits, but here gives -10 and an empty range.
    const long long last = std::min<long long>({static_cast<long long>(ySrc) + h,
                                                static_cast<long long>(startScan) + cLines, height});
    const long long x0 = std::max<long long>(xSrc, 0);
    const long long x1 = std::min<long long>(static_cast<long long>(xSrc) + w, hdr.biWidth);
    if (first >= last || x0 >= x1) return 0;

    const auto* rows = static_cast<const unsigned char*>(bits) + (first - startScan) * row_stride(hdr);
    const QImage strip = upright_rows(bmi, rows, static_cast<int>(last - first));
    // Screen row of the strip's top edge: top-down bitmaps map line ySrc to
    // yDest; bottom-up ones map line ySrc + h - 1 to yDest.
    const long long top_line_offset = bottom_up(hdr) ? (static_cast<long long>(ySrc) + h) - last
                                                     : first - ySrc;
    QPainter painter(hdc->device);
    painter.drawImage(QPoint(static_cast<int>(xDest + (x0 - xSrc)), static_cast<int>(yDest + top_line_offset)),
                      strip, QRect(static_cast<int>(x0), 0, static_cast<int>(x1 - x0), strip.height()));
    painter.end();
    notify_painted(hdc);
    return static_cast<int>(last - first);
}

int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* bmi,
                  UINT colorUse, DWORD rop) {
    if (hdc == nullptr || hdc->device == nullptr || bits == nullptr || !valid_header(bmi) ||
        colorUse != DIB_RGB_COLORS || rop != SRCCOPY || destWidth <= 0 || destHeight <= 0 ||
        srcWidth <= 0 || srcHeight <= 0)
        return 0;
    const BITMAPINFOHEADER& hdr = bmi->bmiHeader;
    const int height = bitmap_height(hdr);
    // A source rectangle that reaches outside the bitmap is refused here, whereas
    // SetDIBitsToDevice clips it.
    if (xSrc < 0 || ySrc < 0 || xSrc + srcWidth > hdr.biWidth || ySrc + srcHeight > height) return 0;

    const auto* rows = static_cast<const unsigned char*>(bits) +
                       static_cast<long long>(ySrc) * row_stride(hdr);
    // rows already starts at line ySrc, so the copy cuts columns only and its y is 0.
    const QImage source = upright_rows(bmi, rows, srcHeight).copy(xSrc, 0, srcWidth, srcHeight);
    const bool halftone = hdc->stretch_mode == HALFTONE;
    const QImage scaled = source.scaled(destWidth, destHeight, Qt::IgnoreAspectRatio,
                                        halftone ? Qt::SmoothTransformation : Qt::FastTransformation);
    QPainter painter(hdc->device);
    painter.drawImage(QPoint(xDest, yDest), scaled);
    painter.end();
    notify_painted(hdc);
    return srcHeight;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
    if (hdc == nullptr || hdc->device == nullptr || icon == nullptr) return FALSE;
    QPainter painter(hdc->device);
    painter.drawImage(QPoint(x, y), icon->image);
    painter.end();
    notify_painted(hdc);
    return TRUE;
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        default:
            return 0;
    }
}

// Without a window or widget the device stays null, and the painting functions then return 0 or
// FALSE.
CPaintDC::CPaintDC(CWnd* wnd) { m_dc.device = wnd ? wnd->GetSafeWidget() : nullptr; }
