/*
 * Gives each dialog test a live dialog in a temporary folder and operates it with clicks and keys,
 * as a user would. SetUp makes that folder the working directory before the dialog is created, so
 * the relative result path ends up there, and TearDown undoes this. The loading helpers put an
 * answer into the modal script and then click the button that asks for it. The functions for
 * expected lines run a detector of their own on the same files, which gives the tests something
 * independent to compare with.
 */
#include "zelnor_dialog_fixture.h"

#include <QTest>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "app/resource.h"
#include "detector/model.h"
#include "output/result_file.h"
#include "platform/capture.h"
#include "qt_test_support.h"
#include "tests/temp_folder.h"

using namespace zelnor;

void ZelnorDialogTest::SetUp() {
    EnsureOffscreenApplication();
    script = ModalScript{};
    script.active = true;
    dir = make_temp_folder();
    // Saved before the switch so that TearDown can return to it.
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    ASSERT_TRUE(dlg.Create());
}

// The order matters: the window goes first, since it may still hold a video from the folder, and
// the working directory is left before the folder is removed.
void ZelnorDialogTest::TearDown() {
    dlg.DestroyWindow();
    SetCameraOpener(nullptr);
    script = ModalScript{};
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(dir);
}

void ZelnorDialogTest::Click(int id) {
    QTest::mouseClick(dlg.GetDlgItem(id)->GetSafeWidget(), Qt::LeftButton);
}

// The cast is unchecked, so the id has to be that of an edit control.
QLineEdit* ZelnorDialogTest::Edit(int id) { return static_cast<QLineEdit*>(dlg.GetDlgItem(id)->GetSafeWidget()); }

void ZelnorDialogTest::Type(int id, const char* text) {
    QLineEdit* edit = Edit(id);
    edit->setFocus();
    // Moves the cursor to the end and drops any selection, so text is appended: "7" typed into "0"
    // gives "07".
    edit->end(false);
    // Keys arrive one at a time and the dialog reads the edit after each. Typing "-0.5" into an
    // empty edit therefore passes through a lone "-", which prompts.
    QTest::keyClicks(edit, text);
}

void ZelnorDialogTest::Clear(int id) {
    QLineEdit* edit = Edit(id);
    edit->setFocus();
    edit->selectAll();
    // Deleting the selection is a single change to an empty text, which the dialog answers with
    // its prompt for a number.
    QTest::keyClick(edit, Qt::Key_Backspace);
}

PictureControl* ZelnorDialogTest::Picture() {
    return static_cast<PictureControl*>(dlg.GetDlgItem(IDC_STATIC)->GetSafeWidget());
}

void ZelnorDialogTest::LoadInput(const std::string& path) {
    script.file_answers.push_back(path);
    Click(IDC_LOAD_DATA);
}

void ZelnorDialogTest::LoadModel(const std::string& path) {
    script.file_answers.push_back(path);
    Click(IDC_OPEN_DETECTOR);
}

void ZelnorDialogTest::ChooseFolder(const std::string& folder) {
    script.folder_answers.push_back(FolderAnswer{folder});
    Click(IDC_SAVE_BBS);
}

std::string ZelnorDialogTest::Model(const char* name) const { return std::string(ZELNOR_TEST_DATA) + "/" + name; }

std::string ZelnorDialogTest::WriteNoiseImage(const std::string& name, int width, int height, int seed) {
    cv::Mat image(height, width, CV_8UC3);
    // A fixed seed gives the same picture on each run, so detections can be repeated.
    cv::RNG rng(static_cast<uint64_t>(seed));
    // The upper bound is exclusive, so the bytes range from 0 to 255.
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    const std::string path = Temp(name);
    EXPECT_TRUE(cv::imwrite(path, image));
    return path;
}

std::string ZelnorDialogTest::WriteVideo(const std::string& name, int frames, int width, int height) {
    const std::string path = Temp(name);
    // Motion JPEG loses detail, so frames read back differ from the ones written. Expected lines
    // must come from the file and not from these frames.
    cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                           cv::Size(width, height));
    EXPECT_TRUE(writer.isOpened());
    // Created once outside the loop, so that the frames differ from each other while the clip as a
    // whole stays repeatable.
    cv::RNG rng(3);
    for (int i = 0; i < frames; ++i) {
        cv::Mat frame(height, width, CV_8UC3);
        rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
        writer.write(frame);
    }
    return path;
}

void ZelnorDialogTest::StandInCamera(int frames) {
    const std::string video = WriteVideo("camera.avi", frames);
    // The path is captured by value because the opener is called after this function has returned.
    // Index 0 plays the clip and other indexes find no camera.
    SetCameraOpener([video](int index) { return index == 0 ? std::make_unique<cv::VideoCapture>(video) : nullptr; });
}

void ZelnorDialogTest::NoCamera() {
    SetCameraOpener([](int) { return std::unique_ptr<cv::VideoCapture>(); });
}

std::vector<std::string> ReadLines(const std::string& path) {
    // A file that cannot be opened gives an empty list and no error, so callers that care must ask
    // FileExists.
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

namespace {

// The model is loaded before the tuning because the offset is added to the loaded node values.
void load_tuned(PedestrianDetector& detector, const std::string& model, float threshold, float offset) {
    EXPECT_TRUE(detector.load_model(model.c_str()));
    detector.apply_tuning(threshold, offset);
    detector.level_padding = Model::declared_run_settings(model).padding;  // as the dialog detects
}

}  // namespace

std::vector<std::string> ExpectedImageLines(const std::string& model, const std::string& image, float threshold,
                                            float offset) {
    PedestrianDetector detector;
    load_tuned(detector, model, threshold, offset);
    std::vector<std::string> lines;
    // The colour flag gives three channels whatever the file holds.
    for (const DetectionBox& box : detector.detect(cv::imread(image, cv::IMREAD_COLOR)))
        lines.push_back(format_result_line(box));
    return lines;
}

std::vector<std::string> ExpectedVideoLines(const std::string& model, const std::string& video, float threshold,
                                            float offset) {
    PedestrianDetector detector;
    load_tuned(detector, model, threshold, offset);
    std::vector<std::string> lines;
    cv::VideoCapture capture(video);
    cv::Mat frame;
    // n goes up with each frame read, whether or not it has boxes, and ends up in the result line
    // as the frame number.
    for (int n = 1; capture.read(frame); ++n)
        for (const DetectionBox& box : detector.detect(frame)) lines.push_back(format_result_line(box, n));
    return lines;
}
