// CvvImage: allocation limits and reuse, the channel rules of copying, row
// padding and the origin flag, region loading, filling, and painting by
// transfer or stretch (with the stretch mode each case must choose).
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>

#include "app/cvv_image.h"
#include "qt_test_support.h"
#include "tests/temp_folder.h"

namespace {

// A context painting into a QImage, remembering the stretch mode last set.
struct ImageDevice {
    explicit ImageDevice(int w, int h) : image(w, h, QImage::Format_RGB32) {
        // A marker colour that the painted images do not contain: the gradient has red 7
        // throughout and the grey test uses 77. A pixel still at (1, 2, 3) was therefore not
        // painted.
        image.fill(qRgb(1, 2, 3));
        // The context points at this object's own image, so an ImageDevice must not be copied: the
        // copy's context would still paint into the original.
        dc.device = &image;
    }
    QImage image;
    DeviceContext dc;
};

// Blue grows by 10 per column and green by 20 per row, so each pixel has its own colour and a
// shift, a flip or swapped channels shows up. The bytes would wrap from column 26 or row 13; the
// largest image here is 8 by 6.
cv::Mat gradient_bgr(int w, int h) {
    cv::Mat m(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(10 * x), uchar(20 * y), 7);
    return m;
}

// OpenCV stores blue first and addresses by row, then column, while qRgb takes red first. Both
// orders are turned round here.
QRgb rgb_of(const cv::Mat& bgr, int x, int y) {
    const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
    return qRgb(p[2], p[1], p[0]);
}

TEST(CvvImageAllocate, RefusesBadRequestsAndKeepsWhatItHeld) {
    struct Case {
        const char* why;
        int w, h, bpp, origin;
    } refused[] = {
        {"16 bits per pixel", 4, 4, 16, 0}, {"width 10000", 10000, 4, 24, 0}, {"height 10000", 4, 10000, 24, 0},
        {"negative width", -1, 4, 24, 0},   {"origin 2", 4, 4, 24, 2},         {"two channels", 4, 4, 16, 1},
    };
    CvvImage image;
    ASSERT_TRUE(image.Allocate(5, 3, 24, 0));
    // The buffer address is the evidence that a refused request neither freed nor replaced the
    // pixels. The same image goes through the whole table, so each refusal must leave the 5 by 3
    // buffer intact for the next.
    const uchar* data = image.Image().data;
    for (const Case& c : refused) {
        EXPECT_FALSE(image.Allocate(c.w, c.h, c.bpp, c.origin)) << c.why;
        EXPECT_EQ(image.Image().data, data) << c.why;
        EXPECT_EQ(image.Width(), 5) << c.why;
    }
    EXPECT_TRUE(image.Allocate(9999, 1, 8, 0)) << "9999 is the largest side";
}

TEST(CvvImageAllocate, ReusesAMatchingImageAndPadsRowsToFourBytes) {
    CvvImage image;
    ASSERT_TRUE(image.Allocate(5, 3, 24, 0));
    EXPECT_EQ(image.Image().step[0], 16u) << "15 bytes of pixels padded to 16";
    const uchar* data = image.Image().data;
    // Only the origin differs from the first request. It is not part of what makes an image
    // reusable, so the buffer stays and just the flag changes.
    ASSERT_TRUE(image.Allocate(5, 3, 24, 1));
    EXPECT_EQ(image.Image().data, data) << "same size and depth: reused";
    EXPECT_EQ(image.Origin(), 1);
    ASSERT_TRUE(image.Allocate(5, 3, 8, 0));
    EXPECT_EQ(image.Channels(), 1);
    // Five grey bytes are padded to 8, following the four-byte row alignment that Windows bitmaps
    // use.
    EXPECT_EQ(image.Image().step[0], 8u);
    image.Release();
    EXPECT_TRUE(image.IsEmpty());
}

TEST(CvvImageCopy, ChannelCountFollowsTheColourMode) {
    const cv::Mat grey(4, 6, CV_8UC1, cv::Scalar(90));
    const cv::Mat bgr = gradient_bgr(6, 4);
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    // The colour argument is negative to keep the channels as stored, 0 for grey and positive for
    // colour. Positive means at least three channels, so a four-channel source is not reduced.
    struct Case {
        const char* why;
        const cv::Mat* source;
        int colour;
        int channels;
    } cases[] = {
        {"as stored: grey stays grey", &grey, -1, 1},   {"as stored: colour stays colour", &bgr, -1, 3},
        {"as stored: four channels stay four", &bgra, -1, 4}, {"forced colour: grey becomes three", &grey, 1, 3},
        {"forced grey", &bgr, 0, 1},                     {"forced colour keeps four", &bgra, 1, 4},
    };
    for (const Case& c : cases) {
        // A fresh image for each case, so the channel count cannot be left over from the case
        // before.
        CvvImage image;
        image.CopyFromImage(*c.source, c.colour);
        ASSERT_FALSE(image.IsEmpty()) << c.why;
        EXPECT_EQ(image.Channels(), c.channels) << c.why;
        EXPECT_EQ(image.Width(), 6) << c.why;
        EXPECT_EQ(image.Height(), 4) << c.why;
    }
    // One image takes the following sources in turn, and each check depends on what the previous
    // copies left in it.
    CvvImage image;
    image.CopyFromImage(bgr, -1);
    // Row 2, column 3 of the gradient is blue 30, green 40, red 7.
    EXPECT_EQ(image.Image().at<cv::Vec3b>(2, 3), bgr.at<cv::Vec3b>(2, 3));
    image.CopyFromImage(cv::Mat(), -1);
    EXPECT_FALSE(image.IsEmpty()) << "an invalid source changes nothing";
    // The three channels expected next are those of the colour image copied earlier. The pixels of
    // this source are uninitialised, which does not matter because only its type is under test.
    image.CopyFromImage(cv::Mat(4, 4, CV_8UC2), -1);
    EXPECT_EQ(image.Channels(), 3) << "two channels are refused";
    // Whatever becomes of a 16-bit source, the stored image must stay 8 bits deep.
    image.CopyFromImage(cv::Mat(4, 4, CV_16UC3), -1);
    EXPECT_EQ(image.Image().depth(), CV_8U);
}

TEST(CvvImageCopy, ASubmatrixIsTheRegionCopiedAndDisplayImagesCopyTheirRegion) {
    const cv::Mat bgr = gradient_bgr(8, 6);
    CvvImage image;
    // The rectangle starts at x 2, y 1, so its first pixel is row 1, column 2 of the source. Rows
    // of a submatrix lie a full parent row apart, 24 bytes here, though only 9 bytes of each
    // belong to it.
    image.CopyFromImage(bgr(cv::Rect(2, 1, 3, 4)), -1);
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Image().at<cv::Vec3b>(0, 0), bgr.at<cv::Vec3b>(1, 2));

    CvvImage whole;
    whole.CopyFromImage(bgr, -1);
    whole.SetRegionOfInterest(cv::Rect(1, 1, 2, 2));
    CvvImage copy;
    // The width of 2 shows that the region was copied and not the 8-pixel image; colour 0 turns it
    // grey on the way.
    copy.CopyFromDisplayImage(whole, 0);
    EXPECT_EQ(copy.Width(), 2);
    EXPECT_EQ(copy.Channels(), 1);
}

// Gives each test a temporary folder of its own with an 8 by 6 gradient in it. PNG is lossless, so
// pixels read back can be compared exactly.
class CvvImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Assigned before the assertion below: GoogleTest calls TearDown even after a fatal
        // failure in SetUp, and by then dir names the folder to remove.
        dir = make_temp_folder();
        file = (dir / "gradient.png").string();
        ASSERT_TRUE(cv::imwrite(file, gradient_bgr(8, 6)));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    std::string file;
};

TEST_F(CvvImageFiles, LoadFileRegionClipsAndTakesWidthZeroAsTheWholeImage) {
    // The region is intersected with the 8 by 6 image. Rect(6, 4, 5, 5) keeps columns 6 to 7 and
    // rows 4 to 5, hence 2 by 2. Rect(-2, -1, 4, 3) keeps columns 0 to 1 and rows 0 to 1. With
    // nothing left the load fails. Width 0 is the exception and ignores the rest of the region.
    struct Case {
        const char* why;
        cv::Rect region;
        bool ok;
        int w, h;
    } cases[] = {
        {"width 0: the whole image", cv::Rect(3, 3, 0, 5), true, 8, 6},
        {"inside", cv::Rect(1, 2, 3, 2), true, 3, 2},
        {"reaching beyond is cut", cv::Rect(6, 4, 5, 5), true, 2, 2},
        {"negative start is clipped", cv::Rect(-2, -1, 4, 3), true, 2, 2},
        {"starting at the right edge", cv::Rect(8, 0, 2, 2), false, 0, 0},
        {"ending left of the image", cv::Rect(-5, 0, 3, 2), false, 0, 0},
        {"negative width", cv::Rect(0, 0, -1, 2), false, 0, 0},
    };
    for (const Case& c : cases) {
        CvvImage image;
        EXPECT_EQ(image.LoadFileRegion(file.c_str(), 1, c.region), c.ok) << c.why;
        // The sizes of the failing cases are placeholders and are not compared.
        if (c.ok) {
            EXPECT_EQ(image.Width(), c.w) << c.why;
            EXPECT_EQ(image.Height(), c.h) << c.why;
        }
    }
    CvvImage image;
    // RECT holds edges, not a size: 4 - 1 = 3 wide and 4 - 2 = 2 high, the same area as
    // cv::Rect(1, 2, 3, 2) above.
    EXPECT_TRUE(image.LoadFileRegion(file.c_str(), 1, RECT{1, 2, 4, 4}));
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Height(), 2);
    EXPECT_FALSE(image.LoadFile((dir / "missing.png").string().c_str(), 1));
}

TEST_F(CvvImageFiles, SavedFilesAreUprightAndEmptyImagesAreNotSaved) {
    CvvImage image;
    EXPECT_FALSE(image.SaveFile((dir / "empty.png").string().c_str()));
    ASSERT_TRUE(image.LoadFile(file.c_str(), 1));
    const std::string saved = (dir / "saved.png").string();
    EXPECT_TRUE(image.SaveFile(saved.c_str()));
    // The L1 norm sums the absolute differences, so 0 means that each channel of each pixel
    // matches and no row moved.
    EXPECT_EQ(cv::norm(cv::imread(saved), gradient_bgr(8, 6), cv::NORM_L1), 0);
}

TEST(CvvImageFill, SetsEveryPixelOfTheRegionBlueFirst) {
    CvvImage image;
    ASSERT_TRUE(image.Allocate(4, 4, 24, 0));
    // The lowest byte, 0x11, goes to blue and 0x33 to red. A Windows COLORREF has them the other
    // way round.
    image.FillWithColour(0x00332211);
    EXPECT_EQ(image.Image().at<cv::Vec3b>(3, 3), cv::Vec3b(0x11, 0x22, 0x33));
    // With a region set, the next fill may touch only the top left 2 by 2 pixels: (1, 1) turns
    // black while (3, 3) keeps its colour.
    image.SetRegionOfInterest(cv::Rect(0, 0, 2, 2));
    image.FillWithColour(0);
    EXPECT_EQ(image.Image().at<cv::Vec3b>(1, 1), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(image.Image().at<cv::Vec3b>(3, 3), cv::Vec3b(0x11, 0x22, 0x33));
}

TEST(MakeDibHeader, SignsTheHeightByOriginAndGivesGreyAPalette) {
    BITMAPINFO bmi;
    // Filled with a non-zero pattern first, so a field that MakeDibHeader forgets to set cannot
    // pass as 0.
    std::memset(&bmi, 0xAB, sizeof bmi);
    MakeDibHeader(&bmi, 7, 5, 8, 0);
    EXPECT_EQ(bmi.bmiHeader.biSize, 40u);
    EXPECT_EQ(bmi.bmiHeader.biWidth, 7);
    // In a Windows bitmap header a negative height means rows stored from the top down. Origin 0
    // therefore gives -5, and origin 1, bottom-up, gives 5.
    EXPECT_EQ(bmi.bmiHeader.biHeight, -5);
    EXPECT_EQ(bmi.bmiHeader.biPlanes, 1);
    EXPECT_EQ(bmi.bmiHeader.biBitCount, 8);
    EXPECT_EQ(bmi.bmiHeader.biCompression, BI_RGB);
    EXPECT_EQ(bmi.bmiHeader.biSizeImage, 0u);
    // Zero colours used stands for the full palette of 256 at 8 bits, in which entry 200 must be
    // the grey (200, 200, 200).
    EXPECT_EQ(bmi.bmiHeader.biClrUsed, 0u);
    EXPECT_EQ(bmi.bmiColors[200].rgbRed, 200);
    EXPECT_EQ(bmi.bmiColors[200].rgbBlue, 200);
    EXPECT_EQ(bmi.bmiColors[200].rgbReserved, 0);
    MakeDibHeader(&bmi, 7, 5, 24, 1);
    EXPECT_EQ(bmi.bmiHeader.biHeight, 5);
    EXPECT_EQ(bmi.bmiHeader.biBitCount, 24);
}

TEST(CvvImagePaint, AFrameOfTheDestinationSizeIsTransferredPixelForPixel) {
    const cv::Mat bgr = gradient_bgr(5, 3);
    CvvImage image;
    image.CopyFromImage(bgr, -1);
    ImageDevice device(5, 3);
    // A mode that the stretching cases below do not select, so finding it unchanged shows that the
    // transfer path was taken.
    SetStretchBltMode(&device.dc, BLACKONWHITE);
    const RECT rect{0, 0, 5, 3};
    image.StretchToDevice(&device.dc, &rect);
    EXPECT_EQ(GetStretchBltMode(&device.dc), BLACKONWHITE) << "no stretching, no mode set";
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(device.image.pixel(x, y), rgb_of(bgr, x, y));
}

TEST(CvvImagePaint, StretchModeIsHalftoneOnlyWhenShrinkingHorizontally) {
    // Only the widths decide. Against a width of 4, the 8 by 2 image shrinks and gets HALFTONE
    // although its height grows, while the 4 by 5 image keeps COLORONCOLOR although its height
    // shrinks.
    struct Case {
        const char* why;
        int w, h;
        int mode;
    } cases[] = {
        {"wider than the destination", 8, 2, HALFTONE},
        {"narrower and lower", 2, 1, COLORONCOLOR},
        {"same width, other height", 4, 5, COLORONCOLOR},
    };
    for (const Case& c : cases) {
        CvvImage image;
        image.CopyFromImage(gradient_bgr(c.w, c.h), -1);
        ImageDevice device(4, 3);
        const RECT rect{4, 3, 0, 0};  // given the wrong way round: normalised
        image.StretchToDevice(&device.dc, &rect);
        EXPECT_EQ(GetStretchBltMode(&device.dc), c.mode) << c.why;
        // Opposite corners of the 4 by 3 target are probed, which would catch an area painted from
        // the wrong corner.
        EXPECT_NE(device.image.pixel(0, 0), qRgb(1, 2, 3)) << c.why << ": the whole area is painted";
        EXPECT_NE(device.image.pixel(3, 2), qRgb(1, 2, 3)) << c.why;
    }
}

TEST(CvvImagePaint, GreyFramesUseThePaletteAndBottomUpFramesArriveUpright) {
    CvvImage grey;
    grey.CopyFromImage(cv::Mat(2, 2, CV_8UC1, cv::Scalar(77)), -1);
    ImageDevice device(2, 2);
    const RECT rect{0, 0, 2, 2};
    grey.StretchToDevice(&device.dc, &rect);
    EXPECT_EQ(device.image.pixel(1, 1), qRgb(77, 77, 77));

    // Rows stored bottom-up: storage row 0 is the bottom of the picture.
    const cv::Mat upright = gradient_bgr(3, 2);
    cv::Mat stored;
    cv::flip(upright, stored, 0);
    CvvImage flipped;
    // The last argument marks the rows as bottom-up. They were flipped beforehand, so a painter
    // that honours the flag restores the upright picture.
    flipped.CopyFromImage(stored, -1, 1);
    ImageDevice same(3, 2);
    const RECT whole{0, 0, 3, 2};
    flipped.StretchToDevice(&same.dc, &whole);
    ImageDevice stretched(6, 4);
    const RECT big{0, 0, 6, 4};
    flipped.StretchToDevice(&stretched.dc, &big);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(same.image.pixel(x, y), rgb_of(upright, x, y)) << "transfer";
            // Each source pixel covers a 2 by 2 block of the 6 by 4 target, and (2x, 2y) is the
            // top left of that block. Widening uses COLORONCOLOR, which does not blend, so the
            // colours match exactly.
            EXPECT_EQ(stretched.image.pixel(2 * x, 2 * y), rgb_of(upright, x, y)) << "stretch";
        }
}

TEST(CvvImagePaint, BlitClampsTheSourceAndNothingIsPaintedWhenEmpty) {
    const cv::Mat bgr = gradient_bgr(4, 4);
    CvvImage image;
    image.CopyFromImage(bgr, -1);
    ImageDevice device(8, 8);
    // From source column 2 and row 3 of a 4 by 4 image, 2 columns and 1 row remain. Of the 10 by
    // 10 pixels asked for, only (0, 0) and (1, 0) are painted.
    image.BlitToDevice(&device.dc, 0, 0, 10, 10, 2, 3);
    EXPECT_EQ(device.image.pixel(0, 0), rgb_of(bgr, 2, 3));
    EXPECT_EQ(device.image.pixel(1, 0), rgb_of(bgr, 3, 3));
    EXPECT_EQ(device.image.pixel(2, 0), qRgb(1, 2, 3)) << "only what the image has";
    EXPECT_EQ(device.image.pixel(0, 1), qRgb(1, 2, 3));

    CvvImage empty;
    ImageDevice untouched(2, 2);
    const RECT rect{0, 0, 2, 2};
    empty.StretchToDevice(&untouched.dc, &rect);
    // With no image there is nothing to place, so even a null rectangle has to be accepted.
    empty.StretchToDevice(&untouched.dc, nullptr);
    EXPECT_EQ(untouched.image.pixel(0, 0), qRgb(1, 2, 3));
}

}  // namespace
