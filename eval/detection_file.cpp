/*
 * Reads a detection file into boxes grouped by frame. The first non-blank line selects one of
 * three line readers, which check the text and fill a list of RawDetection with 0-based frames and
 * sources as written. Once the whole file has been accepted, read_detection_file settles the
 * sources and moves the boxes into the caller's map. This split is what keeps the map unchanged
 * when a late line turns out to be bad.
 */
#include "eval/detection_file.h"

#include <map>
#include <set>
#include <vector>

#include "eval/json_line.h"
#include "eval/source_path.h"
#include "eval/text_fields.h"

namespace zelnor {

namespace {

// One box as read, before sources are resolved.
struct RawDetection {
    std::string source;  // as written in the file (empty for a result file)
    int frame = 0;       // 0-based
    ScoredBox box;
};

// Serves both as the header to match and as the text of the error messages, so the two cannot
// drift apart.
const char* const kCsvHeader = "source,frame,left,top,width,height,score";

// Uses the same trimming as the layout test in read_detection_file, which is why a line that is
// not blank has a first character to look at there.
bool is_blank(const std::string& line) { return trim_blanks(line).empty(); }

// Parses left, top, width, height, score from five fields; checks the size.
bool parse_box_fields(const std::vector<std::string>& fields, size_t first, ScoredBox& box,
                      std::string& reason) {
    // The caller must make sure that five fields exist from first onwards, as the indices are not
    // checked here. On failure box may be partly filled, so the callers drop it.
    if (!parse_real(fields[first], box.box.left) || !parse_real(fields[first + 1], box.box.top) ||
        !parse_real(fields[first + 2], box.box.width) ||
        !parse_real(fields[first + 3], box.box.height) || !parse_real(fields[first + 4], box.score)) {
        reason = "left, top, width, height and score must be numbers";
        return false;
    }
    if (box.box.width <= 0.0 || box.box.height <= 0.0) {
        reason = "width and height must be greater than 0";
        return false;
    }
    return true;
}

// Blank lines are skipped but still counted, so i + 1 in a message is the line's position in
// lines. The caller has to supply the source, which stays empty here.
bool read_result_file(const std::string& path, const std::vector<std::string>& lines,
                      std::vector<RawDetection>& out, std::string& error) {
    size_t field_count = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (is_blank(lines[i])) continue;
        const std::vector<std::string> fields = split_fields(lines[i]);
        if (fields.size() != 5 && fields.size() != 6) {
            error = line_error(path, i + 1,
                               "expected left,top,width,height,score or "
                               "frame,left,top,width,height,score");
            return false;
        }
        // field_count is 0 until the first non-blank line sets the form for the rest. Without this
        // check, a line that lost a field would be read with its columns shifted, its frame number
        // taken as left.
        if (field_count != 0 && fields.size() != field_count) {
            error = line_error(path, i + 1, "mixes lines of five and six fields");
            return false;
        }
        field_count = fields.size();
        RawDetection detection;
        std::string reason;
        if (field_count == 6) {
            int number = 0;
            if (!parse_integer(fields[0], number) || number < 1) {
                error = line_error(path, i + 1, "frame number must be a whole number >= 1");
                return false;
            }
            detection.frame = number - 1;  // the result file counts frames from 1
        }
        // The box fields are the last five: the offset is 0 for five fields and 1 for six, where
        // the frame number comes first.
        if (!parse_box_fields(fields, field_count - 5, detection.box, reason)) {
            error = line_error(path, i + 1, reason);
            return false;
        }
        out.push_back(detection);
    }
    return true;
}

// header_line is the index of the first non-blank line, which the caller has already found. Data
// starts on the line after it, and a file with a header alone is valid and adds nothing.
bool read_csv(const std::string& path, const std::vector<std::string>& lines, size_t header_line,
              std::vector<RawDetection>& out, std::string& error) {
    if (!is_header(lines[header_line], kCsvHeader)) {
        error = line_error(path, header_line + 1,
                           std::string("expected the header \"") + kCsvHeader + "\"");
        return false;
    }
    for (size_t i = header_line + 1; i < lines.size(); ++i) {
        if (is_blank(lines[i])) continue;
        RawDetection detection;
        std::vector<std::string> numbers;
        std::string reason;
        // The source is taken apart from the six values after it: numbers[0] is the frame and
        // numbers[1] to numbers[5] are the box and score, which is why the parser below starts at
        // 1.
        if (!split_source_line(lines[i], 6, detection.source, numbers) ||
            detection.source.empty()) {
            error = line_error(path, i + 1, std::string("expected ") + kCsvHeader);
            return false;
        }
        // Frames are already 0-based in this layout, so the number is stored as it is, unlike in
        // the other two readers.
        if (!parse_integer(numbers[0], detection.frame) || detection.frame < 0) {
            error = line_error(path, i + 1, "frame must be a whole number >= 0");
            return false;
        }
        if (!parse_box_fields(numbers, 1, detection.box, reason)) {
            error = line_error(path, i + 1, reason);
            return false;
        }
        out.push_back(detection);
    }
    return true;
}

// Reads one JSON line into detection; reason says what is wrong.
bool parse_json_detection(const std::string& line, RawDetection& detection, std::string& reason) {
    std::map<std::string, JsonValue> fields;
    if (!parse_flat_json_object(line, fields, reason)) return false;
    const auto input = fields.find("input");
    const auto kind = fields.find("kind");
    if (input == fields.end() || input->second.kind != JsonValue::Kind::kString ||
        input->second.text.empty()) {
        reason = "needs \"input\" with a path";
        return false;
    }
    if (kind == fields.end() || (kind->second.text != "image" && kind->second.text != "video")) {
        reason = "needs \"kind\": \"image\" or \"video\"";
        return false;
    }
    std::vector<std::string> numbers;
    // The order of the keys matters: frame must land at index 0 and the rest in the order
    // parse_box_fields expects. The text of each number is kept so that all three layouts go
    // through the same number parsers.
    for (const char* key : {"frame", "left", "top", "width", "height", "score"}) {
        const auto found = fields.find(key);
        if (found == fields.end() || found->second.kind != JsonValue::Kind::kNumber) {
            reason = std::string("needs a number \"") + key + "\"";
            return false;
        }
        numbers.push_back(found->second.text);
    }
    int frame = 0;
    const bool video = kind->second.text == "video";
    // A video's frame 1 becomes 0 below, and an image's frame must already be 0, so both kinds end
    // up with the 0-based index that FrameKey uses.
    if (!parse_integer(numbers[0], frame) || frame < (video ? 1 : 0) || (!video && frame != 0)) {
        reason = video ? "\"frame\" of a video must be a whole number >= 1"
                       : "\"frame\" of an image must be 0";
        return false;
    }
    detection.source = input->second.text;
    detection.frame = video ? frame - 1 : 0;  // video frames are counted from 1
    // Source and frame are already set when the box is checked, so on false the detection is half
    // filled; read_json_lines discards it.
    return parse_box_fields(numbers, 1, detection.box, reason);
}

// Each line stands alone and brings its own source and kind, so images and videos may be mixed in
// one file.
bool read_json_lines(const std::string& path, const std::vector<std::string>& lines,
                     std::vector<RawDetection>& out, std::string& error) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (is_blank(lines[i])) continue;
        RawDetection detection;
        std::string reason;
        if (!parse_json_detection(lines[i], detection, reason)) {
            error = line_error(path, i + 1, reason);
            return false;
        }
        out.push_back(detection);
    }
    return true;
}

}  // namespace

bool read_detection_file(const std::string& path, const std::string& source_override,
                         DetectionFrames& detections, DetectionFormat& format,
                         std::string& error) {
    std::vector<std::string> lines;
    if (!read_text_lines(path, lines, error)) return false;
    size_t first = 0;
    while (first < lines.size() && is_blank(lines[first])) ++first;
    // Boxes wait here until every check has passed; appending them to detections directly would
    // leave part of a file behind after an error.
    std::vector<RawDetection> raw;
    bool ok = true;
    std::string base;  // folder the sources written in the file are relative to
    // Returns before the source checks, so an empty file is accepted even when no source is given.
    if (first == lines.size()) {
        format = DetectionFormat::kEmpty;
        return true;
    }
    const std::string head = trim_blanks(lines[first]);
    if (head.front() == '{') {
        format = DetectionFormat::kJsonLines;
        base = ".";
        ok = read_json_lines(path, lines, raw, error);
    } else if (head.compare(0, 6, "source") == 0) {
        format = DetectionFormat::kCsv;
        base = folder_of(path);
        ok = read_csv(path, lines, first, raw, error);
    } else {
        format = DetectionFormat::kResultFile;
        ok = read_result_file(path, lines, raw, error);
        // Checked after the parse, so a malformed line is reported ahead of the missing source.
        if (ok && source_override.empty()) {
            error = path + ": a result file does not name its source; give --source PATH after it";
            return false;
        }
    }
    if (!ok) return false;
    // Names are compared as written, before they are resolved, so "a.png" and "./a.png" count as
    // two sources and are refused. A file with a header but no boxes has none and passes.
    if (!source_override.empty() && format != DetectionFormat::kResultFile) {
        std::set<std::string> sources;
        for (const RawDetection& detection : raw) sources.insert(detection.source);
        if (sources.size() > 1) {
            error = path + ": names " + std::to_string(sources.size()) +
                    " sources, so --source cannot replace them";
            return false;
        }
    }
    const std::string override_key =
        source_override.empty() ? std::string() : resolve_source(".", source_override);
    std::map<std::string, std::string> resolved;  // each written name is resolved once
    for (const RawDetection& detection : raw) {
        // The override, when there is one, applies to every box. Otherwise the written name is
        // resolved against base, which is the CSV's folder or the working directory, depending on
        // the layout.
        std::string key = override_key;
        if (key.empty()) {
            auto found = resolved.find(detection.source);
            if (found == resolved.end()) {
                found = resolved.emplace(detection.source, resolve_source(base, detection.source)).first;
            }
            key = found->second;
        }
        // The map creates the frame's list on first use. Boxes already there from an earlier file
        // are kept, and new ones follow in file order.
        detections[FrameKey{key, detection.frame}].push_back(detection.box);
    }
    return true;
}

const char* detection_format_name(DetectionFormat format) {
    switch (format) {
        case DetectionFormat::kEmpty: return "empty";
        case DetectionFormat::kResultFile: return "result file";
        case DetectionFormat::kJsonLines: return "JSON lines";
        case DetectionFormat::kCsv: return "CSV";
    }
    // Reached only for a value that matches no enumerator; a new layout needs its own case above.
    return "unknown";
}

}  // namespace zelnor
