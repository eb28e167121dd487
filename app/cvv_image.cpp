/*
 * Keeps one picture in memory and hands it to files, windows and device contexts. Loading decodes
 * with cv::imread and ends in CopyFromImage, which has Allocate size the storage, then copies or
 * converts the pixels into it. Painting builds a fresh DIB header from the held size, channels and
 * origin and passes the held rows to GDI without copying them. Pixels, origin and region of
 * interest belong together: Release clears all three, and a region has to be set after the copy,
 * because CopyFromImage resets it.
 */
#include "app/cvv_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/named_window.h"

void MakeDibHeader(BITMAPINFO* bmi, int width, int height, int bpp, int origin) {
    if (bmi == nullptr) return;
    std::memset(&bmi->bmiHeader, 0, sizeof bmi->bmiHeader);
    BITMAPINFOHEADER& h = bmi->bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    // The sign of the height tells GDI the row order, so the sign passed in is dropped first: 480
    // gives -480 for origin 0 and 480 for origin 1.
    h.biHeight = origin ? std::abs(height) : -std::abs(height);
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bpp);
    h.biCompression = BI_RGB;
    if (bpp == 8) {
        for (int i = 0; i < 256; ++i) {
            const BYTE v = static_cast<BYTE>(i);
            // An 8-bit pixel is an index into this table, so entry i has to be grey i for pixel
            // 200 to paint as (200, 200, 200).
            bmi->bmiColors[i] = RGBQUAD{v, v, v, 0};
        }
    }
}

namespace {

int imread_flag(int colour) {
    if (colour > 0) return cv::IMREAD_COLOR;
    if (colour == 0) return cv::IMREAD_GRAYSCALE;
    return cv::IMREAD_UNCHANGED;
}

// The conversion between channel counts that the copy needs, or -1 for none.
int conversion_code(int from, int to) {
    if (from == 1 && to == 3) return cv::COLOR_GRAY2BGR;
    if (from == 1 && to == 4) return cv::COLOR_GRAY2BGRA;
    if (from == 3 && to == 1) return cv::COLOR_BGR2GRAY;
    if (from == 4 && to == 1) return cv::COLOR_BGRA2GRAY;
    return -1;
}

}  // namespace

CvvImage::~CvvImage() { Release(); }

bool CvvImage::Allocate(int width, int height, int bpp, int origin) {
    if ((bpp != 8 && bpp != 24 && bpp != 32) || width < 0 || width > kMaxImageSide || height < 0 ||
        height > kMaxImageSide || (origin != 0 && origin != 1))
        return false;
    const int channels = bpp / 8;
    // Reuse keeps the old pixels and region of interest and updates only the origin; the caller
    // overwrites the rest.
    if (!m_pImage.empty() && m_pImage.cols == width && m_pImage.rows == height &&
        m_pImage.channels() == channels) {
        m_nOrigin = origin;
        return true;
    }
    Release();
    if (width > 0 && height > 0) {
        // Rows padded to 4 bytes, as bitmap rows are.
        const int stride = (width * channels + 3) & ~3;
        // The image is a view of the used columns of a padded byte matrix. With width 5 and 3
        // channels a row uses 15 bytes, the stride is (15 + 3) & ~3 = 16, and reshape makes 5
        // pixels of the 15 columns while the step stays 16, the row size GDI derives from biWidth
        // and biBitCount. The view shares ownership of the buffer, so the pixels outlive the local
        // matrix.
        cv::Mat storage(height, stride, CV_8UC1, cv::Scalar(0));
        m_pImage = storage.colRange(0, width * channels).reshape(channels);
        m_nOrigin = origin;
    }
    return !m_pImage.empty();
}

bool CvvImage::LoadFile(const char* filename, int colour) {
    if (filename == nullptr) return false;
    const cv::Mat loaded = cv::imread(filename, imread_flag(colour));
    if (loaded.empty()) return false;
    CopyFromImage(loaded, colour);
    return true;
}

bool CvvImage::LoadFileRegion(const char* filename, int colour, const RECT& region) {
    return LoadFileRegion(filename, colour,
                          cv::Rect(region.left, region.top, region.right - region.left, region.bottom - region.top));
}

bool CvvImage::LoadFileRegion(const char* filename, int colour, const cv::Rect& region) {
    if (region.width < 0 || region.height < 0 || filename == nullptr) return false;
    const cv::Mat loaded = cv::imread(filename, imread_flag(colour));
    if (loaded.empty()) return false;
    cv::Rect r = region;
    // A zero width or height asks for the whole picture, whatever x and y say.
    if (r.width == 0 || r.height == 0) r = cv::Rect(0, 0, loaded.cols, loaded.rows);
    if (r.x >= loaded.cols || r.y >= loaded.rows || r.x + r.width < 0 || r.y + r.height < 0) return false;
    // Only the part outside the picture is cut off, so the right edge stays put: x -10 with width
    // 50 becomes x 0 with width 40.
    if (r.x < 0) {
        r.width += r.x;
        r.x = 0;
    }
    if (r.y < 0) {
        r.height += r.y;
        r.y = 0;
    }
    r.width = std::min(r.width, loaded.cols - r.x);
    r.height = std::min(r.height, loaded.rows - r.y);
    CopyFromImage(loaded(r), colour);
    return true;
}

bool CvvImage::SaveFile(const char* filename) {
    if (m_pImage.empty() || filename == nullptr) return false;
    cv::Mat upright = m_pImage;
    if (m_nOrigin == 1) cv::flip(m_pImage, upright, 0);
    try {
        cv::imwrite(filename, upright);
    } catch (const cv::Exception&) {
        // An unknown file extension: nothing is written.
    }
    return true;
}

void CvvImage::CopyFromImage(const cv::Mat& source, int colour, int origin) {
    if (source.empty() || source.depth() != CV_8U) return;
    const int source_channels = source.channels();
    const bool is_colour = colour < 0 ? source_channels > 1 : colour != 0;
    // A positive colour does not force three channels: a four-channel source stays at four, and
    // only a single-channel one is raised to three.
    const int channels = is_colour ? (source_channels > 1 ? source_channels : 3) : 1;
    if (!Allocate(source.cols, source.rows, 8 * channels, origin)) return;
    // The old region referred to the previous picture, and Allocate leaves it in place when it
    // reuses the storage.
    m_roi = cv::Rect();
    if (source_channels == channels) {
        source.copyTo(m_pImage);  // same size and type: fills the held rows in place
        return;
    }
    const int code = conversion_code(source_channels, channels);
    if (code < 0) return;
    cv::Mat converted;
    cv::cvtColor(source, converted, code);
    converted.copyTo(m_pImage);
}

void CvvImage::CopyFromDisplayImage(const CvvImage& source, int colour) {
    if (source.IsEmpty()) return;
    // The region's rows are copied in storage order, so the source's origin has to travel with
    // them.
    CopyFromImage(source.m_pImage(source.RegionOfInterest()), colour, source.m_nOrigin);
}

void CvvImage::Release() {
    m_pImage.release();
    m_nOrigin = 0;
    m_roi = cv::Rect();
}

void CvvImage::FillWithColour(int packed) {
    if (m_pImage.empty()) return;
    const unsigned bits = static_cast<unsigned>(packed);
    // For example, 0x00FF8040 gives 64, 128, 255 and 0; a grey image takes just the first value.
    const cv::Scalar value(bits & 0xFF, (bits >> 8) & 0xFF, (bits >> 16) & 0xFF, (bits >> 24) & 0xFF);
    cv::Mat region = m_pImage(RegionOfInterest());
    region.setTo(value);
}

void CvvImage::BlitToDevice(HDC dc, int x, int y, int width, int height, int from_x, int from_y) {
    if (m_pImage.empty() || m_pImage.depth() != CV_8U) return;
    const int W = m_pImage.cols;
    const int H = m_pImage.rows;
    BITMAPINFO bmi;
    MakeDibHeader(&bmi, W, H, 8 * m_pImage.channels(), m_nOrigin);
    const int sx = std::clamp(from_x, 0, W - 1);
    const int sy = std::clamp(from_y, 0, H - 1);
    // The start is already inside the image, so these limits keep the copy within existing pixels:
    // width 100 from column 600 of 640 becomes 40, and a negative size becomes 0.
    const int w = std::max(std::min(width, W - sx), 0);
    const int h = std::max(std::min(height, H - sy), 0);
    SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(w), static_cast<DWORD>(h), sx, sy, static_cast<UINT>(sy),
                      static_cast<UINT>(h), m_pImage.data + m_pImage.step[0] * static_cast<size_t>(sy), &bmi,
                      DIB_RGB_COLORS);
}

void CvvImage::ShowInWindow(const char* window_name) {
    if (m_pImage.empty()) return;
    if (m_nOrigin == 1) {
        cv::Mat upright;
        cv::flip(m_pImage, upright, 0);
        ShowImage(window_name, upright);
    } else {
        ShowImage(window_name, m_pImage);
    }
}

void CvvImage::StretchToDevice(HDC dc, const RECT* destination) {
    if (destination == nullptr || m_pImage.empty() || m_pImage.depth() != CV_8U || m_pImage.data == nullptr)
        return;
    const cv::Rect source = RegionOfInterest();
    RECT d = *destination;
    if (d.left > d.right) std::swap(d.left, d.right);
    if (d.top > d.bottom) std::swap(d.top, d.bottom);
    const int width = d.right - d.left;
    const int height = d.bottom - d.top;
    // Equal sizes need no scaling, so the region is copied pixel for pixel.
    if (source.width == width && source.height == height) {
        BlitToDevice(dc, d.left, d.top, width, height, source.x, source.y);
        return;
    }
    // HALFTONE averages source pixels when the width shrinks; COLORONCOLOR is enough otherwise.
    // Only the widths decide.
    SetStretchBltMode(dc, source.width > width ? HALFTONE : COLORONCOLOR);
    BITMAPINFO bmi;
    MakeDibHeader(&bmi, m_pImage.cols, m_pImage.rows, 8 * m_pImage.channels(), m_nOrigin);
    StretchDIBits(dc, d.left, d.top, width, height, source.x, source.y, source.width, source.height, m_pImage.data,
                  &bmi, DIB_RGB_COLORS, SRCCOPY);
}

cv::Rect CvvImage::RegionOfInterest() const {
    if (m_roi.empty()) return cv::Rect(0, 0, m_pImage.cols, m_pImage.rows);
    return m_roi;
}

void CvvImage::SetRegionOfInterest(const cv::Rect& region) {
    // In a 100 x 80 image, a 20 x 20 region at (90, 70) is cut to 10 x 10. One wholly outside
    // becomes empty, which RegionOfInterest reads as the whole image.
    m_roi = region & cv::Rect(0, 0, m_pImage.cols, m_pImage.rows);
}
