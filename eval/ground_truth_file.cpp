/*
 * Turns the two CSV files into boxes grouped by frame and into the set of frames to evaluate. Both
 * readers work alike: load all lines, check the header, then split, parse and validate each row,
 * stopping at the first bad one. Source names are resolved before they become part of a key,
 * because keys from different files must compare equal for the same frame. read_annotated_frames
 * ties the readers together and decides which file defines the annotated set.
 */
#include "eval/ground_truth_file.h"

#include <map>

#include "eval/source_path.h"
#include "eval/text_fields.h"

namespace zelnor {

namespace {

// Counted in frames, both ends included: 0 to 9999999 has a difference of 9999999 and passes,
// while 0 to 10000000 is one frame too many.
constexpr long long kMaxRangeLength = 10000000;

// Finds the first non-blank line and checks it is the expected header.
bool check_header(const std::string& path, const std::vector<std::string>& lines,
                  const std::string& header, size_t& next_line, std::string& error) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (trim_blanks(lines[i]).empty()) continue;
        if (!is_header(lines[i], header)) {
            error = line_error(path, i + 1, "expected the header \"" + header + "\"");
            return false;
        }
        // The zero-based index of the line after the header, where the callers start reading rows.
        // Blank lines stay in lines, so index + 1 is still the line number in the file for
        // messages.
        next_line = i + 1;
        return true;
    }
    error = path + ": empty file, expected the header \"" + header + "\"";
    return false;
}

}  // namespace

bool read_ground_truth(const std::string& path, GroundTruthFrames& frames, std::string& error) {
    std::vector<std::string> lines;
    if (!read_text_lines(path, lines, error)) return false;
    size_t next = 0;
    if (!check_header(path, lines, "source,frame,left,top,width,height,ignore", next, error)) {
        return false;
    }
    const std::string base = folder_of(path);
    std::map<std::string, std::string> resolved;  // each written name is resolved once
    // Cleared only once the file is read and its header accepted, so an earlier failure leaves the
    // caller's frames untouched. A bad row further down leaves the rows before it in place.
    frames.clear();
    for (size_t i = next; i < lines.size(); ++i) {
        if (trim_blanks(lines[i]).empty()) continue;
        std::string source;
        std::vector<std::string> numbers;
        GroundTruthBox box;
        int frame = 0;
        int ignore = 0;
        // The six numbers are taken from the right end of the line, so a comma inside the source
        // name does no harm.
        if (!split_source_line(lines[i], 6, source, numbers) || source.empty()) {
            error = line_error(path, i + 1, "expected source,frame,left,top,width,height,ignore");
            return false;
        }
        if (!parse_integer(numbers[0], frame) || frame < 0) {
            error = line_error(path, i + 1, "frame must be a whole number >= 0");
            return false;
        }
        if (!parse_real(numbers[1], box.box.left) || !parse_real(numbers[2], box.box.top) ||
            !parse_real(numbers[3], box.box.width) || !parse_real(numbers[4], box.box.height)) {
            error = line_error(path, i + 1, "left, top, width and height must be numbers");
            return false;
        }
        // Zero is refused as well, so the boxes stored here have a positive area and the overlap
        // divisions get a usable divisor from them.
        if (box.box.width <= 0.0 || box.box.height <= 0.0) {
            error = line_error(path, i + 1, "width and height must be greater than 0");
            return false;
        }
        if (!parse_integer(numbers[5], ignore) || (ignore != 0 && ignore != 1)) {
            error = line_error(path, i + 1, "ignore must be 0 or 1");
            return false;
        }
        box.ignore = ignore == 1;
        // Resolving a name consults the file system, and a file often repeats one source over many
        // rows, so the result is looked up first.
        auto known = resolved.find(source);
        if (known == resolved.end()) known = resolved.emplace(source, resolve_source(base, source)).first;
        // The first box of a frame creates its entry, so a frame without rows has no key at all.
        // frames_with_boxes depends on this.
        frames[FrameKey{known->second, frame}].push_back(box);
    }
    return true;
}

bool read_frame_ranges(const std::string& path, std::vector<FrameRange>& ranges,
                       std::string& error) {
    std::vector<std::string> lines;
    if (!read_text_lines(path, lines, error)) return false;
    size_t next = 0;
    if (!check_header(path, lines, "source,first_frame,last_frame", next, error)) return false;
    const std::string base = folder_of(path);
    ranges.clear();
    for (size_t i = next; i < lines.size(); ++i) {
        if (trim_blanks(lines[i]).empty()) continue;
        std::string source;
        std::vector<std::string> numbers;
        FrameRange range;
        if (!split_source_line(lines[i], 2, source, numbers) || source.empty()) {
            error = line_error(path, i + 1, "expected source,first_frame,last_frame");
            return false;
        }
        // The range tests come after both parses in one short-circuit chain, so they see only
        // values that were really read. A range of one frame, such as 5 to 5, is valid.
        if (!parse_integer(numbers[0], range.first_frame) ||
            !parse_integer(numbers[1], range.last_frame) || range.first_frame < 0 ||
            range.last_frame < range.first_frame) {
            error = line_error(path, i + 1,
                               "first_frame and last_frame must be whole numbers with "
                               "0 <= first_frame <= last_frame");
            return false;
        }
        // Each frame of a range becomes an entry; a bound keeps a typing
        // slip from exhausting memory.
        if (static_cast<long long>(range.last_frame) - range.first_frame >= kMaxRangeLength) {
            error = line_error(path, i + 1, "range longer than 10000000 frames");
            return false;
        }
        range.source = resolve_source(base, source);
        ranges.push_back(range);
    }
    return true;
}

std::set<FrameKey> frames_in_ranges(const std::vector<FrameRange>& ranges) {
    std::set<FrameKey> frames;
    for (const FrameRange& range : ranges) {
        // The counter is wider than int because last_frame may be the largest int; an int counter
        // would overflow on the step past it and the loop could not end properly. Overlapping
        // ranges are harmless, since the set keeps one copy of each frame.
        for (long long frame = range.first_frame; frame <= range.last_frame; ++frame) {
            frames.insert(FrameKey{range.source, static_cast<int>(frame)});
        }
    }
    return frames;
}

std::set<FrameKey> frames_with_boxes(const GroundTruthFrames& frames) {
    std::set<FrameKey> keys;
    for (const auto& entry : frames) keys.insert(entry.first);
    return keys;
}

bool read_annotated_frames(const std::string& truth_path, const std::string& frames_path,
                           GroundTruthFrames& truth, std::set<FrameKey>& annotated, std::string& error) {
    if (!read_ground_truth(truth_path, truth, error)) return false;
    // Used as the answer when there is no list. When the list fails to load, annotated still holds
    // these frames although the call returns false.
    annotated = frames_with_boxes(truth);
    if (frames_path.empty()) return true;
    std::vector<FrameRange> ranges;
    if (!read_frame_ranges(frames_path, ranges, error)) return false;
    // The list replaces the frames with boxes and is not merged with them. It can add frames that
    // have no boxes, where a detection is then a false positive, and it can leave out frames with
    // boxes, which stay in truth.
    annotated = frames_in_ranges(ranges);
    return true;
}

}  // namespace zelnor
