// The camera: "Open Camera" with and without a camera, the preview and
// detection timers, "Stop", a camera that runs dry, a model that fails to
// load while the camera runs, and buttons pressed in any order.
#include <QTimer>
#include <fstream>

#include "app/resource.h"
#include "platform/capture.h"
#include "qt_test_support.h"
#include "zelnor_dialog_fixture.h"

namespace {

// Presses the dialog's camera buttons and checks what they leave behind: the timers, the capture,
// the messages and how often the picture was painted. A test first chooses NoCamera or
// StandInCamera, loads a model where boxes matter, and then clicks. Timer ticks are handled while
// events are pumped, so tests wait with WaitForPaints or PumpFor before looking at the picture.
// Preview and detection paint the same picture control; a test that must tell them apart kills the
// preview timer or looks for the boxes' colour with HasYellow.
class CameraTest : public ZelnorDialogTest {
protected:
    bool WaitForPaints(int count) {
        // The count is the control's running total, not paints from now on: a caller that wants
        // three more passes painted + 3.
        return PumpUntil([&] { return Picture()->paint_count() >= count; });
    }
    // The yellow of the boxes (BGR 0,255,255) somewhere in the picture.
    static bool HasYellow(const QImage& shown) {
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb p = shown.pixel(x, y);
                // One pixel is enough. Pure yellow (255, 255, 0) passes with room for small colour
                // changes, while white fails on its blue of 255.
                if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 60) return true;
            }
        }
        return false;
    }
};

TEST_F(CameraTest, OpenCameraWithoutACameraShowsOneMessageAndStartsNothing) {
    NoCamera();
    Click(IDC_OPEN_CAMERA);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Can't Open Camera"}));
    EXPECT_EQ(script.messages[0].caption, "Zelnor");
    EXPECT_FALSE(dlg.IsTimerRunning(TIMER_PREVIEW));
    EXPECT_TRUE(dlg.m_bCameraMode) << "the mode is camera all the same";
    EXPECT_FALSE(dlg.m_bFileInput);
    // Gives a timer started by mistake the chance to tick before the paint count is read.
    PumpFor(50);
    EXPECT_EQ(Picture()->paint_count(), 0);
}

TEST_F(CameraTest, DetectionWithoutACameraRunsItsTimerQuietlyAndPaintsNothing) {
    NoCamera();
    Click(IDC_OPEN_CAMERA);
    // Drops the message from "Open Camera", so the check below sees only what the detection button
    // shows.
    script.messages.clear();
    Click(IDC_PED_DETECTION);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(dlg.IsTimerRunning(TIMER_DETECTION));
    PumpFor(80);
    EXPECT_EQ(Picture()->paint_count(), 0);
    Click(IDC_STOP);
    EXPECT_FALSE(dlg.IsTimerRunning(TIMER_DETECTION));
}

TEST_F(CameraTest, PreviewShowsFramesUntilStopAndKeepsTheLastOne) {
    StandInCamera(40);
    Click(IDC_OPEN_CAMERA);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Picture()->paint_count(), 1) << "one frame at once";
    EXPECT_TRUE(dlg.IsTimerRunning(TIMER_PREVIEW));
    EXPECT_FALSE(dlg.IsTimerRunning(TIMER_DETECTION));
    ASSERT_TRUE(WaitForPaints(4)) << "the timer shows more frames";

    Click(IDC_STOP);
    EXPECT_FALSE(dlg.IsTimerRunning(TIMER_PREVIEW));
    EXPECT_EQ(dlg.m_pCapture, nullptr);
    // Count and image are taken after Stop, so a tick that still came through during the pumping
    // would show in one of them.
    const int painted = Picture()->paint_count();
    const QImage last = PictureImage();
    PumpFor(60);
    EXPECT_EQ(Picture()->paint_count(), painted);
    EXPECT_EQ(PictureImage(), last) << "the last frame stays";
    EXPECT_TRUE(dlg.m_bCameraMode) << "Stop leaves the mode alone";
}

TEST_F(CameraTest, OpenCameraTwiceKeepsTheCaptureAndShowsOneMoreFrame) {
    StandInCamera(40);
    Click(IDC_OPEN_CAMERA);
    Click(IDC_STOP);
    StandInCamera(40);
    Click(IDC_OPEN_CAMERA);
    // Stop released the first capture, so this one comes from the second opening. The address is
    // kept only to see whether the next press replaces the object.
    const Capture* capture = dlg.m_pCapture.get();
    ASSERT_NE(capture, nullptr);
    dlg.KillTimer(TIMER_PREVIEW);  // count only the button's own frame
    const int painted = Picture()->paint_count();
    Click(IDC_OPEN_CAMERA);
    EXPECT_EQ(dlg.m_pCapture.get(), capture);
    EXPECT_EQ(Picture()->paint_count(), painted + 1);
    // The timer was killed above, so it runs here only because the button started it again.
    EXPECT_TRUE(dlg.IsTimerRunning(TIMER_PREVIEW));
}

TEST_F(CameraTest, PreviewAndDetectionTogetherUntilStopWritingNoLines) {
    StandInCamera(200);
    LoadModel(Model("accept_all.model"));
    Click(IDC_OPEN_CAMERA);
    { std::ofstream(ResultFile()) << "old\n"; }
    Click(IDC_PED_DETECTION);
    EXPECT_TRUE(dlg.IsTimerRunning(TIMER_PREVIEW));
    EXPECT_TRUE(dlg.IsTimerRunning(TIMER_DETECTION));
    EXPECT_NE(dlg.m_pCapture, nullptr) << "the camera was opened afresh and stays open";
    // Both timers add to this total, so it does not say how many of the paints came from each.
    ASSERT_TRUE(WaitForPaints(8));
    Click(IDC_STOP);
    EXPECT_FALSE(dlg.IsTimerRunning(TIMER_PREVIEW));
    EXPECT_FALSE(dlg.IsTimerRunning(TIMER_DETECTION));
    EXPECT_EQ(dlg.m_pCapture, nullptr);
    // Existence is checked apart from emptiness: the run has to empty the file that held "old",
    // not remove it.
    EXPECT_TRUE(FileExists(ResultFile()));
    EXPECT_TRUE(ReadLines(ResultFile()).empty()) << "camera runs empty the file and write nothing";
    EXPECT_TRUE(Messages().empty());
}

TEST_F(CameraTest, DetectionStepsDrawBoxesOnLiveFramesWithoutThePreview) {
    StandInCamera(200);
    LoadModel(Model("accept_all.model"));
    Click(IDC_OPEN_CAMERA);
    // Leaves camera mode on with no capture and no timer, so the detection button must open the
    // camera itself and each later paint is a detection step.
    Click(IDC_STOP);
    const int painted = Picture()->paint_count();
    Click(IDC_PED_DETECTION);
    EXPECT_FALSE(dlg.IsTimerRunning(TIMER_PREVIEW));
    EXPECT_TRUE(dlg.IsTimerRunning(TIMER_DETECTION));
    ASSERT_TRUE(WaitForPaints(painted + 3)) << "each step shows its frame";
    Click(IDC_STOP);
    // Stop keeps the last picture, and with the preview off that picture can only be a detection
    // frame.
    EXPECT_TRUE(HasYellow(PictureImage())) << "a detection frame carries the boxes";
}

TEST_F(CameraTest, ACameraThatRunsDryLeavesTheTimersTickingHarmlessly) {
    // So few frames that both timers outlive the camera within the first wait.
    StandInCamera(3);
    LoadModel(Model("accept_all.model"));
    Click(IDC_OPEN_CAMERA);
    Click(IDC_PED_DETECTION);
    PumpFor(150);
    // Taken once the frames are used up; the second wait then shows that ticks without a frame do
    // not repaint the old one.
    const int painted = Picture()->paint_count();
    PumpFor(60);
    EXPECT_EQ(Picture()->paint_count(), painted) << "no frames, nothing painted";
    EXPECT_TRUE(dlg.IsTimerRunning(TIMER_PREVIEW));
    EXPECT_TRUE(dlg.IsTimerRunning(TIMER_DETECTION));
    Click(IDC_STOP);
    EXPECT_FALSE(dlg.IsTimerRunning(TIMER_PREVIEW));
}

TEST_F(CameraTest, AModelThatFailsToLoadDuringCameraDetectionStopsNothing) {
    StandInCamera(300);
    LoadModel(Model("accept_all.model"));
    Click(IDC_OPEN_CAMERA);
    Click(IDC_PED_DETECTION);
    ASSERT_TRUE(WaitForPaints(3));
    LoadModel(Model("not_a_model.model"));
    ASSERT_EQ(Messages().size(), 1u);
    // rfind with position 0 finds the text only at the very start, so this compares the beginning
    // of the message and leaves the path and reason open.
    EXPECT_EQ(Messages()[0].rfind("Detector Loading Fail!!\nmodel file ", 0), 0u) << Messages()[0];
    dlg.KillTimer(TIMER_PREVIEW);  // only detection frames from here on
    const int painted = Picture()->paint_count();
    EXPECT_TRUE(WaitForPaints(painted + 3)) << "the steps go on";
    // The paints since the preview was killed come from detection, so yellow here means the
    // running steps still find boxes. The dialog's own detector has no trees by now, so the steps
    // must be holding the earlier one.
    EXPECT_TRUE(HasYellow(PictureImage())) << "with the detector their run started with";
    EXPECT_EQ(dlg.m_pDetector->tree_count, 0) << "the failed load left the dialog a detector without a model";
    Click(IDC_STOP);
}

TEST_F(CameraTest, StopWithNothingRunningChangesNothing) {
    Click(IDC_STOP);
    EXPECT_FALSE(dlg.IsTimerRunning(TIMER_PREVIEW));
    EXPECT_FALSE(dlg.IsTimerRunning(TIMER_DETECTION));
    EXPECT_EQ(Picture()->paint_count(), 0);
    EXPECT_TRUE(Messages().empty());
    EXPECT_STREQ(dlg.m_szResultPath, "QORV_PD.txt");
}

TEST_F(CameraTest, LoadDataWhilePreviewingKeepsTheTimerOnTheCameraUntilTheRun) {
    StandInCamera(200);
    Click(IDC_OPEN_CAMERA);
    // Choosing a file changes the input but neither stops the preview nor closes the camera; the
    // capture goes only when the run starts.
    LoadInput(WriteNoiseImage("noise.png"));
    EXPECT_TRUE(dlg.IsTimerRunning(TIMER_PREVIEW));
    LoadModel(Model("accept_all.model"));
    Click(IDC_PED_DETECTION);
    EXPECT_EQ(dlg.m_pCapture, nullptr) << "the run released the camera";
    // Counted after the run has painted its own result, so a preview tick that drew over it would
    // raise the number.
    const int painted = Picture()->paint_count();
    PumpFor(60);
    EXPECT_EQ(Picture()->paint_count(), painted) << "later ticks have no capture and paint nothing";
    EXPECT_TRUE(dlg.IsTimerRunning(TIMER_PREVIEW)) << "only Stop kills it";
}

TEST_F(CameraTest, AnyTwoButtonsInAnyOrderAreSafe) {
    // Six buttons in both places with two inputs make 6 * 6 * 2 = 72 rounds on one dialog. Model,
    // paths and mode carry over from round to round, so later rounds also start from states the
    // earlier ones left.
    const int buttons[] = {IDC_LOAD_DATA, IDC_OPEN_DETECTOR, IDC_SAVE_BBS, IDC_OPEN_CAMERA, IDC_PED_DETECTION, IDC_STOP};
    const std::string image = WriteNoiseImage("noise.png");
    const std::string video = WriteVideo("clip.avi", 3);
    StandInCamera(5);
    for (int first : buttons) {
        for (int second : buttons) {
            for (const std::string& input : {image, video}) {
                // Either button may open a file or folder dialog, so each round queues four file
                // answers and two folder answers, enough for the same button pressed twice.
                for (int i = 0; i < 2; ++i) {
                    script.file_answers.push_back(input);
                    script.file_answers.push_back(Model("accept_all.model"));
                    script.folder_answers.push_back(FolderAnswer{dir.string()});
                }
                Click(first);
                Click(second);
                PumpFor(15);
                // Whatever the pair left behind, a detection has to start from it and Stop has to
                // end it.
                Click(IDC_PED_DETECTION);
                PumpFor(15);
                Click(IDC_STOP);
                // Unused answers must go, or the next round's dialogs would be given this round's
                // leftovers.
                script.file_answers.clear();
                script.folder_answers.clear();
                // These two hold after each Stop whatever came before; beyond them the test asks
                // only that no order of buttons crashes or hangs.
                EXPECT_FALSE(dlg.IsTimerRunning(TIMER_PREVIEW));
                EXPECT_EQ(dlg.m_pCapture, nullptr);
            }
        }
    }
}

}  // namespace
