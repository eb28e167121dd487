#pragma once
// CZelnorDlg: Zelnor's main dialog (resource 102). It owns the detector, the
// open capture and the current frame, holds the input and result paths, the
// two tuning values of the edits and the source mode, and routes the
// buttons, edits and timers to its handlers:
//   "Load Data", "Open Detector", "Save BBs", the edits  -> choose what a run uses
//   "Ped Detection"                                      -> still image, video or camera run
//   "Open Camera", "Stop", the timers                    -> live preview and camera detection
// Frames are stretched over the picture control (DrawToPicture); still-image
// and video runs write "QORV_PD.txt" at m_szResultPath.
//
// The handlers run on the user-interface thread. A video run loops inside
// OnPedDetection and dispatches pending events in its key waits, so "Stop"
// (or closing the dialog) ends it after the current frame, "Open Camera"
// ends it and opens the camera, and another "Ped Detection" ends it and
// then starts the new run. A still image is detected on a worker thread
// under the busy cursor while the window keeps handling events. A run keeps
// the detector and the two values it started with until it ends: a model
// opened or a value typed meanwhile takes effect at the next run. "Ped
// Detection" starts nothing while an edit does not hold a number. When the
// dialog ends it stops its timers and closes its capture; its destructor
// releases the detector and the frame.
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "detector/model_set.h"
#include "detector/pedestrian_detector.h"
#include "output/result_file.h"
#include "platform/capture.h"
#include "platform/dialog.h"

inline constexpr UINT_PTR TIMER_PREVIEW = 1;
inline constexpr UINT_PTR TIMER_DETECTION = 2;

class RunResultFile;

class CZelnorDlg : public CDialogEx {
public:
    explicit CZelnorDlg(CWnd* pParent = nullptr);
    ~CZelnorDlg() override;

    // Shows `frame` stretched over the whole picture control; an empty frame
    // paints nothing. `boxes`, already drawn into the frame, are drawn again
    // where the frame is shrunk so far that its lines would vanish.
    void DrawToPicture(const cv::Mat& frame, const std::vector<zelnor::DetectionBox>& boxes = {});

    // One tick of each timer.
    void ShowPreviewFrame();
    void DetectCameraFrame();

    // State, public so that the dialog's behaviour can be checked from outside.
    HICON m_hIcon;
    // Shared with the run that uses it, so that replacing it leaves a
    // running video or camera detection its own.
    std::shared_ptr<zelnor::PedestrianDetector> m_pDetector;
    // The set "Open Detector" opened when the file chosen was a set of
    // several models: runs detect with all of them, with the tuning the run
    // hands to m_pDetector (which holds the set's first model). Null: the
    // detector's model alone.
    zelnor::ModelSetPtr m_pModelSet;
    std::unique_ptr<Capture> m_pCapture;
    cv::Mat m_pFrame;  // a counted image handle; empty stands for no frame
    char m_szResultPath[1024];
    char m_szInputPath[1024];
    float m_fThreshold = 0.0f;
    float m_fOffset = 0.0f;
    bool m_bFileInput = false;
    bool m_bCameraMode = false;
    // Nesting depth of "Ped Detection" runs (at most 1), and a press made
    // while a video run is active: that run stops after its frame and the
    // new one starts when it has returned, never inside it.
    int m_nActiveRuns = 0;
    bool m_bRunRequested = false;
    // The capture of the video run in progress, null when none runs or its
    // capture was closed (which ends the run after its frame).
    const Capture* m_pRunningVideo = nullptr;
    // The detector of the camera detection steps, as the run that started
    // them handed the values to it.
    std::shared_ptr<const zelnor::PedestrianDetector> m_pCameraDetector;
    zelnor::ModelSetPtr m_pCameraModelSet;
    // A file given on the command line, loaded as "Load Data" loads a
    // chosen one when the dialog opens; empty for none.
    std::string m_strStartFile;

    // The message handlers, callable directly as the message map calls them.
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnLoadData();
    void LoadDataFile(const std::string& path);  // "Load Data" with this file chosen
    void OnOpenDetector();
    void OnSaveBoxes();
    void OnParameterChanged();
    void OnPedDetection();
    void OnStop();
    void OnOpenCamera();
    void OnTimer(UINT_PTR nIDEvent);
    void OnDestroy();

    // A detector with defaults and no model that detects on every core.
    static std::unique_ptr<zelnor::PedestrianDetector> CreateDetector();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    DECLARE_MESSAGE_MAP()

private:
    void RunDetectionOnce();
    void RunStillImage(const std::string& strResultPath);
    void RunVideo(RunResultFile& result);
    void StartCameraDetection();
    // Closes m_pCapture; a video run on it ends after its current frame.
    void CloseCapture();
};
