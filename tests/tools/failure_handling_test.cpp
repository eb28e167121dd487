// zelnor-detect when things go wrong: an old result is never destroyed or
// left half-written, every failure exits non-zero with its reason, inputs
// that were cut short are named, and Ctrl-C leaves no temporary files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "detect_fixtures.h"
#include "output/result_file.h"
#include "tests/media/crafted_media.h"
#include "program_runner.h"

using namespace zelnor;

namespace {

const std::string kModel = model_fixture("bright_centre.txt");
const std::string kSample = ZELNOR_SOURCE_DIR "/samples/vtest-frame-490.jpg";
const std::string kOldResult = "1,2,3,4,5\n";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class FailureHandling : public ::testing::Test {
protected:
    ProgramRun run(const std::vector<std::string>& args, const RunSetup& setup = {}) {
        return run_program(ZELNOR_DETECT_PROGRAM, args, work.path(), setup);
    }
    std::string old_result() {
        std::ofstream(work / kResultFileName) << kOldResult;
        return work / kResultFileName;
    }
    std::string figure_video(const std::string& name, int frames, cv::Size size = {64, 128}) {
        std::vector<cv::Mat> all;
        for (int i = 0; i < frames; ++i) {
            cv::Mat frame;
            cv::resize(figure_frame(i % 3 == 1 ? -1 : 18), frame, size);
            all.push_back(frame);
        }
        EXPECT_TRUE(write_video(work / name, all));
        return work / name;
    }
    // Copies the first bytes of a file.
    std::string cut_copy(const std::string& from, const std::string& name, size_t bytes) {
        const std::string text = read_text_file(from);
        EXPECT_GT(text.size(), bytes);
        std::ofstream(work / name, std::ios::binary) << text.substr(0, bytes);
        return work / name;
    }
    // The folder holds exactly these names (so no temporary file was left).
    void expect_entries(std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        EXPECT_EQ(folder_entries(work.path()), names);
    }

    TempFolder work;
};

TEST_F(FailureHandling, JsonThatCannotBeWrittenFailsAndKeepsTheOldResult) {
    const std::string result = old_result();
    ASSERT_TRUE(write_image(work / "street.png", figure_frame(18)));
    RunSetup to_full_disk;
    to_full_disk.stdout_path = "/dev/full";
    const ProgramRun run_result = run({"--json", "--model", kModel, "street.png"}, to_full_disk);
    EXPECT_EQ(run_result.exit_code, 1) << run_result.err;
    EXPECT_TRUE(contains(run_result.err, "cannot write the JSON lines to standard output: No space left on device"))
        << run_result.err;
    EXPECT_EQ(read_text_file(result), kOldResult);
    expect_entries({kResultFileName, "street.png"});
}

// A file-size limit stands in for a full disk: writes beyond it fail. The
// limit is half of what the run writes in full (standard error, also a
// file here, stays below it).
TEST_F(FailureHandling, OutputsCutShortByAFullDiskFailAndKeepTheOldFiles) {
    figure_video("clip.avi", 6, {320, 240});
    struct Case {
        const char* reason;
        std::vector<std::string> args;
        std::string written;  // the file that grows past the limit
        const char* message;
    };
    const Case cases[] = {
        {"result lines", {"--model", kModel, "--threshold", "-1000", "clip.avi"}, kResultFileName,
         "cannot write the result file ./QORV_PD.txt: File too large"},
        {"annotated video", {"--annotate", "--model", kModel, "clip.avi"}, "clip.avi.annotated.avi",
         "the annotated video ./clip.avi.annotated.avi could not be written in full"},
    };
    for (const Case& c : cases) {
        const ProgramRun full = run(c.args);
        ASSERT_EQ(full.exit_code, 0) << c.reason << "\n" << full.err;
        const auto full_size = static_cast<long>(std::filesystem::file_size(work / c.written));
        const long limit = full_size / 2;
        ASSERT_GT(limit, 4096) << c.reason;
        if (c.written != kResultFileName) {
            ASSERT_LT(static_cast<long>(std::filesystem::file_size(work / kResultFileName)), limit)
                << "only the annotated video grows past the limit";
        }

        const std::string result = old_result();
        std::ofstream(work / "clip.avi.annotated.avi") << "old annotated video";
        RunSetup limited;
        limited.file_size_limit = limit;
        const ProgramRun r = run(c.args, limited);
        EXPECT_EQ(r.exit_code, 1) << c.reason << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << c.reason << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, "the old results of clip.avi are kept")) << c.reason << "\n" << r.err;
        EXPECT_FALSE(contains(r.err, "warning")) << "the input itself is whole\n" << r.err;
        EXPECT_EQ(read_text_file(result), kOldResult) << c.reason;
        EXPECT_EQ(read_text_file(work / "clip.avi.annotated.avi"), "old annotated video") << c.reason;
        expect_entries({kResultFileName, "clip.avi", "clip.avi.annotated.avi"});
    }
}

TEST_F(FailureHandling, AnOutputAtTheModelFileIsRefused) {
    std::filesystem::copy_file(kModel, work / kResultFileName);
    const std::string model_text = read_text_file(kModel);
    ASSERT_TRUE(write_image(work / "street.png", figure_frame(18)));
    const ProgramRun r = run({"--model", kResultFileName, "street.png"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.err, "an output of street.png would overwrite the model QORV_PD.txt; skipped")) << r.err;
    EXPECT_EQ(read_text_file(work / kResultFileName), model_text);
    expect_entries({kResultFileName, "street.png"});
}

// A frame whose detection needs more memory than the process may have is a
// failed input with the documented message; the next input still runs.
// The 12000 x 9000 frame needs about 1.5 GB; the limit of 1.2 GB leaves the
// small frame ample room.
TEST_F(FailureHandling, AFrameThatRunsOutOfMemoryFailsAndTheNextInputRuns) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit does not combine with the address sanitizer";
#else
    cv::Mat huge;
    cv::resize(cv::imread(kSample), huge, cv::Size(12000, 9000), 0, 0, cv::INTER_NEAREST);
    ASSERT_TRUE(cv::imwrite(work / "huge.jpg", huge));
    huge.release();
    ASSERT_TRUE(write_image(work / "small.png", figure_frame(18)));
    RunSetup setup;
    setup.address_space_limit = 1200L << 20;
    const ProgramRun r = run({"--model", kModel, "--threads", "2", "--quiet", "huge.jpg", "small.png"}, setup);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "huge.jpg: Unable to allocate memory")) << r.err;
    EXPECT_FALSE(file_exists(work / "QORV_PD_huge.jpg.txt"));
    EXPECT_EQ(read_text_file(work / "QORV_PD_small.png.txt"), result_text(library_boxes(kModel, 0, 0, work / "small.png")));
#endif
}

// Under tight memory limits an input either runs or fails with the
// documented message; the process never aborts (the image library's own
// worker threads, which abort when one cannot start, are not used). How much
// address space the threads take varies from run to run, so several limits
// are tried.
TEST_F(FailureHandling, TightMemoryLimitsNeverAbortTheProcess) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit does not combine with the address sanitizer";
#else
    for (const long megabytes : {500L, 600L, 700L, 800L, 900L}) {
        RunSetup setup;
        setup.address_space_limit = megabytes << 20;
        const ProgramRun r = run({"--quiet", "--threads", "4", "--model", kModel, kSample}, setup);
        EXPECT_EQ(r.signal, 0) << megabytes << " MB\n" << r.err;
        EXPECT_TRUE(r.exit_code == 0 || (r.exit_code == 1 && contains(r.err, "Unable to allocate memory")))
            << megabytes << " MB: exit " << r.exit_code << "\n" << r.err;
    }
#endif
}

// A frame whose decoding cannot get its memory (a 12000 x 9000 JPEG under
// address-space limits that leave too little for its pixels) is that
// input's failure with the reason, never an abort; the next input still
// gets its turn.
TEST_F(FailureHandling, AnImageTooLargeToDecodeUnderAMemoryLimitIsAReason) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit does not combine with the address sanitizer";
#else
    cv::Mat huge;
    cv::resize(cv::imread(kSample), huge, cv::Size(12000, 9000), 0, 0, cv::INTER_NEAREST);
    ASSERT_TRUE(cv::imwrite(work / "huge.jpg", huge));
    huge.release();
    ASSERT_TRUE(write_image(work / "small.png", figure_frame(18)));
    for (const long megabytes : {400L, 500L, 600L}) {
        RunSetup setup;
        setup.address_space_limit = megabytes << 20;
        const ProgramRun r = run({"--quiet", "--threads", "2", "--model", kModel, "huge.jpg", "small.png"}, setup);
        EXPECT_EQ(r.signal, 0) << megabytes << " MB\n" << r.err;
        EXPECT_EQ(r.exit_code, 1) << megabytes << " MB\n" << r.err;
        EXPECT_TRUE(contains(r.err, "huge.jpg: Unable to allocate memory")) << megabytes << " MB\n" << r.err;
        EXPECT_FALSE(file_exists(work / "QORV_PD_huge.jpg.txt"));
    }
#endif
}

// An input whose estimate exceeds --max-memory is skipped before anything is
// allocated for it, naming the estimate and the limit; the other inputs run.
TEST_F(FailureHandling, AnInputOverTheMemoryLimitIsSkippedWithBothSizes) {
    cv::Mat large;
    cv::resize(cv::imread(kSample), large, cv::Size(1920, 1440));
    ASSERT_TRUE(cv::imwrite(work / "large.png", large));
    ASSERT_TRUE(write_image(work / "small.png", figure_frame(18)));
    const ProgramRun r = run({"--quiet", "--max-memory", "100M", "--model", kModel, "large.png", "small.png"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "large.png: detection in a 1920x1440 frame needs about ")) << r.err;
    EXPECT_TRUE(contains(r.err, ", more than the memory limit of 100 MiB (--max-memory); skipped")) << r.err;
    EXPECT_FALSE(file_exists(work / "QORV_PD_large.png.txt"));
    EXPECT_EQ(read_text_file(work / "QORV_PD_small.png.txt"), result_text(library_boxes(kModel, 0, 0, work / "small.png")));
    const ProgramRun enlarged = run({"--quiet", "--max-memory", "1M", "--min-height", "10", "--model", kModel, "small.png"});
    EXPECT_EQ(enlarged.exit_code, 1) << enlarged.err;
    EXPECT_TRUE(contains(enlarged.err, "small.png: detection in a 64x128 frame enlarged to 320x640 needs about "))
        << enlarged.err;
}

// The result path taken by a folder: the finished file cannot be put in
// place; the reason is given and the temporary file does not stay behind.
TEST_F(FailureHandling, AResultFileThatCannotBePutInPlaceGivesTheReason) {
    std::filesystem::create_directory(work / kResultFileName);
    ASSERT_TRUE(write_image(work / "street.png", figure_frame(18)));
    const ProgramRun r = run({"--model", kModel, "street.png"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.err, "cannot put the result file in place at ./QORV_PD.txt: Is a directory")) << r.err;
    EXPECT_TRUE(std::filesystem::is_directory(work / kResultFileName));
    expect_entries({kResultFileName, "street.png"});
}

TEST_F(FailureHandling, ACutImageIsNamedAndItsBoxesAreStillWritten) {
    const size_t full = std::filesystem::file_size(kSample);
    std::filesystem::copy_file(kSample, work / "whole.jpg");
    const std::string whole = work / "whole.jpg";
    cv::Mat sample = cv::imread(kSample, cv::IMREAD_COLOR);
    ASSERT_TRUE(cv::imwrite(work / "whole.png", sample));
    const size_t png_size = std::filesystem::file_size(work / "whole.png");
    const char* kJpegCut = "(the JPEG file has no end marker)";
    const struct {
        std::string input;
        const char* cut;  // the warning's reason, null for a whole file
    } cases[] = {
        {whole, nullptr},
        {cut_copy(kSample, "cut.jpg", 45000), kJpegCut},
        {cut_copy(kSample, "no-end-marker.jpg", full - 2), kJpegCut},
        {work / "whole.png", nullptr},
    };
    for (const auto& c : cases) {
        const ProgramRun r = run({"--threshold", "-10", c.input});
        EXPECT_EQ(r.exit_code, c.cut != nullptr ? 1 : 0) << c.input << "\n" << r.err;
        if (c.cut != nullptr) {
            EXPECT_TRUE(contains(r.err, "warning: " + c.input + " is cut short " + c.cut)) << r.err;
        } else {
            EXPECT_FALSE(contains(r.err, "warning")) << r.err;
        }
        EXPECT_FALSE(contains(r.err, "Premature end of JPEG")) << "the decoder's own message is quieted\n" << r.err;
        EXPECT_FALSE(contains(r.err, "libpng")) << "the decoder's own message is quieted\n" << r.err;
        EXPECT_TRUE(contains(r.err, c.input + ": ")) << "summary line\n" << r.err;
        EXPECT_FALSE(read_text_file(work / kResultFileName).empty()) << c.input << ": boxes are written";
    }
    // The image library decodes nothing of these cut PNG files: unreadable,
    // and said why.
    for (const size_t bytes : {png_size * 3 / 4, png_size - 12}) {
        const std::string cut = cut_copy(work / "whole.png", "cut.png", bytes);
        const ProgramRun r = run({cut});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(contains(r.err, "cannot read " + cut + ": the PNG file is cut short and could not be decoded; skipped"))
            << r.err;
        EXPECT_FALSE(contains(r.err, "libpng")) << r.err;
    }
}

// Files the video library would otherwise play (a model's text as a video of
// its text, a concatenation list, a playlist, names read as an image
// sequence or a protocol) are refused by their content; images the decoder
// cannot take (headers claiming 65535 x 65535 or 40000 x 40000 pixels make
// it throw, a PNG without pixel data) are refused with the reason and never
// retried as videos. Every input after them still runs.
TEST_F(FailureHandling, InputsThatAreNotMediaOrThatTheDecoderRefusesAreSkippedWithTheReason) {
    figure_video("clip.avi", 3);
    ASSERT_TRUE(write_image(work / "img1.png", figure_frame(18)));
    ASSERT_TRUE(write_image(work / "street.png", figure_frame(18)));
    std::filesystem::copy_file(kModel, work / "model.txt");
    const std::string not_media = "neither an image nor a video";
    const std::string too_large = "its header claims a size larger than the image library decodes";
    const struct {
        std::string name;
        std::string content;
        std::string reason;
    } cases[] = {
        {"model.txt", "", not_media},
        {"list.ffconcat", "ffconcat version 1.0\nfile 'clip.avi'\nfile 'clip.avi'\n", not_media},
        {"playlist.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nclip.avi\n#EXT-X-ENDLIST\n", not_media},
        {"img%d.png", "text named as an image sequence\n", not_media},
        {"concat:clip.avi|clip.avi", "text named as a protocol\n", not_media},
        {"huge.png", crafted::png_claiming(65535, 65535), too_large},
        {"huge.jpg", crafted::jpeg_claiming(read_text_file(kSample), 40000, 40000), too_large},
        {"empty.png", crafted::kPngSignature + crafted::png_chunk("IEND", ""),
         "the image could not be decoded (IEND: out of place)"},
    };
    std::vector<std::string> args = {"--model", kModel};
    for (const auto& c : cases) {
        if (!c.content.empty()) std::ofstream(work / c.name, std::ios::binary) << c.content;
        args.push_back(c.name);
    }
    args.push_back("street.png");
    const ProgramRun r = run(args);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.signal, 0) << r.err;
    for (const auto& c : cases) {
        EXPECT_TRUE(contains(r.err, "cannot read " + c.name + ": " + c.reason + "; skipped")) << c.name << "\n" << r.err;
        EXPECT_FALSE(file_exists(work / ("QORV_PD_" + c.name + ".txt"))) << c.name;
    }
    EXPECT_EQ(read_text_file(work / "QORV_PD_street.png.txt"), result_text(library_boxes(kModel, 0, 0, work / "street.png")));
}

// Corrupt data the JPEG decoder reads past is a warning with the input's
// name and the decoder's words, as for a cut image: the boxes are written
// and the exit status is 1.
TEST_F(FailureHandling, CorruptImageDataIsAWarningAndTheBoxesAreKept) {
    const std::string corrupt = work / "corrupt.jpg";
    std::ofstream(corrupt, std::ios::binary) << crafted::jpeg_with_corrupt_data(read_text_file(kSample));
    const ProgramRun r = run({"--threshold", "-10", "corrupt.jpg"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(contains(r.err, std::string("warning: corrupt.jpg holds corrupt data (the decoder says: ") +
                                    crafted::kCorruptJpegMessage + "); its boxes come from what could be decoded"))
        << r.err;
    EXPECT_EQ(r.err.find(crafted::kCorruptJpegMessage), r.err.rfind(crafted::kCorruptJpegMessage))
        << "the decoder's own line is kept off standard error\n" << r.err;
    EXPECT_FALSE(read_text_file(work / kResultFileName).empty());
}

TEST_F(FailureHandling, AVideoEndingBeforeItsAnnouncedFramesIsNamed) {
    const std::string clip = figure_video("clip.avi", 40);
    const size_t size = std::filesystem::file_size(clip);
    const std::string cut = cut_copy(clip, "cut.avi", size / 2);
    const ProgramRun whole = run({"--model", kModel, "clip.avi"});
    EXPECT_EQ(whole.exit_code, 0) << whole.err;
    EXPECT_FALSE(contains(whole.err, "warning")) << whole.err;

    const ProgramRun r = run({"--model", kModel, "cut.avi"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "warning: cut.avi ends after frame ")) << r.err;
    EXPECT_TRUE(contains(r.err, " of the 40 frames its container announces")) << r.err;
    const std::string lines = read_text_file(work / kResultFileName);
    EXPECT_FALSE(lines.empty()) << "the boxes of the frames read are written";
    EXPECT_TRUE(contains(lines, "\n3,")) << lines;
}

TEST_F(FailureHandling, ReasonsAreGivenForModelsAndInputsThatCannotBeOpened) {
    ASSERT_TRUE(write_image(work / "street.png", figure_frame(18)));
    const ProgramRun no_model = run({"--model", "missing.txt", "street.png"});
    EXPECT_EQ(no_model.exit_code, 2);
    EXPECT_TRUE(contains(no_model.err, "missing.txt\" refused: it cannot be opened: No such file or directory"))
        << no_model.err;

    const ProgramRun folder_model = run({"--model", ".", "street.png"});
    EXPECT_EQ(folder_model.exit_code, 2);
    EXPECT_TRUE(contains(folder_model.err, "it is a folder, not a regular file")) << folder_model.err;

    if (::geteuid() != 0) {
        std::ofstream(work / "locked.png") << read_text_file(work / "street.png");
        std::filesystem::permissions(work / "locked.png", std::filesystem::perms::none);
        const ProgramRun locked = run({"--model", kModel, "locked.png"});
        EXPECT_EQ(locked.exit_code, 1);
        EXPECT_TRUE(contains(locked.err, "cannot read locked.png: Permission denied; skipped")) << locked.err;
    }
    const ProgramRun missing = run({"--model", kModel, "nothing.png"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(contains(missing.err, "cannot read nothing.png: No such file or directory; skipped")) << missing.err;
}

TEST_F(FailureHandling, PaddingBeyondTheModelsWindowIsAUsageError) {
    ASSERT_TRUE(write_image(work / "street.png", figure_frame(18)));
    const ProgramRun wide = run({"--model", kModel, "--padding", "8,4", "street.png"});
    EXPECT_EQ(wide.exit_code, 2);
    EXPECT_TRUE(contains(wide.err, "--padding 8,4 is more than the model's window takes (at most 7,15 cells)"))
        << wide.err;
    expect_entries({"street.png"});
    const ProgramRun most = run({"--model", kModel, "--padding", "7,15", "street.png"});
    EXPECT_EQ(most.exit_code, 0) << most.err;
}

// Ctrl-C, SIGTERM or SIGHUP (a closed terminal) in the middle of a video,
// an abort, or SIGKILL: the process ends by the signal, the old result file
// is as it was and no temporary file is left, not even after SIGKILL (the
// pending files have no name until they are complete).
TEST_F(FailureHandling, AnInterruptedRunKeepsTheOldResultAndLeavesNoTemporaryFiles) {
    const std::string clip = figure_video("long.avi", 150, {640, 480});
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGABRT, SIGKILL}) {
        const std::string result = old_result();
        std::ofstream(work / "long.avi.annotated.avi") << "old annotated video";
        RunningProgram program(ZELNOR_DETECT_PROGRAM,
                               {"--json", "--annotate", "--annotate-style", "dialog", "--threads", "1", "--threshold",
                                "-1000", "--model", kModel, "long.avi"},
                               work.path());
        // Wait until the run has written boxes of a few frames.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (program.output_so_far().find("\"frame\": 3,") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_NE(program.output_so_far().find("\"frame\": 3,"), std::string::npos) << "the run did not start writing";
        expect_entries({kResultFileName, "long.avi", "long.avi.annotated.avi"});
        program.send(signal_number);
        const ProgramRun r = program.wait();
        EXPECT_EQ(r.signal, signal_number) << r.err;
        EXPECT_EQ(read_text_file(result), kOldResult);
        EXPECT_EQ(read_text_file(work / "long.avi.annotated.avi"), "old annotated video");
        expect_entries({kResultFileName, "long.avi", "long.avi.annotated.avi"});
    }
}

// Result files and annotated copies get the mode of a plainly created file,
// 0666 less the umask, whatever the umask.
TEST_F(FailureHandling, OutputsGetTheModeOfAPlainlyCreatedFile) {
    ASSERT_TRUE(write_image(work / "street.png", figure_frame(18)));
    for (const mode_t mask : {022, 027, 0}) {
        const mode_t earlier = ::umask(mask);
        const ProgramRun r = run({"--annotate", "--model", kModel, "street.png"});
        ::umask(earlier);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        for (const char* name : {kResultFileName, "street.png.annotated.png"}) {
            struct stat info {};
            ASSERT_EQ(::stat((work / name).c_str(), &info), 0) << name;
            EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask) << name << " under umask 0" << std::oct << mask;
        }
    }
}

}  // namespace
