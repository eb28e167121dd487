// The modal services with their test script, the folder-path calls, the key
// wait, icons, and video capture with its camera seam.
#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>

#include "platform/capture.h"
#include "platform/icons.h"
#include "platform/key_wait.h"
#include "platform/modal_services.h"
#include "platform/resources.h"
#include "platform/win_app.h"
#include "qt_test_support.h"
#include "tests/temp_folder.h"

namespace {

class ScriptedTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureOffscreenApplication();
        script.active = true;
    }
    // Also drops the message-box callback, which may hold references to locals of the finished
    // test.
    void TearDown() override { script = ModalScript{}; }
    ModalScript& script = AfxModalScript();
};

TEST_F(ScriptedTest, MessageBoxesCarryTheApplicationNameAndAreRecorded) {
    CWinApp app("Zelnor");
    std::string seen;
    // The callback runs during AfxMessageBox, which under the script answers IDOK by itself, so
    // the text is in place when the call returns.
    script.on_message_box = [&](const MessageBoxRecord& m) { seen = m.caption + ": " + m.text; };
    EXPECT_EQ(AfxMessageBox("Hello", MB_OK), IDOK);
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].caption, "Zelnor");
    EXPECT_EQ(script.messages[0].type, MB_OK);
    EXPECT_EQ(seen, "Zelnor: Hello");
}

TEST_F(ScriptedTest, AnUnnamedApplicationIsNamedAfterTheExecutable) {
    CWinApp app;
    AfxMessageBox("x");
    // The caption is the name of the test binary, so renaming that binary means changing this
    // string.
    EXPECT_EQ(script.messages.at(0).caption, "platform_services_test");
}

TEST_F(ScriptedTest, FileDialogsTakeQueuedAnswersAndCancelWhenNoneIsLeft) {
    // Answers are used up in order: a path gives IDOK, an explicit nullopt gives Cancel, and the
    // third dialog finds the queue empty.
    script.file_answers = {std::string("/tmp/a.png"), std::nullopt};
    CFileDialog first(TRUE);
    ASSERT_EQ(first.DoModal(), IDOK);
    EXPECT_EQ(first.GetPathName(), "/tmp/a.png");
    CFileDialog second(TRUE);
    EXPECT_EQ(second.DoModal(), IDCANCEL);
    CFileDialog third(TRUE);
    EXPECT_EQ(third.DoModal(), IDCANCEL) << "an empty queue answers Cancel";
}

TEST_F(ScriptedTest, FolderBrowserGivesPathsOnlyForFileSystemFoldersThatFit) {
    // One answer for each browse call below: an ordinary folder, one outside the file system, one
    // with a 300-character path, and a cancel.
    script.folder_answers = {FolderAnswer{"/tmp/out"}, FolderAnswer{"Network", false},
                             FolderAnswer{std::string(300, 'd')}, std::nullopt};
    BROWSEINFOA bi;
    char path[MAX_PATH];

    PIDLIST_ABSOLUTE item = SHBrowseForFolderA(&bi);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(SHGetPathFromIDListA(item, path));
    EXPECT_STREQ(path, "/tmp/out");
    CoTaskMemFree(item);

    item = SHBrowseForFolderA(&bi);
    EXPECT_FALSE(SHGetPathFromIDListA(item, path)) << "not a file-system folder";
    // The buffer still held "/tmp/out" from the first call, so this shows that a failure empties
    // it.
    EXPECT_STREQ(path, "");
    CoTaskMemFree(item);

    item = SHBrowseForFolderA(&bi);
    EXPECT_FALSE(SHGetPathFromIDListA(item, path)) << "300 characters do not fit in MAX_PATH";
    char long_path[LINUX_PATH_MAX];
    // The same item succeeds with a larger buffer, so the limit lies in the plain call's MAX_PATH
    // and not in the item.
    EXPECT_TRUE(SHGetPathFromIDListEx(item, long_path, sizeof long_path, 0));
    EXPECT_EQ(std::string(long_path).size(), 300u);
    CoTaskMemFree(item);

    EXPECT_EQ(SHBrowseForFolderA(&bi), nullptr) << "cancelled";
    // Freeing null is allowed, so a caller may free the result of a cancelled browse without
    // testing it.
    CoTaskMemFree(nullptr);
}

TEST(KeyWait, DispatchesPendingEventsWhileWaiting) {
    EnsureOffscreenApplication();
    bool ran = false;
    // A zero-delay timer fires only when events are dispatched, so the flag shows whether the wait
    // did so. The result -1 means that no key was pressed.
    QTimer::singleShot(0, [&] { ran = true; });
    EXPECT_EQ(WaitKey(1), -1);
    EXPECT_TRUE(ran);
    ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    WaitKey(0);
    EXPECT_TRUE(ran) << "a zero wait still dispatches what is pending";
}

TEST(Icons, LoadFromThePixelArtOfTheResourceModule) {
    EnsureOffscreenApplication();
    // Each letter of the pixel rows is looked up in the colour list: "ab" makes the top row opaque
    // red, then opaque blue. The module is static because its address is registered.
    static const ResourceModule module{{}, {{5, "five"}}, {{9, {"ab", "ba"}, {{'a', 0xFFFF0000u}, {'b', 0xFF0000FFu}}}}};
    AfxSetResourceModule(&module);
    HICON icon = AfxLoadIcon(9);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon, AfxLoadIcon(9)) << "shared";
    EXPECT_EQ(icon->image.size(), QSize(2, 2));
    EXPECT_EQ(icon->image.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(icon->image.pixel(1, 0), 0xFF0000FFu);
    EXPECT_EQ(AfxLoadIcon(10), nullptr);
    std::string text;
    EXPECT_TRUE(AfxLoadString(5, text));
    EXPECT_EQ(text, "five");
    EXPECT_FALSE(AfxLoadString(6, text));
    // The string still held "five", so a failed load must clear it and not leave the old text.
    EXPECT_TRUE(text.empty());
    AfxSetResourceModule(nullptr);
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_folder();
        video = (dir / "three.avi").string();
        // The writer is local to SetUp, so its destructor finishes the file before a test opens
        // it.
        cv::VideoWriter writer(video, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 5,
                               cv::Size(64, 48));
        ASSERT_TRUE(writer.isOpened());
        // The frames are plain grey 0, 80 and 160, so the mean brightness tells which one was
        // read. MJPEG is lossy, which is why the tests compare with a tolerance.
        for (int i = 0; i < 3; ++i) writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(80 * i, 80 * i, 80 * i)));
    }
    void TearDown() override {
        // The opener may capture the fixture, so it is removed before the fixture goes away.
        SetCameraOpener(nullptr);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    std::string video;
};

TEST_F(CaptureTest, AVideoFileCanStandInForTheCamera) {
    SetCameraOpener([this](int index) {
        EXPECT_EQ(index, 0);
        return std::make_unique<cv::VideoCapture>(video);
    });
    std::unique_ptr<Capture> camera = CreateCameraCapture(0);
    ASSERT_NE(camera, nullptr);
    // Reading until an empty frame counts all three, which shows that the end of the source is
    // reported as an empty image.
    int frames = 0;
    while (!QueryFrame(camera.get()).empty()) ++frames;
    EXPECT_EQ(frames, 3);
    // Takes the pointer itself and resets it, so the caller is not left with a released capture.
    ReleaseCapture(camera);
    EXPECT_EQ(camera, nullptr);
}

TEST_F(CaptureTest, NoCameraGivesNoCapture) {
    // Two kinds of failure must look alike to the caller: an opener that returns nothing, and one
    // that returns a capture object which was never opened.
    SetCameraOpener([](int) { return std::unique_ptr<cv::VideoCapture>(); });
    EXPECT_EQ(CreateCameraCapture(0), nullptr);
    SetCameraOpener([](int) { return std::make_unique<cv::VideoCapture>(); });
    EXPECT_EQ(CreateCameraCapture(0), nullptr) << "a source that did not open";
}

TEST_F(CaptureTest, RetrieveReadsTheGrabbedFrameOnceThenFollowsTheSource) {
    std::unique_ptr<Capture> capture = CreateFileCapture(video.c_str());
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(GrabFrame(capture.get()));
    const cv::Mat first = RetrieveFrame(capture.get());
    ASSERT_FALSE(first.empty());
    EXPECT_LT(cv::mean(first)[0], 20) << "frame 0 is dark";
    // Copying a cv::Mat shares its pixels, so this paints first white as well. The next frame must
    // still average about 80, which shows that drawing on a held frame does not leak into later
    // ones.
    cv::Mat drawn = first;
    drawn.setTo(cv::Scalar(255, 255, 255));
    const cv::Mat second = RetrieveFrame(capture.get());  // no grab in between: grabs frame 1
    ASSERT_FALSE(second.empty());
    EXPECT_NEAR(cv::mean(second)[0], 80, 20);
    EXPECT_NE(second.data, first.data) << "a later frame never overwrites one the caller holds";
    // This is frame 2, the last of the three; the next query finds the end, and so does a bare
    // grab.
    EXPECT_FALSE(QueryFrame(capture.get()).empty());
    EXPECT_TRUE(QueryFrame(capture.get()).empty()) << "the video has ended";
    EXPECT_FALSE(GrabFrame(capture.get()));
}

// Failure shows in the result, false, an empty image or null, so callers may pass on a null
// capture without checking it first.
TEST_F(CaptureTest, NullCapturesAndUnopenableFilesGiveNothing) {
    EXPECT_FALSE(GrabFrame(nullptr));
    EXPECT_TRUE(RetrieveFrame(nullptr).empty());
    EXPECT_TRUE(QueryFrame(nullptr).empty());
    EXPECT_EQ(CreateFileCapture(""), nullptr);
    EXPECT_EQ(CreateFileCapture((dir / "missing.avi").string().c_str()), nullptr);
}

}  // namespace
