#pragma once
// Video capture: an open video file or camera, and the frame it holds.
//
// The functions mirror the image library's capture calls and accept a null
// capture (they then report no frame). GrabFrame advances to the next frame;
// RetrieveFrame decodes the frame of the last grab into a new image (so a
// frame the caller draws into is never overwritten by a later grab); when
// that grab was already retrieved, it grabs the next frame first, so a
// camera read without an explicit grab still gets the camera's current
// frame. QueryFrame grabs and retrieves.
//
// Camera seam: CreateCameraCapture asks the camera opener, which by default
// opens cv::VideoCapture(index). A test replaces it (SetCameraOpener) to
// stand a video file in for the camera, or to simulate none.
#include <functional>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

class Capture {
public:
    explicit Capture(std::unique_ptr<cv::VideoCapture> source) : m_source(std::move(source)) {}
    bool Grab();
    cv::Mat Retrieve();

private:
    std::unique_ptr<cv::VideoCapture> m_source;
    bool m_bGrabbed = false;    // a grab happened that no retrieve has read
};

// Null when `path` is not an existing file that opens as a video.
std::unique_ptr<Capture> CreateFileCapture(const char* path);
// Null when camera `index` cannot be opened.
std::unique_ptr<Capture> CreateCameraCapture(int index);
bool GrabFrame(Capture* capture);
cv::Mat RetrieveFrame(Capture* capture);  // empty when there is none
cv::Mat QueryFrame(Capture* capture);     // empty when there is none
// Closes the capture; the handle is null afterwards.
void ReleaseCapture(std::unique_ptr<Capture>& capture);

// Returns an opened source for camera `index`, or null (or an unopened one).
using CameraOpener = std::function<std::unique_ptr<cv::VideoCapture>(int index)>;
// Replaces the camera opener; an empty function restores the default.
void SetCameraOpener(CameraOpener opener);
