// The camera: "Open Camera" with its live preview, the timer dispatch and
// "Stop".
#include "app/zelnor_dlg.h"
#include "platform/modal_services.h"

void CZelnorDlg::OnOpenCamera() {
    m_bFileInput = false;
    m_bCameraMode = true;

    // A running video is never read as the camera: it ends after its
    // current frame, and the camera is opened in its place.
    if (m_pRunningVideo != nullptr) CloseCapture();

    if (m_pCapture == nullptr) m_pCapture = CreateCameraCapture(0);
    if (m_pCapture == nullptr) {
        AfxMessageBox("Can't Open Camera", MB_OK);
        return;
    }
    m_pFrame = QueryFrame(m_pCapture.get());
    DrawToPicture(m_pFrame);
    SetTimer(TIMER_PREVIEW, 10, nullptr);
}

void CZelnorDlg::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == TIMER_PREVIEW) ShowPreviewFrame();
    else if (nIDEvent == TIMER_DETECTION) DetectCameraFrame();
    CDialogEx::OnTimer(nIDEvent);
}

void CZelnorDlg::ShowPreviewFrame() {
    if (m_pRunningVideo != nullptr) return;  // the capture is the video's: its frames belong to the run
    m_pFrame = QueryFrame(m_pCapture.get());
    DrawToPicture(m_pFrame);
}

void CZelnorDlg::OnStop() {
    KillTimer(TIMER_PREVIEW);
    KillTimer(TIMER_DETECTION);
    CloseCapture();
}

void CZelnorDlg::CloseCapture() {
    if (m_pCapture.get() == m_pRunningVideo) m_pRunningVideo = nullptr;
    ReleaseCapture(m_pCapture);
}
