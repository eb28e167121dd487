/*
 * Writes what one input gives: box lines to a result file, JSON lines to standard output and an
 * annotated PNG or video. The constructor opens the files, the write calls fill them through their
 * descriptors, and finish_and_commit closes, checks and puts them in place. In between,
 * publish_results_so_far can put a copy of the result file in place. The first failure is reported
 * and clears ok_; from then on the write calls do nothing and finish_and_commit returns false.
 */
#include "tools/input_outputs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include "media/decoder_quiet.h"
#include "tools/json_detection.h"

namespace zelnor {

namespace {

// Annotated videos of inputs that report no frame rate.
constexpr double kFallbackFramesPerSecond = 25.0;

void report(const std::string& message) {
    std::fprintf(stderr, "zelnor-detect: %s\n", message.c_str());
}

// Writes all bytes through the descriptor; false with errno's reason when
// anything failed.
bool write_whole_file(int fd, const std::vector<uchar>& bytes, std::string& why) {
    for (size_t done = 0; done < bytes.size();) {
        // write may take fewer bytes than offered: if 4096 of 10000 go out, the next round starts
        // at offset 4096 with 5904 left.
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A return of 0 sets no errno, so EIO stands in for the reason; going on instead could
            // loop forever.
            why = std::strerror(put < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// The video writer picks the container by the file name's extension, which
// a descriptor's path lacks: it is handed a link with the right extension,
// in a private folder of its own, to the descriptor, and the link goes as
// soon as the writer has the file open.
bool open_video_through(cv::VideoWriter& writer, const std::string& descriptor_path, const std::string& extension,
                        double fps, cv::Size size) {
    std::string folder = (std::filesystem::temp_directory_path() / "zelnor-detect-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside folder itself, so the link path must be built after this
    // call.
    if (::mkdtemp(folder.data()) == nullptr) return false;
    const std::string link = folder + "/annotated" + extension;
    bool opened = false;
    if (::symlink(descriptor_path.c_str(), link.c_str()) == 0) {
        try {
            opened = writer.open(link, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, size, true);
        } catch (const cv::Exception&) {
            // The exception ends here so that the link and its folder are still removed below.
            opened = false;
        }
        ::unlink(link.c_str());
    }
    ::rmdir(folder.c_str());
    return opened;
}

// Frames of a written video as they read back: a video cut short by a full
// disk reads back fewer frames than were handed to the writer, which does
// not report the failure itself.
int frames_readable(const std::string& path) {
    const DecoderMessagesQuieted quiet;
    cv::VideoCapture video(path, cv::CAP_FFMPEG);
    // Counting needs no pixels, so frames are grabbed but not retrieved. A file that does not open
    // counts as 0 frames.
    int frames = 0;
    while (video.isOpened() && video.grab()) ++frames;
    return frames;
}

}  // namespace

// The path comes from plan_, since the parameter has been moved from; plan_ must therefore stay
// declared before result_file_, as members are initialised in declaration order.
InputOutputs::InputOutputs(OutputPlan plan) : plan_(std::move(plan)), result_file_(plan_.result_path) {
    if (!result_file_.is_open()) {
        fail("cannot create the result file " + plan_.result_path + ": " + result_file_.error());
        return;
    }
    // With no annotated path annotated_file_ stays empty, which is how the annotation calls and
    // the commit know to skip it.
    if (!plan_.annotated_path.empty()) {
        annotated_file_.emplace(plan_.annotated_path);
        if (!annotated_file_->is_open()) {
            fail("cannot create the annotated copy " + plan_.annotated_path + ": " + annotated_file_->error());
            return;
        }
    }
    writer_ = std::make_unique<ResultFileWriter>(result_file_.fd());
    if (!writer_->is_open()) {
        fail("cannot create the result file " + plan_.result_path + ": " + std::strerror(errno));
        return;
    }
    open_ = true;
}

// Keeps the first message only, so one cause does not produce a report for each later step.
void InputOutputs::fail(const std::string& message) {
    if (!ok_) return;
    report(message);
    ok_ = false;
}

void InputOutputs::write_boxes(const std::vector<DetectionBox>& boxes, int frame_number) {
    if (!ok_) return;
    for (const DetectionBox& box : boxes) {
        if (!writer_->write(box, frame_number)) {
            fail("cannot write the result file " + plan_.result_path + ": " + std::strerror(errno));
            return;
        }
        if (plan_.json) {
            // An image is passed as frame -1 and video frames count from 1, so the sign tells
            // whether the line belongs to a frame.
            const std::string line = format_json_detection(plan_.input, frame_number >= 0, frame_number, box) + "\n";
            std::fputs(line.c_str(), stdout);
        }
    }
    // The fputs results are not looked at: the flush forces buffered lines out once per call, and
    // ferror also catches a write that failed earlier. json_failed_ lets the caller skip its own
    // final check of standard output.
    if (plan_.json && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
        json_failed_ = true;
        fail("cannot write the JSON lines to standard output: " + std::string(std::strerror(errno)));
    }
}

bool InputOutputs::publish_results_so_far() {
    if (!ok_) return false;
    if (result_file_.publish_copy()) {
        // Set only after a copy is in place; a later failed update leaves it set, so the earlier
        // results still count as published.
        published_ = true;
        return true;
    }
    fail("cannot put the results so far in place at " + plan_.result_path + ": " + result_file_.error());
    return false;
}

void InputOutputs::write_annotated_image(const cv::Mat& image) {
    if (!ok_ || !annotated_file_) return;
    std::vector<uchar> png;
    // This text stands when encoding returns false or throws; a failed write replaces it with the
    // system's reason.
    std::string why = "the image could not be encoded";
    try {
        if (cv::imencode(".png", image, png) && write_whole_file(annotated_file_->fd(), png, why)) return;
    } catch (const cv::Exception&) {
    }
    fail("cannot write the annotated image " + plan_.annotated_path + ": " + why);
}

void InputOutputs::write_annotated_frame(const cv::Mat& frame) {
    if (!ok_ || !annotated_file_) return;
    // The writer is opened at the first frame, because the frame size is not known before; later
    // frames must have the same size.
    if (!video_writer_.isOpened()) {
        const double fps = plan_.frames_per_second > 0 ? plan_.frames_per_second : kFallbackFramesPerSecond;
        const std::string extension = std::filesystem::path(plan_.annotated_path).extension().string();
        const bool opened =
            open_video_through(video_writer_, annotated_file_->descriptor_path(), extension, fps, frame.size());
        if (!opened) {
            fail("cannot write the annotated video " + plan_.annotated_path);
            return;
        }
    }
    video_writer_.write(frame);
    ++frames_written_;
}

bool InputOutputs::close_annotated_video() {
    if (!video_writer_.isOpened()) return true;
    // Releasing finishes the file, so it must come before the frames are read back.
    video_writer_.release();
    const int readable = frames_readable(annotated_file_->descriptor_path());
    if (readable == frames_written_) return true;
    fail("the annotated video " + plan_.annotated_path + " could not be written in full (" +
         std::to_string(readable) + " of " + std::to_string(frames_written_) +
         " frames read back; is the disk full?)");
    return false;
}

bool InputOutputs::finish_and_commit() {
    // After a failed constructor writer_ may be null, so nothing below may run.
    if (!open_) return false;
    if (!writer_->close()) fail("cannot write the result file " + plan_.result_path + ": " + std::strerror(errno));
    // The return value is not needed: a mismatch goes through fail, and the next line sees ok_
    // cleared.
    if (ok_) close_annotated_video();
    if (!ok_) return false;
    // Commits start only once every output is closed and checked. If this one fails, the result
    // file is not committed either.
    if (annotated_file_ && !annotated_file_->commit()) {
        fail("cannot put the annotated copy in place at " + plan_.annotated_path + ": " + annotated_file_->error());
        return false;
    }
    if (!result_file_.commit()) {
        fail("cannot put the result file in place at " + plan_.result_path + ": " + result_file_.error());
        return false;
    }
    return true;
}

}  // namespace zelnor
