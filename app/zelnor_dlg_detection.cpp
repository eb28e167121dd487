// The detection run ("Ped Detection") over a still image, a video file or
// the camera, and the camera detection step of the detection timer.
#include <chrono>
#include <vector>


#include "app/file_input.h"
#include "app/zelnor_dlg.h"
#include "output/box_overlay.h"
#include "output/detection_clock.h"
#include "app/run_result_file.h"
#include "platform/key_wait.h"
#include "platform/modal_services.h"

using zelnor::DetectionBox;
using zelnor::ResultFileWriter;
using zelnor::draw_box_overlay;
using zelnor::draw_elapsed_time;
using zelnor::DetectionClock;
using zelnor::detection_seconds;
using zelnor::draw_frame_label;

namespace {

}  // namespace

void CZelnorDlg::OnPedDetection() {
    // A press inside a running video's key wait: that run ends after its
    // frame and the loop below starts the new one, so runs never nest.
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
    // 1. The dialog's values take effect for this run.
    m_pDetector->apply_tuning(m_fThreshold, m_fOffset);

    // 2. Created or emptied by every run; a file that cannot be created or
    //    written is reported once, and the run goes on.
    RunResultFile result(m_szResultPath);
    result.ReportIfNotCreated();

    // 3. Whatever capture was open goes.
    ReleaseCapture(m_pCapture);

    // 4. A file is a still image or a video by its content, or refused.
    std::string strLoadProblem;
    if (m_bFileInput) {
        FileInput input = OpenFileInput(m_szInputPath);
        m_pFrame = input.image;
        m_pCapture = std::move(input.capture);
        strLoadProblem = input.problem;
    }

    // 5. The first source that is there.
    if (m_bFileInput && !m_pFrame.empty()) {
        RunStillImage(result);
    } else if (m_bFileInput && m_pCapture != nullptr) {
        RunVideo(result);
    } else if (m_bCameraMode) {
        StartCameraDetection();
    } else {
        AfxMessageBox(LoadingErrorText(strLoadProblem).c_str(), MB_OK);
        return;  // 7. the file closes with `result`
    }

    // 6. A file capture ends with its run; the camera stays for the timer.
    if (m_pCapture != nullptr && m_bFileInput && !m_bCameraMode) ReleaseCapture(m_pCapture);
    // 7. The result file closes here.
}

void CZelnorDlg::RunStillImage(RunResultFile& result) {
    const std::vector<DetectionBox> boxes = m_pDetector->detect(m_pFrame);
    for (const DetectionBox& box : boxes) {
        draw_box_overlay(m_pFrame, box);
        result.Write(box);
    }
    DrawToPicture(m_pFrame);
}

void CZelnorDlg::RunVideo(RunResultFile& result) {
    const Capture* const video = m_pCapture.get();
    int32_t n = 0;
    for (;;) {
        if (!GrabFrame(m_pCapture.get())) break;
        n = static_cast<int32_t>(static_cast<uint32_t>(n) + 1u);
        m_pFrame = RetrieveFrame(m_pCapture.get());
        if (m_pFrame.empty()) break;

        const auto t0 = DetectionClock::now();
        const std::vector<DetectionBox> boxes = m_pDetector->detect(m_pFrame);
        const auto t1 = DetectionClock::now();

        draw_frame_label(m_pFrame, n);
        draw_elapsed_time(m_pFrame, detection_seconds(t0, t1));
        for (const DetectionBox& box : boxes) {
            draw_box_overlay(m_pFrame, box);
            result.Write(box, n);
        }
        DrawToPicture(m_pFrame);
        WaitKey(1);  // lets "Stop" and the other controls act

        // Stop releases the capture; another press asks for a new run;
        // closing the dialog ends it. Each ends this run after the current frame.
        if (m_pCapture == nullptr || m_pCapture.get() != video || m_bRunRequested || m_nModalResult != -1) break;
    }
}

void CZelnorDlg::StartCameraDetection() {
    m_pCapture = CreateCameraCapture(0);  // may be null: each tick then finds no frame
    SetTimer(TIMER_DETECTION, 10, nullptr);
}

void CZelnorDlg::DetectCameraFrame() {
    m_pFrame = RetrieveFrame(m_pCapture.get());
    if (m_pFrame.empty()) return;

    // The frame this step draws into, whatever a tick inside the wait shows.
    cv::Mat frame = m_pFrame;
    const auto t0 = DetectionClock::now();
    const std::vector<DetectionBox> boxes = m_pDetector->detect(frame);
    const auto t1 = DetectionClock::now();

    draw_elapsed_time(frame, detection_seconds(t0, t1));
    for (const DetectionBox& box : boxes) draw_box_overlay(frame, box);
    WaitKey(20);
    DrawToPicture(frame);
}
