// "Ped Detection": the still-image and video runs with their result lines,
// the order of a run's effects, Stop during a video, and the failures.
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <opencv2/videoio.hpp>
#include <optional>
#include <set>
#include <opencv2/imgcodecs.hpp>

#include "app/resource.h"
#include "detector/model_set.h"
#include "output/result_file.h"
#include "tests/media/crafted_media.h"
#include "qt_test_support.h"
#include "zelnor_dialog_fixture.h"

using namespace zelnor;

namespace {

// Fields are counted as commas plus one, so "a,b,c,d,e" has four commas and gives 5. An empty line
// still counts as one field.
size_t CountFields(const std::string& line) { return static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1; }

// The expected lines are computed by a separate detector on the same file, so this compares the
// dialog with the detector instead of with fixed numbers. The field count is checked apart from
// that, because both sides format their lines with the same function and would change together.
TEST_F(ZelnorDialogTest, StillImageRunWritesFiveFieldLinesAndShowsTheBoxes) {
    const std::string image = WriteNoiseImage("noise.png");
    LoadModel(Model("accept_all.model"));
    LoadInput(image);
    // Taken after loading and before the run, so that the last check can tell the run's picture
    // from the plain preview.
    const QImage preview = PictureImage();
    Click(IDC_PED_DETECTION);

    const std::vector<std::string> lines = ReadLines(ResultFile());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines, ExpectedImageLines(Model("accept_all.model"), image));
    for (const std::string& line : lines) EXPECT_EQ(CountFields(line), 5u) << line;
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(dlg.m_pCapture, nullptr);
    ASSERT_FALSE(dlg.m_pFrame.empty());
    // The L1 norm adds up the absolute differences of all channels, so anything above 0 means at
    // least one pixel of the frame differs from the file on disk.
    EXPECT_GT(cv::norm(dlg.m_pFrame, cv::imread(image), cv::NORM_L1), 0) << "the frame holds the drawings";
    EXPECT_NE(PictureImage(), preview);
}

// Both runs start from the same loaded input. Appending to the result file would double the lines
// of the second read, and reusing the drawn frame could change both the detections and the
// picture.
TEST_F(ZelnorDialogTest, ASecondRunReloadsTheImageAndEmptiesTheFile) {
    const std::string image = WriteNoiseImage("noise.png");
    LoadModel(Model("accept_all.model"));
    LoadInput(image);
    Click(IDC_PED_DETECTION);
    const QImage first_picture = PictureImage();
    const std::vector<std::string> first_lines = ReadLines(ResultFile());
    Click(IDC_PED_DETECTION);
    EXPECT_EQ(ReadLines(ResultFile()), first_lines) << "only the second run's lines";
    EXPECT_EQ(PictureImage(), first_picture) << "boxes are not drawn twice";
}

// A run without detections must still create its result file.
TEST_F(ZelnorDialogTest, AnImageWithoutDetectionsIsShownUnchangedWithAnEmptyFile) {
    const std::string image = WriteNoiseImage("noise.png");
    LoadModel(Model("reject_all.model"));
    LoadInput(image);
    const QImage preview = PictureImage();
    Click(IDC_PED_DETECTION);
    // ReadLines gives an empty list for a missing file too, so existence has to be checked on its
    // own before the emptiness below means anything.
    EXPECT_TRUE(FileExists(ResultFile()));
    EXPECT_TRUE(ReadLines(ResultFile()).empty());
    EXPECT_EQ(PictureImage(), preview);
}

// Follows the two values from the edit to the dialog's member to the detector. The first step
// happens on each keystroke, the second at the click on the run button.
TEST_F(ZelnorDialogTest, TheEditsTakeEffectAtTheStartOfTheRun) {
    const std::string image = WriteNoiseImage("noise.png");
    LoadModel(Model("reject_all.model"));
    LoadInput(image);
    Clear(IDC_OFFSET);
    Type(IDC_OFFSET, "2");  // every node value -1 + 2 = 1
    // The edit starts as "0" and Type appends, so this reads "0.5".
    Type(IDC_THRESHOLD, ".5");
    // The member already holds the typed value here, which makes the next check meaningful: the
    // detector is still at 0 although the dialog knows 2.
    ASSERT_EQ(dlg.m_fOffset, 2.0f);
    EXPECT_EQ(dlg.m_pDetector->node_value_offset, 0.0f) << "not while typing";
    Click(IDC_PED_DETECTION);
    EXPECT_EQ(dlg.m_pDetector->cascade_threshold, 0.5f);
    EXPECT_EQ(dlg.m_pDetector->node_value_offset, 2.0f);
    EXPECT_EQ(dlg.m_pDetector->node_value[0], 1.0f);
    const std::vector<std::string> lines = ReadLines(ResultFile());
    EXPECT_FALSE(lines.empty());
    // The same model finds nothing when untuned. With the offset its node values become 1, above
    // the threshold of 0.5, so boxes appear and must match a detector tuned the same way.
    EXPECT_EQ(lines, ExpectedImageLines(Model("reject_all.model"), image, 0.5f, 2.0f));
}

// The old line put into the result file makes its emptying visible, and the typed threshold makes
// the handover to the detector visible.
TEST_F(ZelnorDialogTest, NoSourceShowsTheLoadingErrorAfterTheRunHasBegun) {
    { std::ofstream(ResultFile()) << "old line\n"; }
    Type(IDC_THRESHOLD, "4");
    float threshold_when_shown = 0;
    bool file_empty_when_shown = false;
    // The state is recorded while the message box is being shown. Looking after the click would
    // prove that both effects happened, but not that they came before the message.
    script.on_message_box = [&](const MessageBoxRecord&) {
        threshold_when_shown = dlg.m_pDetector->cascade_threshold;
        // The existence check has to come first, because file_size throws for a missing file.
        file_empty_when_shown = FileExists(ResultFile()) && std::filesystem::file_size(ResultFile()) == 0;
    };
    Click(IDC_PED_DETECTION);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Loading Error!! Please another image or video file!!"}));
    EXPECT_EQ(threshold_when_shown, 4.0f) << "the values were handed over first";
    EXPECT_TRUE(file_empty_when_shown) << "the result file was emptied first";
    // With no source there is nothing to show, so the picture control must not have been painted
    // at all.
    EXPECT_EQ(Picture()->paint_count(), 0);
}

// Files that are neither an image nor a video by their content (a model's
// text file would otherwise play as a video of its text) and images the
// decoder refuses (one whose header claims 65535 x 65535 pixels makes it
// throw) give the loading error with the reason, from "Load Data" and the
// run alike, and the dialog lives on.
TEST_F(ZelnorDialogTest, FilesThatAreNeitherImageNorVideoGiveTheLoadingError) {
    const std::string kCaption = "Loading Error!! Please another image or video file!!";
    { std::ofstream(Temp("notes.txt")) << "plain text\n"; }
    std::filesystem::copy_file(ZELNOR_SOURCE_DIR "/models/pedestrian.txt", Temp("pedestrian.txt"));
    { std::ofstream(Temp("huge.png"), std::ios::binary) << crafted::png_claiming(65535, 65535); }
    struct Case {
        const char* why;
        // No value means that the file dialog is cancelled.
        std::optional<std::string> answer;
        std::string message;
    } cases[] = {
        {"a text file", Temp("notes.txt"), kCaption + "\nneither an image nor a video"},
        {"a model's text file", Temp("pedestrian.txt"), kCaption + "\nneither an image nor a video"},
        {"an image claiming more pixels than the decoder reads", Temp("huge.png"),
         kCaption + "\nits header claims a size larger than the image library decodes"},
        {"a file that is not there", Temp("missing.png"), kCaption + "\nNo such file or directory"},
        {"Load Data cancelled", std::nullopt, kCaption},
    };
    // The rows share one dialog and run in order, so a row also shows that nothing is left from
    // the row before. The cancelled case follows the missing file and expects the bare caption, so
    // the earlier reason must be gone by then.
    for (const Case& c : cases) {
        // Without this the messages of earlier rows would add up and the one-element comparison
        // below would fail from the second row on.
        script.messages.clear();
        // The answer is queued before the click, since the click is what opens the file dialog.
        script.file_answers.push_back(c.answer);
        Click(IDC_LOAD_DATA);
        EXPECT_TRUE(Messages().empty()) << c.why << ": Load Data itself shows nothing";
        Click(IDC_PED_DETECTION);
        EXPECT_EQ(Messages(), (std::vector<std::string>{c.message})) << c.why;
        EXPECT_EQ(dlg.m_pCapture, nullptr) << c.why;
        EXPECT_TRUE(dlg.m_pFrame.empty()) << c.why;
    }
}

// The folder does not exist, so opening the result file fails at the start of the run. Comparing
// with a list of one message also fails if the box appears twice.
TEST_F(ZelnorDialogTest, AResultFileThatCannotBeCreatedIsReportedOnceAndTheRunGoesOn) {
    ChooseFolder(Temp("no/such/folder"));
    // Drops whatever choosing the folder may have reported, so that the comparison below sees the
    // run's messages alone.
    script.messages.clear();
    LoadModel(Model("accept_all.model"));
    LoadInput(WriteNoiseImage("noise.png"));
    const QImage preview = PictureImage();
    Click(IDC_PED_DETECTION);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"The result file " + Temp("no/such/folder/QORV_PD.txt") +
                                                    " cannot be created (No such file or directory); the boxes of "
                                                    "this run are not saved."}));
    EXPECT_FALSE(FileExists(Temp("no/such/folder/QORV_PD.txt")));
    EXPECT_NE(PictureImage(), preview) << "detection and display still work";
}

// A result file on a full disk (/dev/full takes no byte): one message box
// for the whole video, however many lines fail, and every frame still runs.
TEST_F(ZelnorDialogTest, LinesThatCannotBeWrittenAreReportedOncePerRun) {
    const std::string folder = Temp("full");
    std::filesystem::create_directories(folder);
    // Opening the link succeeds and the writes fail, so this reaches the error for a line and not
    // the one for a file that cannot be created.
    std::filesystem::create_symlink("/dev/full", folder + "/QORV_PD.txt");
    ChooseFolder(folder);
    script.messages.clear();
    LoadModel(Model("accept_all.model"));
    LoadInput(WriteVideo("clip.avi", 4));
    Click(IDC_PED_DETECTION);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"A line of the result file " + folder +
                                                    "/QORV_PD.txt cannot be written (No space left on device); the "
                                                    "file lacks boxes of this run."}));
    // One paint per frame: all 4 frames of the clip were shown although their lines could not be
    // saved.
    EXPECT_EQ(Picture()->paint_count(), 4);
    Click(IDC_PED_DETECTION);
    // The messages are not cleared between the runs, so 2 is one from each. A "reported" mark that
    // outlived the first run would leave the count at 1.
    EXPECT_EQ(Messages().size(), 2u) << "the next run reports again";
}

TEST_F(ZelnorDialogTest, ResultsGoToTheChosenFolder) {
    const std::string folder = Temp("results");
    std::filesystem::create_directories(folder);
    ChooseFolder(folder);
    LoadModel(Model("accept_all.model"));
    const std::string image = WriteNoiseImage("noise.png");
    LoadInput(image);
    Click(IDC_PED_DETECTION);
    EXPECT_EQ(ReadLines(folder + "/QORV_PD.txt"), ExpectedImageLines(Model("accept_all.model"), image));
    // The default file in the working directory must not appear as well, so the choice replaces
    // the old path and does not add a second one.
    EXPECT_FALSE(FileExists(ResultFile()));
}

// Video lines carry the frame number in front of the five fields of an image line, which makes
// six. The numbers start at 1, so a clip of 4 frames ends with lines of frame 4.
TEST_F(ZelnorDialogTest, VideoRunWritesSixFieldLinesNumberedByFrame) {
    const std::string video = WriteVideo("clip.avi", 4);
    LoadModel(Model("accept_all.model"));
    LoadInput(video);
    Click(IDC_PED_DETECTION);

    const std::vector<std::string> lines = ReadLines(ResultFile());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines, ExpectedVideoLines(Model("accept_all.model"), video));
    for (const std::string& line : lines) EXPECT_EQ(CountFields(line), 6u) << line;
    // The comma belongs to the comparison: with the digit alone, a line of frame 40 would match
    // too.
    EXPECT_EQ(lines.back().substr(0, 2), "4,") << "every frame of the video";
    EXPECT_EQ(dlg.m_pCapture, nullptr) << "released when the video ends";
    EXPECT_EQ(Picture()->paint_count(), 4);
    EXPECT_TRUE(Messages().empty());
}

// The frame number counts frames read, not frames with boxes, so a frame without detections uses
// up its number.
TEST_F(ZelnorDialogTest, FramesWithoutDetectionsLeaveGapsInTheFrameNumbers) {
    const std::string video = Temp("bright_dark.avi");
    {
        // The writer lives in its own block so that its destructor finishes the file before the
        // dialog opens it. Size takes width then height and Mat takes rows then columns, so both
        // describe frames 96 wide and 160 high.
        cv::VideoWriter writer(video, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                               cv::Size(96, 160));
        ASSERT_TRUE(writer.isOpened());
        // Frames 1 and 4 are white, frames 2 and 3 are black, and bright_cell.model is expected to
        // answer to the white ones.
        for (int brightness : {255, 0, 0, 255}) writer.write(cv::Mat(160, 96, CV_8UC3, cv::Scalar::all(brightness)));
    }
    LoadModel(Model("bright_cell.model"));
    LoadInput(video);
    Click(IDC_PED_DETECTION);
    const std::vector<std::string> lines = ReadLines(ResultFile());
    EXPECT_EQ(lines, ExpectedVideoLines(Model("bright_cell.model"), video));
    std::set<std::string> frames;
    // A frame can give several boxes. The set folds their lines into one entry per frame number,
    // taken from the text before the first comma.
    for (const std::string& line : lines) frames.insert(line.substr(0, line.find(',')));
    // Numbering by detections would give 1 and 2 here.
    EXPECT_EQ(frames, (std::set<std::string>{"1", "4"}));
    EXPECT_EQ(Picture()->paint_count(), 4) << "every frame is shown, with or without boxes";
}

TEST_F(ZelnorDialogTest, StopDuringAVideoEndsTheRunAfterTheCurrentFrame) {
    LoadModel(Model("accept_all.model"));
    LoadInput(WriteVideo("long.avi", 30));
    // The timer is set before the run because the click below does not return until the run is
    // over. A zero timer fires as soon as events are handled, and that happens inside the run.
    QTimer::singleShot(0, [this] { Click(IDC_STOP); });  // handled in the first frame's key wait
    Click(IDC_PED_DETECTION);
    const std::vector<std::string> lines = ReadLines(ResultFile());
    ASSERT_FALSE(lines.empty());
    // With the comma, frames 10 to 19 cannot pass as frame 1.
    for (const std::string& line : lines) EXPECT_EQ(line.substr(0, 2), "1,") << line;
    EXPECT_EQ(dlg.m_pCapture, nullptr);
    EXPECT_EQ(Picture()->paint_count(), 1);
}

// Cancel arrives while the run is still on the call stack, so the run has to notice the end of the
// dialog and return by itself after the first of 30 frames.
TEST_F(ZelnorDialogTest, ClosingTheDialogDuringAVideoEndsTheRun) {
    LoadModel(Model("accept_all.model"));
    LoadInput(WriteVideo("long.avi", 30));
    QTimer::singleShot(0, [this] { Click(IDCANCEL); });
    Click(IDC_PED_DETECTION);
    EXPECT_EQ(dlg.m_nModalResult, IDCANCEL);
    EXPECT_EQ(Picture()->paint_count(), 1);
    EXPECT_EQ(dlg.m_pCapture, nullptr);
}

TEST_F(ZelnorDialogTest, ARunStartedDuringAVideoRunTakesOverCleanly) {
    LoadModel(Model("accept_all.model"));
    const std::string video = WriteVideo("clip.avi", 3);
    LoadInput(video);
    // The second press arrives from within the first run, so the dialog has to deal with a start
    // request while a run is active.
    QTimer::singleShot(0, [this] { Click(IDC_PED_DETECTION); });
    Click(IDC_PED_DETECTION);
    // Lines kept from the stopped run would show up as extra lines of the first frame, so equality
    // with one full pass also proves that the file was emptied in between.
    EXPECT_EQ(ReadLines(ResultFile()), ExpectedVideoLines(Model("accept_all.model"), video))
        << "the first run stopped and the second wrote the whole video";
    EXPECT_EQ(dlg.m_pCapture, nullptr);
}

// Pressing "Ped Detection" again and again during a video: each press stops
// the run that is going and starts a new one after it returned, so runs
// never nest however many presses come.
TEST_F(ZelnorDialogTest, ManyPressesDuringAVideoRunNeverNestRuns) {
    LoadModel(Model("accept_all.model"));
    const std::string video = WriteVideo("clip.avi", 5);
    LoadInput(video);
    int presses = 0;
    int deepest = 0;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        // Read before this press is made, so it is the number of runs going when the press
        // arrives. If presses started runs inside runs, it would climb with the presses.
        deepest = std::max(deepest, dlg.m_nActiveRuns);
        // The timer is stopped before the last click, so that no further press can come while that
        // click is handled. The count therefore ends at exactly 300.
        if (++presses == 300) presser.stop();
        Click(IDC_PED_DETECTION);
    });
    // An interval of 0 makes the timer fire whenever the event loop gets a turn, which puts the
    // presses into the running video.
    presser.start(0);
    // This click returns after the presses and the runs they caused, so the results can be checked
    // directly afterwards.
    Click(IDC_PED_DETECTION);
    EXPECT_EQ(presses, 300);
    // 1 and not 0: presses did arrive during a run, and no press found more than one.
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(dlg.m_nActiveRuns, 0);
    EXPECT_EQ(ReadLines(ResultFile()), ExpectedVideoLines(Model("accept_all.model"), video))
        << "the last run went through the whole video";
    EXPECT_EQ(dlg.m_pCapture, nullptr);
}

}  // namespace

namespace {

// A set file: every model detects, each with its scale, tuned by the edits;
// the detector shows the first model. A refused set leaves no set behind,
// and a model file opened afterwards runs alone.
TEST_F(ZelnorDialogTest, ASetFileRunsAllItsModelsWithTheEditsTuning) {
    const std::string image = WriteNoiseImage("noise.png");
    const std::string set_file = Temp("pair.set");
    // The stream is a temporary that closes at the end of the statement, so the whole text is on
    // disk before the dialog reads it.
    std::ofstream(set_file) << "zelnor-model-set\nmodel " << Model("accept_all.model") << "\nscore-scale 2\nmodel "
                            << Model("bright_cell.model") << "\n";
    LoadModel(set_file);
    EXPECT_TRUE(Messages().empty());
    ASSERT_NE(dlg.m_pModelSet, nullptr);
    EXPECT_EQ(dlg.m_pModelSet->members().size(), 2u);
    EXPECT_EQ(dlg.m_pDetector->tree_count, 1) << "the set's first model";
    LoadInput(image);
    // The initial "0" has to go first: appending would give "0-0.5", which is not a number.
    Clear(IDC_THRESHOLD);
    Type(IDC_THRESHOLD, "-0.5");
    script.messages.clear();  // the prompt for the lone "-" on the way
    Click(IDC_PED_DETECTION);

    DetectOptions options;
    options.threshold = -0.5f;
    // Taken from the dialog's detector so that both sides detect with the same thread count.
    options.threads = dlg.m_pDetector->thread_count;
    std::vector<std::string> expected;
    // The set is loaded afresh from its file, so the expected lines owe nothing to the state of
    // the dialog's own set.
    for (const DetectionBox& box : detect(*ModelSet::load(set_file), cv::imread(image), options)) {
        expected.push_back(format_result_line(box));
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ReadLines(ResultFile()), expected);
    // Guards the comparison above: if the first model alone, unscaled, gave the same lines,
    // equality would not show that the set was used.
    EXPECT_NE(expected, ExpectedImageLines(Model("accept_all.model"), image, -0.5f, 0.0f)) << "scores scaled";

    EXPECT_TRUE(Messages().empty()) << (Messages().empty() ? "" : Messages()[0]);
    // A score scale of 0 makes the set file invalid, while the model it names is still good.
    std::ofstream(set_file) << "zelnor-model-set\nmodel " << Model("accept_all.model") << "\nscore-scale 0\n";
    LoadModel(set_file);
    ASSERT_EQ(Messages().size(), 1u);
    // Searching backwards from position 0 can match at the very start or not at all, so this tests
    // the beginning of the message and leaves the wording of the reason open.
    EXPECT_EQ(Messages()[0].rfind("Detector Loading Fail!!\nmodel set \"" + set_file + "\" refused: ", 0), 0u)
        << Messages()[0];
    EXPECT_EQ(dlg.m_pModelSet, nullptr);
    // The refused set also clears the detector, so the model of the set loaded before cannot go on
    // running.
    EXPECT_EQ(dlg.m_pDetector->tree_count, 0);

    LoadModel(Model("accept_all.model"));
    EXPECT_EQ(dlg.m_pModelSet, nullptr);
    Click(IDC_PED_DETECTION);
    // The image and the threshold of -0.5 from the first part still apply. These are the lines
    // that the set's result had to differ from above.
    EXPECT_EQ(ReadLines(ResultFile()), ExpectedImageLines(Model("accept_all.model"), image, -0.5f, 0.0f));
}

}  // namespace
