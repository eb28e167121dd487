#pragma once
// Device contexts and device-independent-bitmap (DIB) painting.
//
// A device context (HDC) paints onto a Qt paint device: the kept bitmap of a
// picture control (from CWnd::GetDC) or a window during its paint event
// (CPaintDC). The DIB calls read packed pixel rows as Windows lays them out:
// rows padded to a multiple of 4 bytes; 8 bits per pixel through the
// header's 256-entry palette, 24 bits as blue-green-red, 32 bits as
// blue-green-red-unused. A positive header height stores rows bottom-up, a
// negative one top-down.
//
// Source coordinates are DIB coordinates: scan line r is the r-th row in
// storage order, so for a bottom-up bitmap y counts upwards from the bottom
// row. Either way the picture arrives upright on the device.
//
// Stretch modes: HALFTONE filters (area averaging when shrinking, smooth
// interpolation when growing); COLORONCOLOR (and the other modes) drop or
// repeat pixels.
#include <functional>

#include "platform/afx_types.h"
#include "platform/icons.h"

class QPaintDevice;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

// The header with room for a full 256-entry palette (1064 bytes).
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};
static_assert(sizeof(BITMAPINFO) == 1064, "BITMAPINFO with 256 palette entries is 1064 bytes");

inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr int BLACKONWHITE = 1;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int HALFTONE = 4;

// What an HDC points at. `painted` runs after every call that changed pixels.
struct DeviceContext {
    QPaintDevice* device = nullptr;
    int stretch_mode = BLACKONWHITE;
    std::function<void()> painted;
};
using HDC = DeviceContext*;

// Returns the previous mode, 0 for a null context or an unknown mode.
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);

// Copies the source rectangle (xSrc, ySrc, w, h) of a DIB 1:1 to (xDest,
// yDest). `bits` holds scan lines startScan .. startScan + cLines - 1; rows
// of the rectangle outside them are left unpainted. Returns the number of
// scan lines painted, 0 on a bad argument.
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                      UINT startScan, UINT cLines, const void* bits, const BITMAPINFO* bmi,
                      UINT colorUse);

// Stretches the source rectangle of a whole DIB (`bits` = scan line 0) over
// the destination rectangle in the context's stretch mode. Only SRCCOPY is
// offered. Returns the number of scan lines copied, 0 on a bad argument.
int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* bmi,
                  UINT colorUse, DWORD rop);

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);

// SM_CXICON / SM_CYICON: 32, the size of the icons the resources hold.
int GetSystemMetrics(int index);

class CWnd;

// A device context object; GetSafeHdc() is the handle the free functions take.
class CDC {
public:
    CDC() = default;
    virtual ~CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC GetSafeHdc() { return &m_dc; }
    int SetStretchBltMode(int mode) { return ::SetStretchBltMode(&m_dc, mode); }
    BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(&m_dc, x, y, icon); }

protected:
    DeviceContext m_dc;
};

// The context of a window's paint event: valid only inside OnPaint.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
};
