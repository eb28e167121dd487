#pragma once
// CvvImage: holds one 8-bit image (1, 3 or 4 interleaved channels) and paints
// it into a device context as a device-independent bitmap (DIB).
//
// The held image keeps the two properties of the image library's headers
// that painting relies on: rows padded to a multiple of 4 bytes (as DIB rows
// are, so the pixels are handed over unchanged) and the origin flag (0: rows
// stored top-down, 1: bottom-up). A region of interest, when set, limits
// copying, filling and painting to that rectangle.
//
// Every operation fails quietly: false, or nothing painted. Images given as
// cv::Mat are top-down (origin 0) unless an origin is passed; a submatrix is
// its own region of interest.
#include <string>

#include <opencv2/core/mat.hpp>

#include "platform/afx_types.h"
#include "platform/device_context.h"

// Fills `bmi` for painting a width x height image of `bpp` bits per pixel:
// height positive for origin 1 (bottom-up), negative for origin 0; a grey
// palette for 8 bits per pixel.
void MakeDibHeader(BITMAPINFO* bmi, int width, int height, int bpp, int origin);

// The widest and highest image a CvvImage holds.
inline constexpr int kMaxImageSide = 9999;

class CvvImage {
public:
    CvvImage() = default;
    virtual ~CvvImage();
    CvvImage(const CvvImage&) = delete;
    CvvImage& operator=(const CvvImage&) = delete;

    // Sizes 0 to kMaxImageSide, bpp 8, 24 or 32, origin 0 or 1; reuses a held image of
    // the same size and depth.
    virtual bool Allocate(int width, int height, int bpp, int origin);
    // colour > 0: three channels, 0: grey, < 0: as stored in the file.
    virtual bool LoadFile(const char* filename, int colour);
    virtual bool LoadFileRegion(const char* filename, int colour, const RECT& region);
    virtual bool LoadFileRegion(const char* filename, int colour, const cv::Rect& region);
    virtual bool SaveFile(const char* filename);
    // colour < 0: as many channels as the source (one stays grey); 0: grey;
    // > 0: colour (grey sources become three channels).
    virtual void CopyFromImage(const cv::Mat& source, int colour, int origin = 0);
    virtual void CopyFromDisplayImage(const CvvImage& source, int colour);
    virtual void Release();
    // Bytes 0..3 of `packed` are channels 0..3 (blue first in BGR images).
    virtual void FillWithColour(int packed);
    virtual void BlitToDevice(HDC dc, int x, int y, int width, int height, int from_x, int from_y);
    virtual void ShowInWindow(const char* window_name);
    virtual void StretchToDevice(HDC dc, const RECT* destination);

    bool IsEmpty() const { return m_pImage.empty(); }
    int Width() const { return m_pImage.cols; }
    int Height() const { return m_pImage.rows; }
    int Channels() const { return m_pImage.channels(); }
    int Origin() const { return m_nOrigin; }
    // The held pixels in storage order (bottom row first when the origin is 1).
    const cv::Mat& Image() const { return m_pImage; }
    cv::Mat& Image() { return m_pImage; }
    // The region of interest; the whole image when none is set.
    cv::Rect RegionOfInterest() const;
    void SetRegionOfInterest(const cv::Rect& region);  // clipped to the image; empty clears it

private:
    // The held image: a cv::Mat whose rows are padded to 4 bytes; empty = none.
    cv::Mat m_pImage;
    int m_nOrigin = 0;
    cv::Rect m_roi;  // empty: no region of interest
};
