// zelnor-detect end to end: the built program on small images, a tiny video
// and hand-written models, compared with what the library itself returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "detect_fixtures.h"
#include "eval/json_line.h"
#include "output/annotation.h"
#include "output/box_overlay.h"
#include "output/result_file.h"
#include "detector/model_set.h"
#include "program_runner.h"

using namespace zelnor;

namespace {

// Each test runs the detector program as a child process and checks its exit status, its two
// output streams and the files it leaves behind. The fixture supplies a new folder that is also
// the program's working folder: inputs are generated into it, run() starts the program there, and
// the results are read back from it. Expected text comes from library_boxes followed by
// result_text, computed in the test process, so hardly any box values are written down here. The
// tests share one scheme of exit statuses: 0 when all inputs were handled, 1 when an input was
// skipped, 2 when the model, the output folder or the command line was refused.
const std::string kModel = model_fixture("bright_centre.txt");

// getline drops the newline and adds no empty entry after a final one: "a\nb\n" gives two lines
// and an empty text gives none. Counts of lines can therefore be compared directly with counts of
// boxes.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Writes text to path and returns the path.
std::string written(const std::string& path, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file, so a program started next sees the whole text. An existing file is replaced.
    std::ofstream(path) << text;
    return path;
}

// GoogleTest constructs a new fixture object for each test, so tests never see each other's files.
// Cases looped inside one test do share the work folder, and a result file from an earlier case
// stays until something overwrites it.
class ZelnorDetect : public ::testing::Test {
protected:
    // Relative inputs such as "street.png" resolve in the work folder, and results land there too
    // when no --output is given. The exit status is left for the caller to check.
    ProgramRun run(std::vector<std::string> args) {
        return run_program(ZELNOR_DETECT_PROGRAM, args, work.path());
    }

    // Writes the figure image and returns its path.
    std::string image(const std::string& name, int figure_x = 18) {
        // A name may contain a subfolder, which the caller must have created first. Passing -1 for
        // figure_x gives a frame without a figure.
        const std::string path = work / name;
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns one.
        EXPECT_TRUE(write_image(path, figure_frame(figure_x)));
        return path;
    }

    // Four frames; the second has no figure, so it adds no lines.
    std::string video(const std::string& name) {
        // The three figures stand at different positions, 18, 26 and 10, so the frames that have
        // boxes are not copies of one another.
        const std::string path = work / name;
        EXPECT_TRUE(write_video(path, {figure_frame(18), figure_frame(-1), figure_frame(26),
                                       figure_frame(10)}));
        return path;
    }

    // Holds the inputs and, by default, the outputs; it is removed with its contents when the
    // fixture object is destroyed.
    TempFolder work;
};

TEST_F(ZelnorDetect, StillImageWritesTheLibrarysFiveFieldLinesInScoreOrder) {
    const std::string input = image("street.png");
    // The two zeros are the threshold and the offset. The library gives one entry per frame, so a
    // still image gives exactly one.
    const std::vector<ExpectedBoxes> expected = library_boxes(kModel, 0, 0, input);
    ASSERT_EQ(expected.size(), 1u);
    ASSERT_GE(expected[0].boxes.size(), 2u) << "fixture: the figure must give several boxes";
    // Equal neighbouring scores are allowed; only a rise from one box to the next fails. The check
    // needs at least two boxes to compare anything, hence the assertion before it.
    for (size_t i = 1; i < expected[0].boxes.size(); ++i) {
        ASSERT_GE(expected[0].boxes[i - 1].score, expected[0].boxes[i].score);
    }

    // The input is given by its bare name, and the summary line must repeat it that way. Without
    // --output the result path is shown with "./" in front.
    const ProgramRun result = run({"--model", kModel, "street.png"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read_text_file(work / kResultFileName), result_text(expected));
    EXPECT_EQ(result.err, "street.png: " + std::to_string(expected[0].boxes.size()) + " people -> ./QORV_PD.txt\n")
        << "only the summary line when standard error is no terminal";
    EXPECT_EQ(result.out, "detector has been loaded successfully!\n");

    // This run writes the same result file again; only its exit status and its silence on standard
    // error matter here.
    const ProgramRun quiet = run({"--quiet", "--model", kModel, "street.png"});
    EXPECT_EQ(quiet.exit_code, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "") << "--quiet: no summary line";
}

TEST_F(ZelnorDetect, VideoWritesSixFieldLinesWithOneBasedFrameNumbers) {
    const std::string input = video("clip.avi");
    // Frames without boxes still have an entry, so the size is 4 although only three frames hold a
    // figure.
    const std::vector<ExpectedBoxes> expected = library_boxes(kModel, 0, 0, input);
    ASSERT_EQ(expected.size(), 4u);
    ASSERT_FALSE(expected[0].boxes.empty());
    ASSERT_TRUE(expected[1].boxes.empty()) << "fixture: frame 2 has no figure";
    ASSERT_FALSE(expected[2].boxes.empty());

    const ProgramRun result = run({"--model", kModel, "--output", work.path(), input});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string text = read_text_file(work / kResultFileName);
    EXPECT_EQ(text, result_text(expected));
    // Comparing the comma as well keeps a first line of frame 10 or 12 from passing as frame 1.
    EXPECT_EQ(text.compare(0, 2, "1,"), 0) << "the first frame is frame 1";
    // The newline ties the match to the start of a line, so a coordinate of 2 within a line does
    // not count. The first line has no newline before it, but the check above has already shown it
    // to be frame 1.
    EXPECT_EQ(text.find("\n2,"), std::string::npos) << "a frame without boxes leaves a gap";
    // The summary counts every frame read, including the empty one, but only the boxes found, so
    // the box total is summed over the entries.
    size_t boxes = 0;
    for (const ExpectedBoxes& frame : expected) boxes += frame.boxes.size();
    EXPECT_EQ(result.err, input + ": 4 frames, " + std::to_string(boxes) + " boxes -> " + (work / kResultFileName) + "\n");
}

TEST_F(ZelnorDetect, ProgressOnATerminalUnlessQuiet) {
    const std::string input = video("clip.avi");
    // Standard error must be a pseudo-terminal here, because with a plain capture the program
    // writes only its summary line, as the still image test shows.
    const ProgramRun shown =
        run_program_on_terminal(ZELNOR_DETECT_PROGRAM, {"--model", kModel, input}, work.path());
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    // The carriage return moves the cursor back to the start of the line, so each progress text is
    // drawn over the one before. One frame of four is 25%.
    EXPECT_NE(shown.err.find("\rframe 1 of 4 (25%), "), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find(" left"), std::string::npos) << "an estimate of the time left\n" << shown.err;
    EXPECT_NE(shown.err.find("\rframe 4 of 4 (100%), "), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find(" fps"), std::string::npos) << shown.err;

    // The frames the run reads, not those the video has.
    const ProgramRun limited =
        run_program_on_terminal(ZELNOR_DETECT_PROGRAM, {"--max-frames", "2", "--model", kModel, input}, work.path());
    EXPECT_EQ(limited.exit_code, 0) << limited.err;
    EXPECT_NE(limited.err.find("\rframe 2 of 2 (100%), "), std::string::npos) << limited.err;
    EXPECT_EQ(limited.err.find(" of 4"), std::string::npos) << limited.err;

    const ProgramRun quiet = run_program_on_terminal(
        ZELNOR_DETECT_PROGRAM, {"--quiet", "--model", kModel, input}, work.path());
    EXPECT_EQ(quiet.exit_code, 0) << quiet.err;
    // The word would also match the "4 frames" of the summary line, so this one search shows that
    // both the progress and the summary are gone.
    EXPECT_EQ(quiet.err.find("frame"), std::string::npos) << quiet.err;
    // The limited run left a file covering two frames at most. Matching all four shows that the
    // quiet run still detects and replaces that file.
    EXPECT_EQ(read_text_file(work / kResultFileName), result_text(library_boxes(kModel, 0, 0, input)));
}

// One set of extra options with the threshold and offset the library must be given to reach the
// same boxes. changes_default_result records whether the output has to differ from a run without
// options.
struct TuningCase {
    const char* reason;
    std::vector<std::string> args;
    float threshold;
    float offset;
    bool changes_default_result;
};

TEST_F(ZelnorDetect, TuningAndThreadCountGiveTheLibrarysResults) {
    const TuningCase cases[] = {
        {"defaults are threshold 0 and offset 0", {}, 0.0f, 0.0f, false},
        {"threshold between the two leaf sums keeps only the best boxes", {"--threshold", "1.4"},
         1.4f, 0.0f, true},
        {"negative offset given as the next argument", {"--offset", "-0.3"}, 0.0f, -0.3f, true},
        {"values after '=' and a threshold below zero", {"--threshold=-2", "--offset=-0.5"}, -2.0f,
         -0.5f, true},
        {"one thread gives the same boxes", {"--threads", "1"}, 0.0f, 0.0f, false},
        {"three threads give the same boxes", {"--threads=3"}, 0.0f, 0.0f, false},
    };
    const std::string input = image("street.png");
    // Kept as the reference for deciding whether a case changed anything.
    const std::string default_text = result_text(library_boxes(kModel, 0, 0, input));
    for (const TuningCase& c : cases) {
        std::vector<std::string> args = {"--model", kModel};
        // The case's options go between the model and the input, so a negative value such as -0.3
        // is followed by a further argument and must still be read as the value of --offset.
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(input);
        const ProgramRun result = run(args);
        EXPECT_EQ(result.exit_code, 0) << c.reason << "\n" << result.err;
        const std::string expected =
            result_text(library_boxes(kModel, c.threshold, c.offset, input));
        const std::string text = read_text_file(work / kResultFileName);
        EXPECT_EQ(text, expected) << c.reason;
        // Agreement with the library alone would also hold if a value had no effect on this image.
        // So the threshold 1.4 must change the text, while one or three threads must not.
        EXPECT_EQ(text != default_text, c.changes_default_result) << c.reason;
    }
}

TEST_F(ZelnorDetect, SeveralInputsWriteOneResultFilePerInputNamedAfterIt) {
    // Three inputs named street.png in different folders: the later ones get
    // _2 and _3; each file holds only its own input's lines.
    for (const char* folder : {"a", "b", "c"}) std::filesystem::create_directory(work / folder);
    // This order is what hands out the suffixes, and result_names below follows it index by index.
    // The clip stands between the images to show that only inputs sharing a name are numbered: a/
    // keeps the plain name, b/ gets _2 and c/ gets _3.
    const std::vector<std::string> inputs = {image("a/street.png", 18), video("clip.avi"),
                                             image("b/street.png", -1), image("c/street.png", 30)};
    const std::vector<std::string> result_names = {"QORV_PD_street.png.txt", "QORV_PD_clip.avi.txt",
                                                   "QORV_PD_street.png_2.txt",
                                                   "QORV_PD_street.png_3.txt"};
    // A separate folder keeps the inputs out of the listing, so it can be compared with the exact
    // set of result files.
    TempFolder out;
    std::vector<std::string> args = {"--model", kModel, "--output", out.path()};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const ProgramRun result = run(args);
    EXPECT_EQ(result.exit_code, 0) << result.err;

    // folder_entries returns sorted names, whereas result_names must stay in input order for the
    // loop below; hence the sorted copy.
    std::vector<std::string> sorted_names = result_names;
    std::sort(sorted_names.begin(), sorted_names.end());
    EXPECT_EQ(folder_entries(out.path()), sorted_names) << "no QORV_PD.txt with several inputs";
    for (size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(read_text_file(out / result_names[i]),
                  result_text(library_boxes(kModel, 0, 0, inputs[i])))
            << result_names[i];
    }
    // The listing above has shown that this file exists, so an input without boxes still gets a
    // result file, with nothing in it.
    EXPECT_EQ(read_text_file(out / "QORV_PD_street.png_2.txt"), "") << "b/street.png is empty";
    // The figures stand at 18 and 30, so equal texts would mean that one image's boxes had gone
    // into both files.
    EXPECT_NE(read_text_file(out / "QORV_PD_street.png.txt"),
              read_text_file(out / "QORV_PD_street.png_3.txt"));
}

// One --json line, checked against the fixed layout and parsed.
struct JsonDetection {
    std::string input;
    std::string kind;
    // Stays 0 for a still image and counts from 1 for a video.
    int frame = 0;
    DetectionBox box;
};

// Failures are recorded without stopping, so a malformed line still returns a value. A field that
// is missing is read as a default JsonValue and then shows up again as a mismatch in the caller.
JsonDetection parse_json_detection(const std::string& line) {
    std::map<std::string, JsonValue> fields;
    std::string error;
    EXPECT_TRUE(parse_flat_json_object(line, fields, error)) << error << ": " << line;
    // The eight are input, kind, frame, left, top, width, height and score. The count has to be
    // checked before the reads below, since operator[] on a map inserts any key it does not find.
    EXPECT_EQ(fields.size(), 8u) << line;
    JsonDetection d;
    d.input = fields["input"].text;
    d.kind = fields["kind"].text;
    d.frame = static_cast<int>(fields["frame"].number);
    d.box = {static_cast<int32_t>(fields["left"].number), static_cast<int32_t>(fields["top"].number),
             static_cast<int32_t>(fields["width"].number),
             static_cast<int32_t>(fields["height"].number), fields["score"].number};
    return d;
}

TEST_F(ZelnorDetect, JsonLinesCarryTheSameBoxesAndScoresThatReadBackExactly) {
    // The image's name needs escaping in JSON.
    const std::string odd_image = image("odd \"name\"\\1.png");
    const std::string clip = video("clip.avi");
    // In this mode standard output carries nothing but JSON lines, which is why the loader's
    // message has to appear on the other stream.
    const ProgramRun result = run({"--json", "--model", kModel, odd_image, clip});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("detector has been loaded successfully!"), std::string::npos)
        << "the loader's message moves to standard error";

    // Every stdout line is a detection, in input order and score order.
    std::vector<JsonDetection> expected;
    // Flattens the library's results into one list in the order the lines must be printed: by
    // input, then by frame, then by box.
    for (const std::string& input : {odd_image, clip}) {
        for (const ExpectedBoxes& frame : library_boxes(kModel, 0, 0, input)) {
            for (const DetectionBox& box : frame.boxes) {
                // A negative frame number marks a still image, which the JSON reports as kind
                // "image" with frame 0. Video frames keep their number.
                expected.push_back({input, frame.frame_number < 0 ? "image" : "video",
                                    frame.frame_number < 0 ? 0 : frame.frame_number, box});
            }
        }
    }
    const std::vector<std::string> lines = split_lines(result.out);
    // Must stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(lines.size(), expected.size()) << result.out;
    // The quotes and the backslash are escaped only in the JSON; in the file name they stand
    // unchanged.
    const std::vector<std::string> image_lines =
        split_lines(read_text_file(work / "QORV_PD_odd \"name\"\\1.png.txt"));
    const std::vector<std::string> video_lines = split_lines(read_text_file(work / "QORV_PD_clip.avi.txt"));
    ASSERT_EQ(image_lines.size() + video_lines.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const JsonDetection got = parse_json_detection(lines[i]);
        const JsonDetection& want = expected[i];
        EXPECT_EQ(got.input, want.input) << lines[i];
        EXPECT_EQ(got.kind, want.kind) << lines[i];
        EXPECT_EQ(got.frame, want.frame) << lines[i];
        EXPECT_EQ(got.box.left, want.box.left) << lines[i];
        EXPECT_EQ(got.box.top, want.box.top) << lines[i];
        EXPECT_EQ(got.box.width, want.box.width) << lines[i];
        EXPECT_EQ(got.box.height, want.box.height) << lines[i];
        // Compared without a tolerance, so the score must be printed with enough digits to parse
        // back to the same value.
        EXPECT_EQ(got.box.score, want.box.score) << "bit-exact score: " << lines[i];
        const bool is_image = i < image_lines.size();
        const std::string& file_line =
            is_image ? image_lines[i] : video_lines[i - image_lines.size()];
        // Formatting the parsed box again must reproduce the line in the text file, which ties the
        // two outputs together. Frame -1 selects the form without a frame number.
        EXPECT_EQ(format_result_line(got.box, is_image ? -1 : got.frame), file_line);
    }
}

// Tells whether at least one pixel lies within tolerance of the colour in every channel. Channels
// are in OpenCV's blue, green, red order, and the frame must have three 8-bit channels. Yellow {0,
// 255, 255} with tolerance 60 accepts blue up to 60 and green and red from 195.
bool has_pixel(const cv::Mat& frame, const cv::Vec3b& colour, int tolerance) {
    for (int y = 0; y < frame.rows; ++y) {
        for (int x = 0; x < frame.cols; ++x) {
            const cv::Vec3b p = frame.at<cv::Vec3b>(y, x);
            if (std::abs(p[0] - colour[0]) <= tolerance && std::abs(p[1] - colour[1]) <= tolerance &&
                std::abs(p[2] - colour[2]) <= tolerance) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(ZelnorDetect, AnnotateWritesDrawnCopiesNextToTheResultFile) {
    const std::string still = image("street.png");
    const std::string clip = video("clip.avi");
    const std::vector<ExpectedBoxes> expected = library_boxes(kModel, 0, 0, still);
    ASSERT_EQ(expected.size(), 1u);
    // Readable by default; the desktop dialog's drawing one option away.
    const struct {
        std::vector<std::string> style_option;
        AnnotationStyle style;
    } cases[] = {{{}, AnnotationStyle::readable}, {{"--annotate-style", "dialog"}, AnnotationStyle::dialog}};
    for (const auto& c : cases) {
        const bool dialog = c.style == AnnotationStyle::dialog;
        // Made anew for each style, so the listing below cannot include files from the other
        // style's run.
        TempFolder out;
        std::vector<std::string> args = {"--annotate", "--model", kModel, "--output", out.path(), still, clip};
        // The style goes in front of the other options; for the readable style nothing is
        // inserted, which tests the default.
        args.insert(args.begin(), c.style_option.begin(), c.style_option.end());
        const ProgramRun result = run(args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(folder_entries(out.path()),
                  (std::vector<std::string>{"QORV_PD_clip.avi.txt", "QORV_PD_street.png.txt",
                                            "clip.avi.annotated.avi", "street.png.annotated.png"}));

        // The still image: exactly the input with the boxes drawn in the
        // style (PNG is lossless); the dialog's style box by box as it draws.
        cv::Mat drawn = cv::imread(still, cv::IMREAD_COLOR);
        if (dialog) {
            for (const DetectionBox& box : expected[0].boxes) draw_box_overlay(drawn, box);
        } else {
            draw_annotation(drawn, expected[0].boxes, AnnotationStyle::readable);
        }
        const cv::Mat annotated = cv::imread(out / "street.png.annotated.png", cv::IMREAD_COLOR);
        // OpenCV throws when matrices of different sizes are compared, so the test has to stop
        // here first.
        ASSERT_EQ(annotated.size(), drawn.size());
        // The comparison gives 255 for each channel that differs. countNonZero takes a single
        // channel only, so reshape(1) lays the three channels side by side; a count of 0 means
        // that every byte agrees.
        EXPECT_EQ(cv::countNonZero(cv::Mat(annotated != drawn).reshape(1)), 0) << dialog;

        // The video: every frame, same size; MJPG is lossy, so look for the
        // label and time on the empty frame 2 (red text, or white on a black
        // tag) and yellow boxes on frame 1.
        cv::VideoCapture video(out / "clip.avi.annotated.avi");
        ASSERT_TRUE(video.isOpened());
        std::vector<cv::Mat> frames;
        // The same Mat is passed to every read and may have its buffer reused, so without clone()
        // the stored frames could all show the last picture.
        for (cv::Mat frame; video.read(frame);) frames.push_back(frame.clone());
        ASSERT_EQ(frames.size(), 4u);
        EXPECT_EQ(frames[0].size(), cv::Size(64, 128));
        EXPECT_TRUE(has_pixel(frames[0], {0, 255, 255}, 60)) << "boxes on frame 1";
        EXPECT_FALSE(has_pixel(frames[1], {0, 255, 255}, 60)) << "no boxes on frame 2";
        if (dialog) {
            // The region must lie inside the 64x128 frame or OpenCV throws; 8 + 56 reaches the
            // right edge exactly.
            EXPECT_TRUE(has_pixel(frames[1](cv::Rect(8, 4, 56, 40)), {0, 0, 255}, 80))
                << "frame label and time on frame 2";
        } else {
            const cv::Mat corner = frames[1](cv::Rect(0, 0, 40, 10));
            // Element 0 of the mean is the blue channel. White letters raise it, so the limit
            // leaves room for them on a tag that is otherwise dark.
            EXPECT_LT(cv::mean(corner)[0], 90.0) << "a dark tag behind the frame label";
            EXPECT_TRUE(has_pixel(corner, {255, 255, 255}, 80)) << "the label's white text";
        }
    }
}

// The model path is used twice: as the argument and as the name the error message must contain.
struct ModelFailureCase {
    const char* reason;
    std::string model;
};

TEST_F(ZelnorDetect, AnOutputThatWouldOverwriteAnInputSkipsThatInput) {
    const std::string still = image("street.png");
    // This is the very name the annotated copy of street.png would get, so the first input's
    // output collides with the second input.
    const std::string victim = image("street.png.annotated.png");
    const std::string before = read_text_file(work / victim);
    const ProgramRun result = run({"--annotate", "--model", kModel, still, victim});
    // One skipped input is enough for status 1, even though the other one was processed.
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("an output of " + still + " would overwrite the input " + victim + "; skipped"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(read_text_file(work / victim), before) << "the input is left as it was";
    // Only the annotated copy collides, yet the input's text result must not be written either:
    // the skip covers all its outputs.
    EXPECT_FALSE(file_exists(work / "QORV_PD_street.png.txt")) << "the skipped input writes nothing";
    EXPECT_TRUE(file_exists(work / "QORV_PD_street.png.annotated.png.txt")) << "the other input still runs";
}

TEST_F(ZelnorDetect, RefusedModelExitsWithTwoAndTouchesNoResultFile) {
    // Three model files and two sets. For a set, the error has to name the set file passed to
    // --model, even where the trouble lies in a model listed inside it, as with nowhere.txt.
    const ModelFailureCase cases[] = {
        {"model file does not exist", work / "missing-model.txt"},
        {"model file ends early", model_fixture("truncated_model.txt")},
        {"model with zero trees", model_fixture("no_trees_model.txt")},
        {"set with a score scale of 0", written(work / "zero-scale.set", "zelnor-model-set\nmodel " + kModel +
                                                                         "\nscore-scale 0\n")},
        {"set naming a missing model", written(work / "missing.set", "zelnor-model-set\nmodel nowhere.txt\n")},
    };
    const std::string input = image("street.png");
    const std::string earlier = "1,2,3,4,5\n";
    for (const ModelFailureCase& c : cases) {
        // Written again before each case. A program that opened its result file before loading the
        // model would empty this line, and the comparison below would fail.
        std::ofstream(work / kResultFileName) << earlier;
        const ProgramRun result = run({"--model", c.model, "--annotate", input});
        EXPECT_EQ(result.exit_code, 2) << c.reason;
        EXPECT_NE(result.err.find("cannot use the model " + c.model), std::string::npos)
            << c.reason << "\n" << result.err;
        EXPECT_EQ(read_text_file(work / kResultFileName), earlier) << c.reason;
        EXPECT_FALSE(file_exists(work / "street.png.annotated.png")) << c.reason;
    }
}

// A set of the fixture model twice, the first's scores doubled, the
// second's halved: the tool writes the library's set boxes; --plain writes
// the first model's own boxes alone, unscaled and unpadded.
TEST_F(ZelnorDetect, ASetFileDetectsWithAllItsModelsAndPlainWithTheFirst) {
    const std::string input = image("street.png");
    // Each score-scale line applies to the model line before it, so the same trees count once at 2
    // and once at 0.5.
    const std::string set = written(work / "pair.set", "zelnor-model-set\nmodel " + kModel + "\nscore-scale 2\nmodel " +
                                                           kModel + "\nscore-scale 0.5\n");
    const cv::Mat frame = cv::imread(input, cv::IMREAD_COLOR);
    const std::vector<DetectionBox> boxes = detect(*ModelSet::load(set), frame);
    // Without a box both texts would be empty and the comparison would prove nothing.
    ASSERT_FALSE(boxes.empty());
    std::string expected;
    for (const DetectionBox& box : boxes) expected += format_result_line(box, -1) + "\n";
    const ProgramRun result = run({"--model", set, "street.png"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read_text_file(work / kResultFileName), expected);

    // Both folders must exist beforehand, because the program refuses an output folder that does
    // not. Separate folders are needed since a single input always writes the same file name.
    std::filesystem::create_directories(work / "alone");
    std::filesystem::create_directories(work / "plain");
    // The reference for --plain: the set's first model given directly, with padding turned off
    // explicitly.
    const ProgramRun alone = run({"--model", kModel, "--padding", "0", "--output", "alone", "street.png"});
    const ProgramRun plain = run({"--model", set, "--plain", "--output", "plain", "street.png"});
    EXPECT_EQ(alone.exit_code, 0) << alone.err;
    EXPECT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_EQ(read_text_file(work / "plain/QORV_PD.txt"), read_text_file(work / "alone/QORV_PD.txt"));

    // Options that contradict --plain must be refused with a message, not silently ignored. No
    // --model is passed, so the refusal has to come without one.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } refused[] = {
        {{"--plain", "--padding", "1", "street.png"}, "--plain runs without padding"},
        {{"--plain", "--refine", "street.png"}, "--plain runs without refinement"},
    };
    for (const auto& c : refused) {
        const ProgramRun usage = run(c.args);
        EXPECT_EQ(usage.exit_code, 2);
        EXPECT_NE(usage.err.find(c.message), std::string::npos) << usage.err;
    }
}

TEST_F(ZelnorDetect, UnwritableOutputFolderExitsWithTwoBeforeAnyDetection) {
    std::ofstream(work / "plain-file") << "not a folder\n";
    // The first problem is the system's text for a missing path; the second covers a path that
    // exists but cannot hold files.
    const struct {
        const char* reason;
        std::string folder;
        const char* problem;
    } cases[] = {
        {"folder does not exist", work / "no-such-folder", "No such file or directory"},
        {"path is a file", work / "plain-file", "not a folder"},
    };
    const std::string input = image("street.png");
    for (const auto& c : cases) {
        const ProgramRun result = run({"--model", kModel, "--output", c.folder, input});
        EXPECT_EQ(result.exit_code, 2) << c.reason;
        EXPECT_NE(result.err.find("cannot write into the output folder " + c.folder + ": " + c.problem),
                  std::string::npos)
            << c.reason << "\n" << result.err;
    }
    // Only the two files the test wrote may remain: no result file in the working folder as a
    // fallback, and no folder created for the missing path.
    EXPECT_EQ(folder_entries(work.path()), (std::vector<std::string>{"plain-file", "street.png"}));
}

TEST_F(ZelnorDetect, UnreadableInputIsNamedSkippedAndTheOthersKeepTheirResults) {
    const std::string first = image("first.png");
    // The .png ending must not be enough: the content decides whether the input can be read.
    std::ofstream(work / "notes.png") << "this is text, not an image\n";
    const std::string clip = video("clip.avi");
    std::filesystem::create_directory(work / "folder.avi");
    // The three unreadable inputs stand between the good ones, so the clip gets its result only if
    // the program carries on after each failure.
    const ProgramRun result =
        run({"--model", kModel, first, "missing.png", "notes.png", "folder.avi", clip});
    // Any skipped input gives 1, although two inputs succeeded.
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("cannot read folder.avi: is a folder; skipped"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("cannot read missing.png: No such file or directory; skipped"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("cannot read notes.png: neither an image nor a video; skipped"), std::string::npos)
        << result.err;
    // Names follow the number of inputs given, not the number that could be read.
    EXPECT_EQ(read_text_file(work / "QORV_PD_first.png.txt"),
              result_text(library_boxes(kModel, 0, 0, first)));
    EXPECT_EQ(read_text_file(work / "QORV_PD_clip.avi.txt"),
              result_text(library_boxes(kModel, 0, 0, clip)));
    EXPECT_FALSE(file_exists(work / "QORV_PD_missing.png.txt")) << "no file for an unread input";
    EXPECT_FALSE(file_exists(work / "QORV_PD_notes.png.txt"));
}

TEST_F(ZelnorDetect, SingleUnreadableInputExitsWithOneAndLeavesTheOldResult) {
    // With a single input this is the file the program would write, so it would be lost if it were
    // opened before the input was read.
    std::ofstream(work / kResultFileName) << "7,1,2,3,4,5\n";
    const ProgramRun result = run({"--model", kModel, "missing.avi"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("missing.avi"), std::string::npos);
    EXPECT_EQ(read_text_file(work / kResultFileName), "7,1,2,3,4,5\n");
}

TEST_F(ZelnorDetect, UsageErrorsPrintTheUsageAndExitWithTwo) {
    const struct {
        const char* reason;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"no input", {"--model", "m.txt"}, "no input given"},
        {"unknown option", {"--colour", "x.png"}, "unknown option --colour"},
        {"option without its value", {"x.png", "--threshold"}, "--threshold needs a value"},
        {"threshold that is not a number", {"--threshold", "abc", "x.png"}, "--threshold needs a finite single-precision number"},
        {"zero threads", {"--threads", "0", "x.png"}, "--threads needs a whole number"},
    };
    for (const auto& c : cases) {
        const ProgramRun result = run(c.args);
        EXPECT_EQ(result.exit_code, 2) << c.reason;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.reason << "\n" << result.err;
        // The usage goes to standard error here, and standard output stays empty for anything
        // reading results from it.
        EXPECT_NE(result.err.find("Usage: zelnor-detect"), std::string::npos) << c.reason;
        EXPECT_EQ(result.out, "") << c.reason;
    }
    EXPECT_EQ(folder_entries(work.path()), std::vector<std::string>{});
}

TEST_F(ZelnorDetect, HelpPrintsTheUsageOnStandardOutput) {
    const ProgramRun result = run({"--help"});
    EXPECT_EQ(result.exit_code, 0);
    // Searching backwards from position 0 can match only at position 0, so this tests that the
    // output starts with the usage.
    EXPECT_EQ(result.out.rfind("Usage: zelnor-detect", 0), 0u) << result.out;
    EXPECT_EQ(result.err, "");
}

// The outcome depends on whether the source tree holds the default model set, so the test looks
// for that file and accepts the matching result. With the set present it checks only that a result
// file appears, since the boxes depend on that model.
TEST_F(ZelnorDetect, WithoutModelUsesTheDefaultOrSaysHowToPassOne) {
    const std::string input = image("street.png");
    const ProgramRun result = run({input});
    const std::string source_model = ZELNOR_SOURCE_DIR "/models/pedestrian-set.txt";
    if (file_exists(source_model)) {
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_TRUE(file_exists(work / kResultFileName));
    } else {
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.err.find("pass a model file with --model FILE"), std::string::npos)
            << result.err;
        EXPECT_FALSE(file_exists(work / kResultFileName));
    }
}

}  // namespace
