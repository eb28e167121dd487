#include "platform/capture.h"

#include <sys/stat.h>

namespace {

std::unique_ptr<cv::VideoCapture> open_real_camera(int index) {
    return std::make_unique<cv::VideoCapture>(index);
}

CameraOpener& camera_opener() {
    static CameraOpener opener = open_real_camera;
    return opener;
}

}  // namespace

bool Capture::Grab() {
    m_bGrabbed = m_source->grab();
    return m_bGrabbed;
}

cv::Mat Capture::Retrieve() {
    if (!m_bGrabbed && !Grab()) return cv::Mat();
    m_bGrabbed = false;
    cv::Mat frame;
    if (!m_source->retrieve(frame)) return cv::Mat();
    return frame;
}

std::unique_ptr<Capture> CreateFileCapture(const char* path) {
    // Only existing files, and only through the video-file decoder: given a
    // missing name the video layer would try it as a stream pipeline, an
    // image-sequence pattern or a device, none of which is a video file.
    struct stat info {};
    if (path == nullptr || stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    auto source = std::make_unique<cv::VideoCapture>(path, cv::CAP_FFMPEG);
    if (!source->isOpened()) return nullptr;
    return std::make_unique<Capture>(std::move(source));
}

std::unique_ptr<Capture> CreateCameraCapture(int index) {
    std::unique_ptr<cv::VideoCapture> source = camera_opener()(index);
    if (!source || !source->isOpened()) return nullptr;
    return std::make_unique<Capture>(std::move(source));
}

bool GrabFrame(Capture* capture) { return capture != nullptr && capture->Grab(); }

cv::Mat RetrieveFrame(Capture* capture) { return capture ? capture->Retrieve() : cv::Mat(); }

cv::Mat QueryFrame(Capture* capture) {
    if (!GrabFrame(capture)) return cv::Mat();
    return capture->Retrieve();
}

void ReleaseCapture(std::unique_ptr<Capture>& capture) { capture.reset(); }

void SetCameraOpener(CameraOpener opener) {
    camera_opener() = opener ? std::move(opener) : CameraOpener(open_real_camera);
}
