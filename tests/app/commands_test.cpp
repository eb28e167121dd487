// "Load Data", "Open Detector" and "Save BBs": what each sets, the preview,
// the messages, and the paths that do not fit.
#include <opencv2/imgcodecs.hpp>

#include "app/resource.h"
#include "zelnor_dialog_fixture.h"

namespace {

// Queues the answers for the file and folder dialogs, clicks a button and checks the fields it
// sets: the input path and mode, the detector, or the result path. An answer has to be queued
// before the click that uses it, and an empty optional stands for Cancel. Most tables run their
// cases on one dialog, so a case starts from what the one before it left, and several checks
// depend on that. Messages pile up in the script until a test clears them.
TEST_F(ZelnorDialogTest, LoadDataSwitchesToFileInputAndPreviewsAnImage) {
    const std::string image = WriteNoiseImage("noise.png");
    dlg.m_bCameraMode = true;
    LoadInput(image);
    EXPECT_TRUE(dlg.m_bFileInput);
    EXPECT_FALSE(dlg.m_bCameraMode);
    EXPECT_EQ(std::string(dlg.m_szInputPath), image);
    EXPECT_EQ(Picture()->paint_count(), 1);
    EXPECT_NE(PictureImage().pixel(100, 100), qRgb(0, 0, 0));
    EXPECT_TRUE(dlg.m_pFrame.empty()) << "the preview does not become the frame";
}

TEST_F(ZelnorDialogTest, AFileFromTheCommandLineIsLoadedAsLoadDataLoadsIt) {
    struct Case {
        const char* why;
        std::string file;
        int paints;
    } cases[] = {
        {"an image is shown", WriteNoiseImage("given.png"), 1},
        {"a video is chosen without a preview", WriteVideo("given.avi", 2), 0},
    };
    for (const Case& c : cases) {
        // The start file has to be set before Create, which loads it, so each case needs a dialog
        // of its own instead of the fixture's.
        CZelnorDlg opened;
        opened.m_strStartFile = c.file;
        ASSERT_TRUE(opened.Create()) << c.why;
        EXPECT_TRUE(opened.m_bFileInput) << c.why;
        EXPECT_EQ(std::string(opened.m_szInputPath), c.file) << c.why;
        // Picture() would give the control of the fixture's dialog, so the count is read from the
        // control of the dialog opened here.
        EXPECT_EQ(static_cast<PictureControl*>(opened.GetDlgItem(IDC_STATIC)->GetSafeWidget())->paint_count(),
                  c.paints)
            << c.why;
        opened.DestroyWindow();
    }
    // Checked once after the loop, so it covers both dialogs.
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ZelnorDialogTest, LoadDataLeavesThePictureForAVideoAndForCancel) {
    struct Case {
        const char* why;
        std::optional<std::string> answer;
        std::string path;
    } cases[] = {
        {"a video file is not an image", WriteVideo("clip.avi", 2), Temp("clip.avi")},
        {"cancelled: file input with an empty path", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // Set again for each case, so that Cancel too has to switch the mode and cannot pass on
        // what the video case left.
        dlg.m_bCameraMode = true;
        script.file_answers.push_back(c.answer);
        Click(IDC_LOAD_DATA);
        EXPECT_EQ(Picture()->paint_count(), 0) << c.why;
        EXPECT_TRUE(dlg.m_bFileInput) << c.why;
        EXPECT_FALSE(dlg.m_bCameraMode) << c.why;
        // The cancelled case follows the video on the same dialog, so an empty path shows that
        // Cancel cleared clip.avi and did not just leave the field alone.
        EXPECT_EQ(std::string(dlg.m_szInputPath), c.path) << c.why;
        EXPECT_TRUE(Messages().empty()) << c.why;
    }
}

TEST_F(ZelnorDialogTest, PathsThatDoNotFitAreRefusedWithAMessage) {
    // A good path goes in first, so the check for an empty one shows that the refusal clears the
    // old path instead of keeping it.
    LoadInput(WriteNoiseImage("noise.png"));
    LoadInput("/" + std::string(1100, 'p'));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"The path is too long."}));
    EXPECT_STREQ(dlg.m_szInputPath, "") << "never a cut path that names another file";
    EXPECT_TRUE(dlg.m_bFileInput);

    script.messages.clear();
    LoadModel(Model("accept_all.model"));
    LoadModel("/" + std::string(1023, 'm'));  // 1024 characters with no room for the terminator
    EXPECT_EQ(Messages(), (std::vector<std::string>{"The path is too long."}));
    // The model loaded just before has one tree, so zero can only come from a new detector that
    // got no model.
    EXPECT_EQ(dlg.m_pDetector->tree_count, 0) << "the detector was replaced, as for any load";
}

TEST_F(ZelnorDialogTest, OpenDetectorLoadsIntoAFreshDetectorEveryTime) {
    struct Case {
        const char* why;
        std::optional<std::string> answer;
        std::vector<std::string> messages;
        int trees;
    } cases[] = {
        {"a model file loads", Model("accept_all.model"), {}, 1},
        {"cancelled after a load: the model is gone", std::nullopt,
         {"Detector Loading Fail!!\nmodel file \"\" refused: it cannot be opened: No such file or directory"}, 0},
        {"a file that is not there", Temp("missing.model"),
         {"Detector Loading Fail!!\nmodel file \"" + Temp("missing.model") +
          "\" refused: it cannot be opened: No such file or directory"},
         0},
        {"a file that holds no model", Model("not_a_model.model"),
         {"Detector Loading Fail!!\nmodel file \"" + Model("not_a_model.model") + "\" refused: item 1"}, 0},
        {"loading again after failures", Model("reject_all.model"), {}, 1},
    };
    for (const Case& c : cases) {
        // Kept only as an address to compare with after the click; it must not be dereferenced
        // then, since the dialog has replaced that detector.
        const zelnor::PedestrianDetector* before = dlg.m_pDetector.get();
        script.messages.clear();
        script.file_answers.push_back(c.answer);
        Click(IDC_OPEN_DETECTOR);
        // The caption, then the reason (the start of it for a malformed file).
        const std::vector<std::string> shown = Messages();
        // Stops the test on a different number of messages, because the loop below indexes the
        // expected list by the shown one.
        ASSERT_EQ(shown.size(), c.messages.size()) << c.why;
        // Only the start of each message is compared: for the file that holds no model the
        // expected text ends at "item 1" and whatever follows is left open.
        for (size_t k = 0; k < shown.size(); ++k) EXPECT_EQ(shown[k].rfind(c.messages[k], 0), 0u) << shown[k];
        // A failed or cancelled load must still leave a detector in place; the checks below read
        // its fields.
        ASSERT_NE(dlg.m_pDetector, nullptr) << c.why;
        EXPECT_NE(dlg.m_pDetector.get(), before) << c.why << ": a new detector";
        EXPECT_EQ(dlg.m_pDetector->tree_count, c.trees) << c.why;
        EXPECT_EQ(dlg.m_pDetector->cascade_threshold, -1.0f) << c.why << ": defaults until the next run";
    }
}

TEST_F(ZelnorDialogTest, SaveBoxesAsksFirstThenTakesTheFolder) {
    const std::string folder = Temp("out");
    std::filesystem::create_directories(folder);
    // Starts at 0, so the check for 1 also fails if the message box never appears.
    size_t answers_waiting = 0;
    // Runs while the message is up and notes how many folder answers are left. One means the
    // browser has not taken its answer yet; zero would mean it opened first.
    script.on_message_box = [&](const MessageBoxRecord&) { answers_waiting = script.folder_answers.size(); };
    ChooseFolder(folder);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Please select a folder to save the detection bounding boxes!!"}));
    EXPECT_EQ(answers_waiting, 1u) << "the browser opens after the message";
    EXPECT_EQ(std::string(dlg.m_szResultPath), folder + "/QORV_PD.txt");
}

TEST_F(ZelnorDialogTest, SaveBoxesKeepsThePathWhenNoFolderComes) {
    struct Case {
        const char* why;
        std::optional<FolderAnswer> answer;
        std::vector<std::string> messages;
    } cases[] = {
        {"cancelled", std::nullopt, {"Please select a folder to save the detection bounding boxes!!"}},
        {"not a file-system folder", FolderAnswer{"Network", false},
         {"Please select a folder to save the detection bounding boxes!!"}},
        {"folder plus file name beyond 1024 characters", FolderAnswer{"/" + std::string(1012, 'f')},
         {"Please select a folder to save the detection bounding boxes!!", "The path is too long."}},
    };
    // The last folder has 1013 characters, and "/QORV_PD.txt" adds 12. That makes 1025, more than
    // the 1023 that fit beside the terminator, so it is refused after the usual prompt.
    for (const Case& c : cases) {
        script.messages.clear();
        script.folder_answers.push_back(c.answer);
        Click(IDC_SAVE_BBS);
        // The caption, then the reason (the start of it for a malformed file).
        const std::vector<std::string> shown = Messages();
        ASSERT_EQ(shown.size(), c.messages.size()) << c.why;
        for (size_t k = 0; k < shown.size(); ++k) EXPECT_EQ(shown[k].rfind(c.messages[k], 0), 0u) << shown[k];
        // The default name has to survive all three cases in turn, as nothing resets it between
        // them.
        EXPECT_STREQ(dlg.m_szResultPath, "QORV_PD.txt") << c.why;
    }
}

TEST_F(ZelnorDialogTest, TheRootFolderGivesADoubledSeparatorThatWorks) {
    ChooseFolder("/");
    // The separator is added without looking at how the folder ends, so "/" gives two; the system
    // reads such a path as the same file.
    EXPECT_STREQ(dlg.m_szResultPath, "//QORV_PD.txt");
    const std::string longest = "/" + std::string(1010, 'f');
    // The 13 is the separator, the 11 characters of the file name and the terminator. 1024 - 13 =
    // 1011 is just the length of the string above, so substr cuts nothing off.
    script.folder_answers.push_back(FolderAnswer{longest.substr(0, 1024 - 13)});
    Click(IDC_SAVE_BBS);
    // 1011 + 12 = 1023 characters, and the terminator fills the last place; a folder one character
    // longer would no longer fit.
    EXPECT_EQ(std::string(dlg.m_szResultPath).size(), 1023u) << "exactly fits with its terminator";
}

}  // namespace
