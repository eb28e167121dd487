// DIB painting: row layout (padding, top-down and bottom-up), the palette of
// 8-bit bitmaps, partial scan-line ranges, the two stretch modes, refusals
// of bad arguments, and the picture control that keeps what was painted.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <vector>

#include "platform/device_context.h"
#include "platform/picture_control.h"
#include "qt_test_support.h"

namespace {

// A bitmap of `width` x `rows` pixels in storage order, rows padded to 4 bytes.
struct Dib {
    BITMAPINFO info{};
    std::vector<unsigned char> bits;
    int stride = 0;

    Dib(int width, int rows, int bpp, bool bottom_up) {
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        // The sign of the height carries the row order: positive for bottom-up, negative for
        // top-down.
        info.bmiHeader.biHeight = bottom_up ? rows : -rows;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = static_cast<WORD>(bpp);
        info.bmiHeader.biCompression = BI_RGB;
        // Rounds the row's bits up to whole 32-bit words. For 3 pixels of 24 bits, (72 + 31) / 32
        // is 3 words, so 12 bytes, of which 9 hold pixels.
        stride = ((width * bpp + 31) / 32) * 4;
        bits.assign(static_cast<size_t>(stride) * rows, 0);
    }
    // The row counts in memory order, not from the top of the picture. The offset x * 3 fits
    // 24-bit bitmaps only; the 8-bit test writes its bytes directly.
    void set_bgr(int storage_row, int x, unsigned char b, unsigned char g, unsigned char r) {
        unsigned char* p = &bits[static_cast<size_t>(storage_row) * stride + x * 3];
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }
};

QImage blank(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    // No test bitmap holds this colour, so a pixel that still has it was not painted.
    image.fill(qRgb(1, 2, 3));
    return image;
}

// 3 x 2 pixels, each colour naming its storage position.
Dib numbered_dib(bool bottom_up) {
    Dib dib(3, 2, 24, bottom_up);
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 3; ++x) dib.set_bgr(row, x, static_cast<unsigned char>(10 * x), 0, static_cast<unsigned char>(100 + row));
    return dib;
}

// Mirrors numbered_dib with red named first: storage row 1, column 2 was stored as blue 20, green
// 0, red 101 and is expected as qRgb(101, 0, 20).
QRgb storage_colour(int row, int x) { return qRgb(100 + row, 0, 10 * x); }

TEST(SetDIBitsToDevice, PaintsTopDownAndBottomUpBitmapsUpright) {
    for (bool bottom_up : {false, true}) {
        Dib dib = numbered_dib(bottom_up);
        EXPECT_EQ(dib.stride, 12) << "9 bytes of pixels padded to 12";
        QImage target = blank(3, 2);
        DeviceContext dc;
        dc.device = &target;
        EXPECT_EQ(SetDIBitsToDevice(&dc, 0, 0, 3, 2, 0, 0, 0, 2, dib.bits.data(), &dib.info, DIB_RGB_COLORS), 2);
        for (int y = 0; y < 2; ++y) {
            // A bottom-up bitmap stores its lowest line first, so with two rows the top line of
            // the target comes from storage row 1.
            const int storage_row = bottom_up ? 1 - y : y;
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(target.pixel(x, y), storage_colour(storage_row, x)) << "bottom_up " << bottom_up;
        }
    }
}

TEST(SetDIBitsToDevice, CopiesASourceRectangleToAnOffset) {
    Dib dib = numbered_dib(false);
    QImage target = blank(8, 8);
    DeviceContext dc;
    dc.device = &target;
    // Takes 2 x 1 pixels from column 1, row 1 of the source to (5, 6). Both scan lines are handed
    // over, but the result is 1, the single row painted. The neighbours to the left and above must
    // keep the blank colour.
    EXPECT_EQ(SetDIBitsToDevice(&dc, 5, 6, 2, 1, 1, 1, 0, 2, dib.bits.data(), &dib.info, DIB_RGB_COLORS), 1);
    EXPECT_EQ(target.pixel(5, 6), storage_colour(1, 1));
    EXPECT_EQ(target.pixel(6, 6), storage_colour(1, 2));
    EXPECT_EQ(target.pixel(4, 6), qRgb(1, 2, 3));
    EXPECT_EQ(target.pixel(5, 5), qRgb(1, 2, 3));
}

TEST(SetDIBitsToDevice, PaintsOnlyTheScanLinesItIsGiven) {
    Dib dib = numbered_dib(false);
    QImage target = blank(3, 2);
    DeviceContext dc;
    dc.device = &target;
    const unsigned char* line1 = dib.bits.data() + dib.stride;
    // The rectangle asks for both rows, but only the overlap with the supplied lines is painted
    // and counted.
    EXPECT_EQ(SetDIBitsToDevice(&dc, 0, 0, 3, 2, 0, 0, 1, 1, line1, &dib.info, DIB_RGB_COLORS), 1);
    EXPECT_EQ(target.pixel(0, 0), qRgb(1, 2, 3)) << "line 0 was not handed over";
    EXPECT_EQ(target.pixel(2, 1), storage_colour(1, 2));
}

TEST(SetDIBitsToDevice, EightBitBitmapsGoThroughThePalette) {
    Dib dib(2, 1, 8, false);
    // A grey ramp makes the index equal the brightness, so index 200 must come out as grey 200.
    // Entry 7 is then replaced by pure red, which would turn blue if the palette's byte order were
    // misread.
    for (int i = 0; i < 256; ++i) dib.info.bmiColors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    dib.info.bmiColors[7] = RGBQUAD{0, 0, 255, 0};  // blue, green, red: entry 7 is red
    dib.bits[0] = 7;
    dib.bits[1] = 200;
    QImage target = blank(2, 1);
    DeviceContext dc;
    dc.device = &target;
    ASSERT_EQ(SetDIBitsToDevice(&dc, 0, 0, 2, 1, 0, 0, 0, 1, dib.bits.data(), &dib.info, DIB_RGB_COLORS), 1);
    EXPECT_EQ(target.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(target.pixel(1, 0), qRgb(200, 200, 200));
}

TEST(StretchDIBits, ColourOnColourRepeatsPixelsAndHalftoneAverages) {
    Dib dib(2, 1, 24, false);
    dib.set_bgr(0, 0, 0, 0, 0);
    dib.set_bgr(0, 1, 200, 200, 200);

    QImage grown = blank(4, 2);
    DeviceContext dc;
    dc.device = &grown;
    SetStretchBltMode(&dc, COLORONCOLOR);
    // The result counts source lines, so it is 1 although two target rows are filled.
    EXPECT_EQ(StretchDIBits(&dc, 0, 0, 4, 2, 0, 0, 2, 1, dib.bits.data(), &dib.info, DIB_RGB_COLORS, SRCCOPY), 1);
    // Doubling the width gives each source pixel two columns: 0 and 1 are black, 2 and 3 are grey
    // 200. Both rows repeat the single source line.
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(grown.pixel(0, y), qRgb(0, 0, 0));
        EXPECT_EQ(grown.pixel(1, y), qRgb(0, 0, 0));
        EXPECT_EQ(grown.pixel(2, y), qRgb(200, 200, 200));
        EXPECT_EQ(grown.pixel(3, y), qRgb(200, 200, 200));
    }

    QImage shrunk = blank(1, 1);
    // The same context is pointed at another image; the stretch mode belongs to the context and
    // has to be changed separately.
    dc.device = &shrunk;
    SetStretchBltMode(&dc, HALFTONE);
    StretchDIBits(&dc, 0, 0, 1, 1, 0, 0, 2, 1, dib.bits.data(), &dib.info, DIB_RGB_COLORS, SRCCOPY);
    // The average of 0 and 200 is 100; the tolerance of 2 leaves room for rounding in the scaler.
    EXPECT_NEAR(qRed(shrunk.pixel(0, 0)), 100, 2) << "the two source pixels are averaged";
}

TEST(DibPainting, BadArgumentsPaintNothing) {
    Dib good = numbered_dib(false);
    struct Case {
        const char* why;
        // The context pointer is passed by reference so that a case can replace it with null; the
        // other cases alter the bitmap header instead.
        std::function<void(Dib&, DeviceContext*&)> spoil;
    } cases[] = {
        {"no context", [](Dib&, DeviceContext*& dc) { dc = nullptr; }},
        {"wrong header size", [](Dib& d, DeviceContext*&) { d.info.bmiHeader.biSize = 12; }},
        {"16 bits per pixel", [](Dib& d, DeviceContext*&) { d.info.bmiHeader.biBitCount = 16; }},
        {"compressed", [](Dib& d, DeviceContext*&) { d.info.bmiHeader.biCompression = 1; }},
        {"zero width", [](Dib& d, DeviceContext*&) { d.info.bmiHeader.biWidth = 0; }},
        {"two planes", [](Dib& d, DeviceContext*&) { d.info.bmiHeader.biPlanes = 2; }},
    };
    for (const Case& c : cases) {
        // Each case spoils its own copy, so exactly one thing is wrong at a time and both painting
        // calls see the same defect.
        Dib dib = good;
        QImage target = blank(3, 2);
        DeviceContext context;
        context.device = &target;
        DeviceContext* dc = &context;
        c.spoil(dib, dc);
        EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 3, 2, 0, 0, 0, 2, dib.bits.data(), &dib.info, DIB_RGB_COLORS), 0) << c.why;
        EXPECT_EQ(StretchDIBits(dc, 0, 0, 3, 2, 0, 0, 3, 2, dib.bits.data(), &dib.info, DIB_RGB_COLORS, SRCCOPY), 0) << c.why;
        EXPECT_EQ(target.pixel(0, 0), qRgb(1, 2, 3)) << c.why;
    }
    // From here the bitmap is valid and the fault lies in the call itself: null bits, a raster
    // operation other than SRCCOPY, or a source range from column 1 to 4 in a bitmap 3 pixels
    // wide.
    QImage target = blank(3, 2);
    DeviceContext dc;
    dc.device = &target;
    EXPECT_EQ(SetDIBitsToDevice(&dc, 0, 0, 3, 2, 0, 0, 0, 2, nullptr, &good.info, DIB_RGB_COLORS), 0) << "no bits";
    EXPECT_EQ(StretchDIBits(&dc, 0, 0, 3, 2, 0, 0, 3, 2, good.bits.data(), &good.info, DIB_RGB_COLORS, 0), 0)
        << "only SRCCOPY";
    EXPECT_EQ(StretchDIBits(&dc, 0, 0, 3, 2, 1, 0, 3, 2, good.bits.data(), &good.info, DIB_RGB_COLORS, SRCCOPY), 0)
        << "source rectangle beyond the bitmap";
}

// A new context starts in BLACKONWHITE. Zero is no valid mode, so as a result it can only mean
// refusal, and a refused call leaves the earlier mode in force.
TEST(StretchBltMode, ReturnsThePreviousModeAndRefusesUnknownOnes) {
    DeviceContext dc;
    EXPECT_EQ(SetStretchBltMode(&dc, HALFTONE), BLACKONWHITE);
    EXPECT_EQ(SetStretchBltMode(&dc, COLORONCOLOR), HALFTONE);
    EXPECT_EQ(SetStretchBltMode(&dc, 0), 0);
    EXPECT_EQ(GetStretchBltMode(&dc), COLORONCOLOR);
    EXPECT_EQ(SetStretchBltMode(nullptr, HALFTONE), 0);
}

TEST(PictureControl, KeepsThePaintedBitmapAndShowsItOnEveryExpose) {
    EnsureOffscreenApplication();
    QWidget window;
    window.resize(40, 30);
    // The window is the parent and deletes the control, so nothing here frees it.
    auto* picture = new PictureControl(&window);
    picture->setGeometry(0, 0, 20, 10);
    window.show();
    PumpFor(10);
    EXPECT_EQ(picture->surface().size(), QSize(20, 10));
    EXPECT_EQ(picture->surface().pixel(5, 5), qRgb(0, 0, 0)) << "black until painted";

    Dib dib = numbered_dib(false);
    DeviceContext dc;
    // The context draws straight into the control's own image. The callback is how the control
    // learns of it, and one stretch must report exactly one paint.
    dc.device = &picture->surface();
    dc.painted = [picture] { picture->note_painted(); };
    SetStretchBltMode(&dc, COLORONCOLOR);
    StretchDIBits(&dc, 0, 0, 20, 10, 0, 0, 3, 2, dib.bits.data(), &dib.info, DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(picture->paint_count(), 1);

    // Hiding and showing forces a new expose without another DIB call, so what appears can only
    // come from the kept surface.
    window.hide();
    window.show();
    PumpFor(10);
    const QImage shown = picture->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The far corner maps back to source column 19 * 3 / 20 = 2 and row 9 * 2 / 10 = 1.
    EXPECT_EQ(shown.pixel(19, 9), storage_colour(1, 2));
    EXPECT_EQ(shown, picture->surface());
}

}  // namespace
