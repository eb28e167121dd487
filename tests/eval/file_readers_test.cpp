// The ground-truth, frame-list and detection readers: each layout on small
// files, sources resolved against the right folder, and clear errors that
// name the file and line of bad input.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eval/detection_file.h"
#include "eval/ground_truth_file.h"
#include "eval/source_path.h"
#include "tests/eval/temp_folder.h"

using namespace zelnor;

namespace {

// Writes small files or opens stored ones, runs the ground-truth, frame-range and detection
// readers on them, and checks the parsed frames or the error text. Parsed boxes are looked up by a
// key of resolved source and frame number, so a lookup also tests which folder the source was
// resolved against and whether frame numbers were shifted to start at zero. Good detection files
// go through read_ok, while much of the bad input sits in two case tables whose expected messages
// mostly begin with the line number.
const std::string kData = ZELNOR_TEST_DATA;

TEST(GroundTruthFile, ReadsBoxesWithSourcesRelativeToItsFolder) {
    GroundTruthFrames truth;
    std::string error;
    ASSERT_TRUE(read_ground_truth(kData + "/truth.csv", truth, error)) << error;
    const std::string clip = resolve_source(kData, "clip.avi");
    // Fatal checks on the sizes come before the lookups and indexing below, which would otherwise
    // run on boxes that are not there.
    ASSERT_EQ(truth.size(), 3u);
    const std::vector<GroundTruthBox>& frame1 = truth.at({clip, 1});
    ASSERT_EQ(frame1.size(), 2u);
    EXPECT_FALSE(frame1[0].ignore);
    EXPECT_TRUE(frame1[1].ignore);
    EXPECT_DOUBLE_EQ(frame1[1].box.left, 500.0);
    EXPECT_DOUBLE_EQ(frame1[1].box.height, 150.0);
    EXPECT_EQ(truth.at({resolve_source(kData, "still.png"), 0}).size(), 1u);
    EXPECT_EQ(frames_with_boxes(truth).size(), 3u);
}

TEST(GroundTruthFile, FrameRangesAreInclusiveAndIncludeEmptyFrames) {
    std::vector<FrameRange> ranges;
    std::string error;
    ASSERT_TRUE(read_frame_ranges(kData + "/frames.csv", ranges, error)) << error;
    const std::set<FrameKey> frames = frames_in_ranges(ranges);
    EXPECT_EQ(frames.size(), 4u);
    // Frame 2 is in the set and frame 3 is not, so the last frame of a range belongs to it and
    // nothing after it does.
    EXPECT_EQ(frames.count({resolve_source(kData, "clip.avi"), 2}), 1u);
    EXPECT_EQ(frames.count({resolve_source(kData, "clip.avi"), 3}), 0u);
}

TEST(GroundTruthFile, WindowsStyleFileWithCommaInQuotedSource) {
    TempFolder folder;
    // One file combines several traits: a UTF-8 byte order mark, a space after the first header
    // name, CRLF line ends, a quoted comma and a blank last line. The mark must not become part of
    // the first header name, nor the carriage return part of the last field. The hex escape ends
    // before the s of source because s is not a hex digit; a name starting with a to f would be
    // absorbed into it.
    const std::string path = folder.write(
        "truth.csv",
        "\xEF\xBB\xBFsource , frame,left,top,width,height,ignore\r\n\"a,b.avi\",3,1.5,2,3,4,0\r\n\r\n");
    GroundTruthFrames truth;
    std::string error;
    ASSERT_TRUE(read_ground_truth(path, truth, error)) << error;
    // The quotes are gone from the key but the comma stays, and frame 3 is kept as written.
    ASSERT_EQ(truth.count({resolve_source(folder.path(), "a,b.avi"), 3}), 1u);
}

struct BadFile {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters and
    // digits.
    std::string name;
    std::string text;
    std::string message;  // expected within the error
};

class BadGroundTruthTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadGroundTruthTest, IsRefusedWithFileAndLine) {
    TempFolder folder;
    const std::string path = folder.write("truth.csv", GetParam().text);
    GroundTruthFrames truth;
    std::string error;
    EXPECT_FALSE(read_ground_truth(path, truth, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

const char* const kTruthHeader = "source,frame,left,top,width,height,ignore\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, BadGroundTruthTest,
    ::testing::Values(
        BadFile{"EmptyFile", "", "empty file"},
        BadFile{"WrongHeader", "source,frame,left,top,width,height\n", ":1: expected the header"},
        BadFile{"TooFewFields", std::string(kTruthHeader) + "a.png,0,1,2,3\n", ":2: expected source"},
        BadFile{"NegativeFrame", std::string(kTruthHeader) + "a.png,-1,1,2,3,4,0\n", ":2: frame"},
        BadFile{"FractionalFrame", std::string(kTruthHeader) + "a.png,1.5,1,2,3,4,0\n", ":2: frame"},
        BadFile{"NotANumber", std::string(kTruthHeader) + "a.png,0,1,x,3,4,0\n", ":2: left, top"},
        BadFile{"ZeroHeight", std::string(kTruthHeader) + "a.png,0,1,2,3,0,0\n", ":2: width and height"},
        BadFile{"IgnoreNotZeroOrOne", std::string(kTruthHeader) + "a.png,0,1,2,3,4,2\n", ":2: ignore"},
        BadFile{"EmptySource", std::string(kTruthHeader) + "\n,0,1,2,3,4,0\n", ":3: expected source"}),
    [](const auto& info) { return info.param.name; });

TEST(GroundTruthFile, MissingFileIsReported) {
    GroundTruthFrames truth;
    std::string error;
    EXPECT_FALSE(read_ground_truth(kData + "/no-such.csv", truth, error));
    // This wording separates a file that cannot be opened from one that opens but has no content,
    // which gives "empty file" instead.
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST(GroundTruthFile, ReversedFrameRangeIsRefused) {
    TempFolder folder;
    const std::string path = folder.write("frames.csv", "source,first_frame,last_frame\nv.avi,5,4\n");
    std::vector<FrameRange> ranges;
    std::string error;
    EXPECT_FALSE(read_frame_ranges(path, ranges, error));
    EXPECT_NE(error.find(":2: first_frame and last_frame"), std::string::npos) << error;
}

// Reads one detection file and returns its boxes (or fails the test).
DetectionFrames read_ok(const std::string& path, const std::string& source,
                        DetectionFormat expected_format) {
    DetectionFrames detections;
    // Starts as kEmpty, so a reader that forgot to set the format would fail the comparison for
    // the other formats.
    DetectionFormat format = DetectionFormat::kEmpty;
    std::string error;
    // Non-fatal checks are needed here because the ASSERT macros return without a value, which a
    // function returning detections cannot do. After a failure the caller still gets whatever was
    // read.
    EXPECT_TRUE(read_detection_file(path, source, detections, format, error)) << error;
    EXPECT_EQ(format, expected_format) << detection_format_name(format);
    return detections;
}

TEST(DetectionFile, SixFieldResultFileCountsFramesFromOne) {
    const std::string clip = kData + "/clip.avi";
    // Result-file lines name no source, so the clip is passed in. It is resolved against the
    // working directory, not against the result file's folder.
    const DetectionFrames detections =
        read_ok(kData + "/QORV_PD.txt", clip, DetectionFormat::kResultFile);
    ASSERT_EQ(detections.size(), 2u);
    // The key's frame is the number in the file less one: frame 1 is stored under 0 and frame 2
    // under 1.
    const ScoredBox& first = detections.at({resolve_source(".", clip), 0}).at(0);
    EXPECT_DOUBLE_EQ(first.box.left, 100.0);
    EXPECT_DOUBLE_EQ(first.box.height, 100.0);
    EXPECT_DOUBLE_EQ(first.score, 0.5);
    EXPECT_DOUBLE_EQ(detections.at({resolve_source(".", clip), 1}).at(0).score, 0.9);
}

TEST(DetectionFile, FiveFieldResultFileIsFrameZero) {
    TempFolder folder;
    // Without a leading frame number the five fields are left, top, width, height and score. Both
    // lines therefore land under frame 0, in file order, and a negative left or score is accepted.
    const std::string path = folder.write("QORV_PD.txt", "120,45,41,100,12.34568\n-3,0,41,100,-0.5\n");
    const std::string image = folder.path() + "/photo.png";
    const DetectionFrames detections = read_ok(path, image, DetectionFormat::kResultFile);
    const std::vector<ScoredBox>& boxes = detections.at({resolve_source(".", image), 0});
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_DOUBLE_EQ(boxes[0].score, 12.34568);
    EXPECT_DOUBLE_EQ(boxes[1].box.left, -3.0);
    EXPECT_DOUBLE_EQ(boxes[1].score, -0.5);
}

// Unlike a result file, a CSV needs no source argument, and its relative sources are resolved
// against the folder that holds it.
TEST(DetectionFile, CsvSourcesAreRelativeToItsFolder) {
    const DetectionFrames detections = read_ok(kData + "/detections.csv", "", DetectionFormat::kCsv);
    const std::string clip = resolve_source(kData, "clip.avi");
    EXPECT_EQ(detections.at({clip, 0}).size(), 2u);
    EXPECT_EQ(detections.at({clip, 5}).size(), 1u);
    EXPECT_DOUBLE_EQ(detections.at({resolve_source(kData, "still.png"), 0}).at(0).score, 0.6);
}

TEST(DetectionFile, JsonLinesCountVideoFramesFromOne) {
    TempFolder folder;
    // The file gets a backslash before each quote, which the reader must remove; the key built
    // further down has the bare quotes. The folder's path goes into the JSON unescaped, so it must
    // hold no quote or backslash itself.
    const std::string video = folder.path() + "/walk \\\"1\\\".avi";  // JSON-escaped quotes
    const std::string path = folder.write(
        "boxes.jsonl",
        "{\"input\": \"" + video + "\", \"kind\": \"video\", \"frame\": 3, \"left\": 12, \"top\": -4, "
        "\"width\": 41, \"height\": 100, \"score\": 0.12345678901234566}\n"
        "{\"input\": \"photo.png\", \"kind\": \"image\", \"frame\": 0, \"left\": 1, \"top\": 2, "
        "\"width\": 3, \"height\": 4, \"score\": -7, \"extra\": null}\n");
    const DetectionFrames detections = read_ok(path, "", DetectionFormat::kJsonLines);
    const std::string video_key = resolve_source(".", folder.path() + "/walk \"1\".avi");
    // Frame 3 of a video is stored under 2, while frame 0 of the image in the second line stays 0.
    // That second line also shows that an unknown field with a null value is tolerated.
    const ScoredBox& box = detections.at({video_key, 2}).at(0);
    EXPECT_DOUBLE_EQ(box.box.top, -4.0);
    // Compared exactly, not within a few units in the last place, so the score must come through
    // parsing without losing a bit.
    EXPECT_EQ(box.score, 0.12345678901234566);
    // The input of zelnor-detect is relative to the working directory.
    EXPECT_EQ(detections.at({resolve_source(".", "photo.png"), 0}).size(), 1u);
}

TEST(DetectionFile, EmptyFileHoldsNoDetections) {
    TempFolder folder;
    // Blank lines hold no row to tell a format from, so the result is kEmpty. The missing source
    // is no error here, though it is for a result file with boxes.
    const DetectionFrames detections =
        read_ok(folder.write("QORV_PD.txt", "\n\n"), "", DetectionFormat::kEmpty);
    EXPECT_TRUE(detections.empty());
}

TEST(DetectionFile, SourceReplacesTheSingleSourceOfACsv) {
    TempFolder folder;
    const std::string path = folder.write(
        "d.csv", "source,frame,left,top,width,height,score\nelsewhere/v.avi,4,1,2,3,4,0.5\n");
    // The given source is resolved against the working directory, not the CSV's folder, and it
    // replaces the one named in the row. Frame 4 stays 4, as CSV frames are not shifted.
    const DetectionFrames detections = read_ok(path, "v.avi", DetectionFormat::kCsv);
    EXPECT_EQ(detections.count({resolve_source(".", "v.avi"), 4}), 1u);
}

struct BadDetections {
    std::string name;
    std::string text;
    // Passed on as the source argument; empty means none was given.
    std::string source;
    std::string message;
};

class BadDetectionTest : public ::testing::TestWithParam<BadDetections> {};

TEST_P(BadDetectionTest, IsRefusedAndAddsNothing) {
    TempFolder folder;
    // The same file name serves all three formats, so the reader has to tell them apart by
    // content, not by extension.
    const std::string path = folder.write("input.txt", GetParam().text);
    DetectionFrames detections;
    // An entry from an earlier read. The count must still be 1 after the failure, even where good
    // rows precede the bad one, as in JsonBadSecondLine, so a refused file leaves no partial
    // result.
    detections[{"/kept.avi", 0}] = {ScoredBox{}};
    DetectionFormat format = DetectionFormat::kEmpty;
    std::string error;
    EXPECT_FALSE(read_detection_file(path, GetParam().source, detections, format, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_EQ(detections.size(), 1u);
}

const char* const kCsvHeader = "source,frame,left,top,width,height,score\n";
// Leaves the object open and the line unfinished, so a case must add the remaining fields, the
// closing brace and the newline. Its kind is video, so a valid frame is 1 or more.
const char* const kJsonStart = "{\"input\": \"v.avi\", \"kind\": \"video\", ";

INSTANTIATE_TEST_SUITE_P(
    Cases, BadDetectionTest,
    ::testing::Values(
        BadDetections{"ResultFileWithoutSource", "1,2,3,4,0.5\n", "", "give --source"},
        BadDetections{"ResultFileMixedForms", "1,2,3,4,0.5\n1,1,2,3,4,0.5\n", "a.png", ":2: mixes"},
        BadDetections{"ResultFileFrameZero", "0,1,2,3,4,0.5\n", "v.avi", ":1: frame number"},
        BadDetections{"ResultFileFourFields", "1,2,3,4\n", "a.png", ":1: expected left,top"},
        BadDetections{"ResultFileBadScore", "1,2,3,4,high\n", "a.png", ":1: left, top"},
        BadDetections{"ResultFileZeroWidth", "1,2,0,4,0.5\n", "a.png", ":1: width and height"},
        BadDetections{"CsvWrongHeader", "source,frame,x,y,w,h,score\n", "", ":1: expected the header"},
        BadDetections{"CsvNegativeFrame", std::string(kCsvHeader) + "v.avi,-2,1,2,3,4,0.5\n", "", ":2: frame"},
        BadDetections{"CsvMissingField", std::string(kCsvHeader) + "v.avi,1,2,3,4,0.5\n", "", ":2: expected"},
        BadDetections{"CsvSourceForTwoSources",
                      std::string(kCsvHeader) + "a.avi,1,1,2,3,4,0.5\nb.avi,1,1,2,3,4,0.5\n", "c.avi",
                      "cannot replace"},
        BadDetections{"JsonMissingScore",
                      std::string(kJsonStart) + "\"frame\": 1, \"left\": 1, \"top\": 2, \"width\": 3, \"height\": 4}\n",
                      "", ":1: needs a number \"score\""},
        BadDetections{"JsonVideoFrameZero",
                      std::string(kJsonStart) + "\"frame\": 0, \"left\": 1, \"top\": 2, \"width\": 3, \"height\": 4, \"score\": 1}\n",
                      "", ":1: \"frame\" of a video"},
        BadDetections{"JsonUnknownKind",
                      "{\"input\": \"a\", \"kind\": \"camera\", \"frame\": 0, \"left\": 1, \"top\": 2, \"width\": 3, \"height\": 4, \"score\": 1}\n",
                      "", ":1: needs \"kind\""},
        BadDetections{"JsonTruncatedLine", "{\"input\": \"a\", \"kind\"\n", "", ":1: expected ':'"},
        BadDetections{"JsonNestedValue",
                      std::string(kJsonStart) + "\"frame\": [1]}\n", "", ":1: nested"},
        BadDetections{"JsonTextAfterObject",
                      std::string(kJsonStart) + "\"frame\": 1, \"left\": 1, \"top\": 2, \"width\": 3, \"height\": 4, \"score\": 1} x\n",
                      "", ":1: unexpected text"},
        BadDetections{"JsonBadSecondLine",
                      std::string(kJsonStart) + "\"frame\": 1, \"left\": 1, \"top\": 2, \"width\": 3, \"height\": 4, \"score\": 1}\nnot json\n",
                      "", ":2: expected '{'"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
