// The detection run ("Ped Detection") over a still image, a video file or
// the camera, and the camera detection step of the detection timer.
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "app/file_input.h"
#include "app/zelnor_dlg.h"
#include "base/error.h"
#include "output/box_overlay.h"
#include "output/detection_clock.h"
#include "app/run_result_file.h"
#include "platform/busy_call.h"
#include "platform/key_wait.h"
#include "platform/modal_services.h"

using zelnor::DetectionBox;
using zelnor::PedestrianDetector;
using zelnor::draw_box_overlay;
using zelnor::draw_elapsed_time;
using zelnor::DetectionClock;
using zelnor::detection_seconds;
using zelnor::draw_frame_label;

namespace {

// Why a detection failed, in the words the user sees.
std::string FailureReason(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return zelnor::kOutOfMemoryMessage;
    if (const auto* cv_error = dynamic_cast<const cv::Exception*>(&e)) {
        // The image library reports its own allocation failures this way.
        return cv_error->code == cv::Error::StsNoMem ? zelnor::kOutOfMemoryMessage : cv_error->err;
    }
    return e.what();
}

void ReportFailure(const std::string& what, const std::exception& e, const char* consequence) {
    AfxMessageBox((what + " (" + FailureReason(e) + "); " + consequence).c_str(), MB_OK);
}

// The frame's boxes and the time shown with them, which covers the detect
// call alone.
// The boxes of a frame: with the set when the run has one, tuned as the run
// tuned the detector; else with the detector itself.
std::vector<DetectionBox> DetectWith(const PedestrianDetector& detector, const zelnor::ModelSet* set,
                                     const cv::Mat& frame) {
    if (set == nullptr) return detector.detect(frame);
    zelnor::DetectOptions options;
    options.threshold = detector.cascade_threshold;
    options.offset = detector.node_value_offset;
    options.threads = detector.thread_count;
    options.max_memory = detector.memory_budget;
    return zelnor::detect(*set, frame, options);
}

std::vector<DetectionBox> DetectTimed(const PedestrianDetector& detector, const zelnor::ModelSet* set,
                                      const cv::Mat& frame, double& seconds) {
    const auto t0 = DetectionClock::now();
    std::vector<DetectionBox> boxes = DetectWith(detector, set, frame);
    const auto t1 = DetectionClock::now();
    seconds = detection_seconds(t0, t1);
    return boxes;
}

}  // namespace

void CZelnorDlg::OnPedDetection() {
    // What the edits show is what the run uses: an edit that holds no
    // number is prompted for, and no run starts.
    if (!UpdateData(TRUE)) return;
    // A press inside a running video's key wait (or during a still image):
    // that run ends after its frame and the loop below starts the new one,
    // so runs never nest.
    if (m_nActiveRuns > 0) {
        m_bRunRequested = true;
        return;
    }
    ++m_nActiveRuns;
    do {
        m_bRunRequested = false;
        RunDetectionOnce();
    } while (m_bRunRequested && m_nModalResult == -1);
    --m_nActiveRuns;
}

void CZelnorDlg::RunDetectionOnce() {
    // 1. The dialog's values take effect for this run. The result file is
    //    the one chosen when the run started.
    m_pDetector->apply_tuning(m_fThreshold, m_fOffset);
    const std::string strResultPath = m_szResultPath;

    // 2. Whatever capture was open goes.
    CloseCapture();

    // 3. A file is a still image or a video by its content, or refused.
    std::string strLoadProblem;
    if (m_bFileInput) {
        FileInput input = OpenFileInput(m_szInputPath);
        m_pFrame = input.image;
        m_pCapture = std::move(input.capture);
        strLoadProblem = input.problem;
    }

    // 4. The first source that is there. A still image writes its result
    //    file once its detection has succeeded, so that a failed one leaves
    //    the previous file as it was; every other run creates or empties the
    //    file first.
    if (m_bFileInput && !m_pFrame.empty()) {
        CloseCapture();
        RunStillImage(strResultPath);
        return;
    }
    RunResultFile result(strResultPath);
    result.ReportIfNotCreated();
    if (m_bFileInput && m_pCapture != nullptr) {
        RunVideo(result);
    } else if (m_bCameraMode) {
        StartCameraDetection();
    } else {
        AfxMessageBox(LoadingErrorText(strLoadProblem).c_str(), MB_OK);
        return;  // the file closes with `result`
    }

    // 5. A file capture ends with its run; the camera stays for the timer.
    if (m_pCapture != nullptr && m_bFileInput && !m_bCameraMode) CloseCapture();
    // 6. The result file closes here.
}

void CZelnorDlg::RunStillImage(const std::string& strResultPath) {
    // The worker reads the image and this run's detector; the handlers that
    // run meanwhile only replace m_pFrame and m_pDetector, never change them.
    const std::shared_ptr<const PedestrianDetector> detector = m_pDetector;
    const zelnor::ModelSetPtr set = m_pModelSet;
    const std::string strImage = m_szInputPath;
    cv::Mat frame = m_pFrame;
    std::vector<DetectionBox> boxes;
    try {
        CWaitCursor busy;
        CallKeepingWindowsAlive([&] { boxes = DetectWith(*detector, set.get(), frame); });
    } catch (const std::exception& e) {
        ReportFailure("Detection in " + strImage + " stopped", e,
                      ("the result file " + strResultPath + " was left as it was.").c_str());
        return;
    }

    RunResultFile result(strResultPath);
    result.ReportIfNotCreated();
    for (const DetectionBox& box : boxes) {
        draw_box_overlay(frame, box);
        result.Write(box);
    }
    DrawToPicture(frame, boxes);
}

void CZelnorDlg::RunVideo(RunResultFile& result) {
    const std::shared_ptr<const PedestrianDetector> detector = m_pDetector;
    const zelnor::ModelSetPtr set = m_pModelSet;
    const std::string strVideo = m_szInputPath;
    m_pRunningVideo = m_pCapture.get();
    int32_t n = 0;
    for (;;) {
        // A frame that cannot be decoded or detected (out of memory) ends
        // the run with a message; the lines of the frames before it stay.
        cv::Mat frame;
        std::vector<DetectionBox> boxes;
        double seconds = 0;
        try {
            if (!GrabFrame(m_pCapture.get())) break;
            n = static_cast<int32_t>(static_cast<uint32_t>(n) + 1u);
            frame = RetrieveFrame(m_pCapture.get());
            m_pFrame = frame;
            if (frame.empty()) break;
            boxes = DetectTimed(*detector, set.get(), frame, seconds);
        } catch (const std::exception& e) {
            ReportFailure("Detection in " + strVideo + " stopped at frame " + std::to_string(n), e,
                          "the result file holds the boxes of the frames before it.");
            break;
        }

        draw_frame_label(frame, n);
        draw_elapsed_time(frame, seconds);
        for (const DetectionBox& box : boxes) {
            draw_box_overlay(frame, box);
            result.Write(box, n);
        }
        DrawToPicture(frame, boxes);
        WaitKey(1);  // lets "Stop" and the other controls act

        // Stop or "Open Camera" closes the capture; another press asks for a
        // new run; closing the dialog ends it. Each ends this run after the
        // current frame.
        if (m_pRunningVideo == nullptr || m_bRunRequested || m_nModalResult != -1) break;
    }
    m_pRunningVideo = nullptr;
}

void CZelnorDlg::StartCameraDetection() {
    m_pCapture = CreateCameraCapture(0);  // may be null: each tick then finds no frame
    m_pCameraDetector = m_pDetector;
    m_pCameraModelSet = m_pModelSet;
    SetTimer(TIMER_DETECTION, 10, nullptr);
}

void CZelnorDlg::DetectCameraFrame() {
    if (m_pRunningVideo != nullptr || m_pCameraDetector == nullptr) return;  // the capture is a video's

    // The frame and the detector this step uses, whatever a tick inside the
    // wait or a new model changes.
    const std::shared_ptr<const PedestrianDetector> detector = m_pCameraDetector;
    const zelnor::ModelSetPtr set = m_pCameraModelSet;
    cv::Mat frame;
    std::vector<DetectionBox> boxes;
    double seconds = 0;
    try {
        m_pFrame = RetrieveFrame(m_pCapture.get());
        if (m_pFrame.empty()) return;
        frame = m_pFrame;
        boxes = DetectTimed(*detector, set.get(), frame, seconds);
    } catch (const std::exception& e) {
        // Once, not at every tick: the steps end until the next run.
        KillTimer(TIMER_DETECTION);
        m_pCameraDetector.reset();
        m_pCameraModelSet.reset();
        ReportFailure("Detection on the camera stopped", e, "\"Ped Detection\" starts it again.");
        return;
    }

    draw_elapsed_time(frame, seconds);
    for (const DetectionBox& box : boxes) draw_box_overlay(frame, box);
    WaitKey(20);
    DrawToPicture(frame, boxes);
}
