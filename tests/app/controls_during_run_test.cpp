// The controls while a run is going: "Open Camera" and the camera timers
// during a video, "Open Detector" during a video or a still image, edits
// that hold no number at a press of "Ped Detection", the busy cursor of a
// still image, and a detection that runs out of memory.
#include <QCursor>
#include <QGuiApplication>
#include <QTimer>
#include <fstream>
#include <memory>
#include <opencv2/videoio.hpp>
#include <opencv2/imgcodecs.hpp>

#include "app/resource.h"
#include "platform/capture.h"
#include "tests/address_space_limit.h"
#include "zelnor_dialog_fixture.h"

namespace {

// True when `lines` are the first lines of `all`.
bool IsPrefix(const std::vector<std::string>& lines, const std::vector<std::string>& all) {
    return lines.size() <= all.size() && std::equal(lines.begin(), lines.end(), all.begin());
}

// "Open Camera" pressed in the first frame's key wait: the video ends after
// that frame with its lines as they should be, and the camera is opened in
// its place, or says that it cannot be.
TEST_F(ZelnorDialogTest, OpenCameraDuringAVideoEndsItAfterItsFrameAndOpensTheCamera) {
    LoadModel(Model("accept_all.model"));
    const std::string video = WriteVideo("long.avi", 30);
    const std::vector<std::string> all = ExpectedVideoLines(Model("accept_all.model"), video);
    struct Case {
        const char* why;
        bool camera;
        std::vector<std::string> messages;
    } cases[] = {
        {"no camera attached", false, {"Can't Open Camera"}},
        {"a camera", true, {}},
    };
    for (const Case& c : cases) {
        if (c.camera) StandInCamera(40);
        else NoCamera();
        LoadInput(video);
        script.messages.clear();
        QTimer::singleShot(0, [this] { Click(IDC_OPEN_CAMERA); });
        Click(IDC_PED_DETECTION);

        const std::vector<std::string> lines = ReadLines(ResultFile());
        ASSERT_FALSE(lines.empty()) << c.why;
        EXPECT_TRUE(IsPrefix(lines, all)) << c.why << ": the lines of the frames run, numbered as they are";
        for (const std::string& line : lines) EXPECT_EQ(line.substr(0, 2), "1,") << c.why;
        EXPECT_EQ(Messages(), c.messages) << c.why;
        EXPECT_TRUE(dlg.m_bCameraMode) << c.why;
        EXPECT_EQ(dlg.m_pCapture != nullptr, c.camera) << c.why << ": the camera stays open, never the video";
        EXPECT_EQ(dlg.IsTimerRunning(TIMER_PREVIEW), c.camera) << c.why;
        Click(IDC_STOP);
    }
}

// Preview and camera detection left running while a video plays: their
// ticks read no video frame, so the file holds every frame.
TEST_F(ZelnorDialogTest, CameraTimersLeftRunningReadNoFrameOfAVideo) {
    StandInCamera(300);
    LoadModel(Model("accept_all.model"));
    Click(IDC_OPEN_CAMERA);
    Click(IDC_PED_DETECTION);
    ASSERT_TRUE(dlg.IsTimerRunning(TIMER_PREVIEW));
    ASSERT_TRUE(dlg.IsTimerRunning(TIMER_DETECTION));
    const std::string video = WriteVideo("long.avi", 40);
    LoadInput(video);
    Click(IDC_PED_DETECTION);
    EXPECT_EQ(ReadLines(ResultFile()), ExpectedVideoLines(Model("accept_all.model"), video));
    EXPECT_EQ(dlg.m_pCapture, nullptr);
    Click(IDC_STOP);
}

// A model opened during a video is for the next run: the running one keeps
// its detector and the values it was given, as the edits still show them.
TEST_F(ZelnorDialogTest, OpenDetectorDuringAVideoLeavesTheRunItsDetectorAndValues) {
    LoadModel(Model("accept_all.model"));
    Edit(IDC_THRESHOLD)->setText("-10");
    ASSERT_EQ(dlg.m_fThreshold, -10.0f);
    script.messages.clear();
    const std::string video = WriteVideo("clip.avi", 6);
    LoadInput(video);
    QTimer::singleShot(0, [this] { LoadModel(Model("reject_all.model")); });
    Click(IDC_PED_DETECTION);
    EXPECT_EQ(ReadLines(ResultFile()), ExpectedVideoLines(Model("accept_all.model"), video, -10.0f));
    EXPECT_EQ(dlg.m_pDetector->cascade_threshold, -1.0f) << "the new detector waits for the next run";
    EXPECT_EQ(Edit(IDC_THRESHOLD)->text(), "-10");

    Click(IDC_PED_DETECTION);
    EXPECT_EQ(ReadLines(ResultFile()), ExpectedVideoLines(Model("reject_all.model"), video, -10.0f));
    EXPECT_TRUE(Messages().empty());
}

// "Ped Detection" with an edit that holds no number: the prompt, the focus
// in that edit, and no run (the previous result file and picture stay).
TEST_F(ZelnorDialogTest, AnEditWithoutANumberStartsNoRun) {
    LoadModel(Model("accept_all.model"));
    LoadInput(WriteNoiseImage("noise.png"));
    const int painted = Picture()->paint_count();
    struct Case {
        const char* why;
        int id;
        const char* text;
    } cases[] = {
        {"an emptied threshold", IDC_THRESHOLD, ""},
        {"an offset with a decimal comma", IDC_OFFSET, "1,5"},
        {"an offset beyond float's range", IDC_OFFSET, "1e39"},
    };
    for (const Case& c : cases) {
        { std::ofstream(ResultFile()) << "old line\n"; }
        Edit(IDC_THRESHOLD)->setText("0");
        Edit(IDC_OFFSET)->setText("0");
        Edit(c.id)->setText(c.text);
        script.messages.clear();
        Click(IDC_PED_DETECTION);
        EXPECT_EQ(Messages(), (std::vector<std::string>{"Enter a number."})) << c.why;
        EXPECT_EQ(dlg.GetSafeWidget()->focusWidget(), Edit(c.id)) << c.why;
        EXPECT_EQ(ReadLines(ResultFile()), (std::vector<std::string>{"old line"})) << c.why;
        EXPECT_EQ(Picture()->paint_count(), painted) << c.why;
    }
}

// While a still image is detected the busy cursor shows and events are
// handled; a model opened meanwhile does not change that run's boxes.
TEST_F(ZelnorDialogTest, AStillImageRunShowsTheBusyCursorAndKeepsHandlingEvents) {
    const std::string image = WriteNoiseImage("noise.png", 320, 240);
    LoadModel(Model("accept_all.model"));
    LoadInput(image);
    bool handled_during_run = false;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    bool file_written_yet = true;
    QTimer::singleShot(0, [&] {
        handled_during_run = dlg.m_nActiveRuns == 1;
        if (const QCursor* override_cursor = QGuiApplication::overrideCursor()) cursor = override_cursor->shape();
        file_written_yet = FileExists(ResultFile());
        dlg.GetSafeWidget()->repaint();
        LoadModel(Model("reject_all.model"));
    });
    Click(IDC_PED_DETECTION);
    EXPECT_TRUE(handled_during_run);
    EXPECT_EQ(cursor, Qt::WaitCursor);
    EXPECT_FALSE(file_written_yet) << "the event came while the detection ran";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the cursor is back";
    EXPECT_EQ(ReadLines(ResultFile()), ExpectedImageLines(Model("accept_all.model"), image));
    EXPECT_TRUE(Messages().empty());
}

// A detection that cannot have its memory: a message, the result file of
// the run before untouched, and the dialog goes on working.
TEST_F(ZelnorDialogTest, RunningOutOfMemoryEndsTheRunWithAMessageAndKeepsThePreviousFile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit does not combine with the address sanitizer";
#else
    LoadModel(Model("accept_all.model"));
    const std::string small = WriteNoiseImage("small.png");
    LoadInput(small);
    Click(IDC_PED_DETECTION);  // also starts the detection threads while memory is there
    const std::vector<std::string> previous = ReadLines(ResultFile());
    ASSERT_FALSE(previous.empty());

    const std::string big = Temp("big.png");
    ASSERT_TRUE(cv::imwrite(big, cv::Mat(6000, 8000, CV_8UC3, cv::Scalar(60, 120, 180))));
    LoadInput(big);
    script.messages.clear();
    {
        // Room for the image (144 MB) and little more: its level 0 alone needs 240 MB.
        const zelnor_test::TemporaryAddressSpaceLimit limit(rlim_t{200} << 20);
        if (!limit.active()) GTEST_SKIP() << "the address space cannot be limited here";
        Click(IDC_PED_DETECTION);
    }
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Detection in " + big +
                                                    " stopped (Unable to allocate memory); the result file "
                                                    "QORV_PD.txt was left as it was."}));
    EXPECT_EQ(ReadLines(ResultFile()), previous);
    EXPECT_EQ(dlg.m_nActiveRuns, 0);

    LoadInput(small);
    script.messages.clear();
    Click(IDC_PED_DETECTION);
    EXPECT_EQ(ReadLines(ResultFile()), previous) << "the next run works";
    EXPECT_TRUE(Messages().empty());
#endif
}

// The same in a video: from the first frame's key wait on, hardly any
// memory is left, so the second frame (36 MB) can be neither decoded nor
// detected; the run ends there with the first frame's lines in the file.
TEST_F(ZelnorDialogTest, RunningOutOfMemoryInAVideoEndsTheRunWithTheEarlierFramesWritten) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit does not combine with the address sanitizer";
#else
    const std::string video = Temp("big.avi");
    {
        cv::VideoWriter writer(video, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                               cv::Size(4000, 3000));
        ASSERT_TRUE(writer.isOpened());
        // Dark frames with one bright patch: a few boxes around it.
        cv::Mat frame(3000, 4000, CV_8UC3, cv::Scalar::all(0));
        frame(cv::Rect(1000, 1000, 40, 40)).setTo(cv::Scalar::all(255));
        for (int i = 0; i < 3; ++i) writer.write(frame);
    }
    LoadModel(Model("bright_cell.model"));
    LoadInput(video);
    std::unique_ptr<zelnor_test::TemporaryAddressSpaceLimit> limit;
    QTimer::singleShot(0, [&] { limit = std::make_unique<zelnor_test::TemporaryAddressSpaceLimit>(rlim_t{8} << 20); });
    Click(IDC_PED_DETECTION);
    const bool limited = limit != nullptr && limit->active();
    limit.reset();
    if (!limited) GTEST_SKIP() << "the address space cannot be limited here";
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Detection in " + video +
                                                    " stopped at frame 2 (Unable to allocate memory); the result "
                                                    "file holds the boxes of the frames before it."}));
    const std::vector<std::string> lines = ReadLines(ResultFile());
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) EXPECT_EQ(line.substr(0, 2), "1,") << line;
    EXPECT_EQ(dlg.m_pCapture, nullptr);
#endif
}

}  // namespace
