/*
 * Opens inputs that are not plain files into an InputSource and later judges why such an input
 * stopped. open_live_input picks the opener: a camera index first, then the standard input name,
 * then an address with a scheme, and last a path opened as a FIFO. The openers build the capture
 * and finish in read_first_frame, or in take_still_image when the source carries a picture. They
 * set source.live only for videos, and before the first frame is read, because read_first_frame
 * uses it to judge the reported rate.
 */
#include "tools/live_input.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "media/decoder_quiet.h"
#include "media/media_file.h"
#include "media/media_signature.h"
#include "tools/stream_relay.h"

namespace zelnor {

namespace {

// Bytes enough to tell every signature apart.
constexpr size_t kPipeHeadBytes = 512;
// A stalled network read is given up by the decoder after the stall time;
// it counts as a stall when it took nearly that long.
constexpr double kStallMargin = 0.9;

// Extensions of the still-image formats the image library reads.
constexpr const char* kImageExtensions[] = {".jpg", ".jpeg", ".jpe", ".png", ".bmp", ".dib", ".webp", ".tif",
                                            ".tiff", ".pbm", ".pgm", ".ppm", ".pnm", ".pam", ".pfm", ".sr",
                                            ".ras", ".jp2", ".exr", ".hdr", ".pic"};

}  // namespace

bool address_names_an_image(const std::string& address) {
    const size_t scheme_end = address.find("://");
    // Starting three characters after the scheme skips the slashes of "://", so the first slash
    // found begins the path. An address with nothing after the host has no path and names no
    // image.
    const size_t path_start = address.find('/', scheme_end == std::string::npos ? 0 : scheme_end + 3);
    if (path_start == std::string::npos) return false;
    // Without "?" or "#" the search gives npos, and substr cuts the huge length down to the rest
    // of the string. "/cam/Shot.JPG?size=2" becomes "/cam/Shot.JPG", then lower case for the
    // comparison.
    std::string path = address.substr(path_start, address.find_first_of("?#", path_start) - path_start);
    for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* extension : kImageExtensions) {
        const size_t length = std::strlen(extension);
        if (path.size() > length && path.compare(path.size() - length, length, extension) == 0) return true;
    }
    return false;
}

namespace {

// The one still image an address serves, decoded from its bytes (the
// video layer hands them over unchanged in its raw mode), as the same file
// would be.
bool read_served_image(InputSource& source, std::string& problem) {
    cv::Mat packet;
    bool read = false;
    try {
        const DecoderMessagesQuieted quiet;
        // Format -1 asks for undecoded packets and must be accepted before the grab; the chain
        // stops at the first step that fails. The depth check makes sure that the elements copied
        // below are 8-bit.
        read = source.video->set(cv::CAP_PROP_FORMAT, -1) && source.video->grab() &&
               source.video->retrieve(packet) && !packet.empty() && packet.depth() == CV_8U;
    } catch (const std::exception&) {
        read = false;
    }
    // Dropped on success and failure alike, so a source that holds a still image has no open
    // video.
    source.video.reset();
    // The vector below copies one unbroken run from the data pointer, so a Mat with gaps between
    // its rows is cloned into a continuous one first. After a failed read the run has length 0.
    const cv::Mat bytes = read && !packet.isContinuous() ? packet.clone() : packet;
    const std::vector<uint8_t> image(bytes.data, bytes.data + (read ? bytes.total() : 0));
    // The extension is only a hint; the served bytes decide. A text page sent under a .jpg name is
    // refused here and never reaches the image decoder.
    if (!read || media_signature(image.data(), image.size()) != MediaSignature::image) {
        problem = "the address names an image but serves none";
        return false;
    }
    const MediaFile media = decode_image_bytes(image);
    if (take_still_image(media, source, problem)) return true;
    problem = "it serves a still image that could not be decoded: " + problem;
    return false;
}

bool open_network_stream(const std::string& address, double stall_seconds, InputSource& source,
                         std::string& problem) {
    // One stall time bounds both opening and each read: 2.5 s becomes 2500 ms. The list below
    // holds property and value in turn.
    const int ms = static_cast<int>(std::lround(stall_seconds * 1000.0));
    const std::vector<int> timeouts{cv::CAP_PROP_OPEN_TIMEOUT_MSEC, ms, cv::CAP_PROP_READ_TIMEOUT_MSEC, ms};
    try {
        const DecoderMessagesQuieted quiet;
        source.video = std::make_unique<cv::VideoCapture>(address, cv::CAP_FFMPEG, timeouts);
    } catch (const std::exception& e) {
        problem = std::string("the stream cannot be opened (") + e.what() + ")";
        return false;
    }
    if (!source.video->isOpened()) {
        problem = "the stream cannot be opened";
        return false;
    }
    // Asked before live is set, so a served picture keeps LiveKind::none and counts as a still
    // image, not as a stream.
    if (address_names_an_image(address)) return read_served_image(source, problem);
    source.live = LiveKind::network;
    return read_first_frame(source, problem);
}

// A FIFO or a pipe on standard input: its first bytes tell what it carries.
bool open_pipe(int fd, double stall_seconds, InputSource& source, std::string& problem) {
    bool timed_out = false;
    // Bytes taken from a pipe cannot be read again, so head is kept: it becomes the start of the
    // image below, or is moved into the relay so that the decoder still gets the stream from its
    // first byte.
    std::vector<uint8_t> head = read_pipe_head(fd, kPipeHeadBytes, stall_seconds, timed_out);
    const MediaSignature signature = media_signature(head.data(), head.size());
    if (signature == MediaSignature::none) {
        // Only complete silence is called a stall; a few unrecognised bytes followed by a timeout
        // are reported as not media. to_string prints six decimals, so 5 s reads "5.000000 s".
        problem = timed_out && head.empty() ? "stalled: nothing arrived for " + std::to_string(stall_seconds) + " s"
                                            : std::string(kNotMedia);
        return false;
    }
    if (signature == MediaSignature::image) {
        // A still image: all of it, then decoded as a file would be.
        for (;;) {
            const std::vector<uint8_t> more = read_pipe_head(fd, 1 << 20, stall_seconds, timed_out);
            head.insert(head.end(), more.begin(), more.end());
            // A chunk below 1 MiB ends the loop, whether the data ended or stalled; timed_out
            // tells which. With 2.5 MiB left after the head, two full chunks and a half one are
            // read; with exactly 2 MiB, a third, empty read ends it.
            if (more.size() < (1u << 20)) break;
        }
        if (timed_out) {
            problem = "stalled: the image did not arrive in full";
            return false;
        }
        return take_still_image(decode_image_bytes(head), source, problem);
    }
    // For a FIFO, open_live_input closes fd as soon as this function returns, while the relay
    // lives on in source. The relay must exist before the capture, which opens the path it
    // provides.
    source.relay = std::make_unique<StreamRelay>(fd, std::move(head), stall_seconds);
    if (!source.relay->is_open()) {
        problem = std::strerror(errno);
        return false;
    }
    try {
        const DecoderMessagesQuieted quiet;
        source.video = std::make_unique<cv::VideoCapture>(source.relay->decoder_path(), cv::CAP_FFMPEG);
    } catch (const std::exception& e) {
        problem = std::string("the video decoder failed (") + e.what() + ")";
        return false;
    }
    // Called once the constructor has returned, even if the capture did not open; a constructor
    // that throws skips it.
    source.relay->decoder_opened();
    if (!source.video->isOpened()) {
        // The capture cannot say why it failed to open, so the relay is asked whether the bytes
        // stopped coming.
        problem = source.relay->stalled() ? "stalled before its first frame" : "the video could not be opened";
        return false;
    }
    source.live = LiveKind::pipe;
    return read_first_frame(source, problem);
}

bool open_standard_input(double stall_seconds, InputSource& source, std::string& problem) {
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0) {
        problem = std::strerror(errno);
        return false;
    }
    // A redirected file goes the way of a named file, so live stays none. On Linux, opening this
    // path opens the file anew, from its beginning, whatever the current offset of descriptor 0.
    if (S_ISREG(info.st_mode)) return open_input("/proc/self/fd/0", source, problem);
    if (isatty(STDIN_FILENO) == 1) {
        problem = "standard input is a terminal";
        return false;
    }
    return open_pipe(STDIN_FILENO, stall_seconds, source, problem);
}

bool open_camera(int index, InputSource& source, std::string& problem) {
    try {
        const DecoderMessagesQuieted quiet;
        source.video = std::make_unique<cv::VideoCapture>(index);
    } catch (const std::exception&) {
        // An exception and a capture that did not open lead to the same message below. The stall
        // time is not handed to this function, so it does not bound the opening of a camera.
        source.video.reset();
    }
    if (!source.video || !source.video->isOpened()) {
        problem = "the camera cannot be opened";
        return false;
    }
    source.live = LiveKind::camera;
    return read_first_frame(source, problem);
}

}  // namespace

bool is_stream_address(const std::string& input) {
    const size_t separator = input.find("://");
    if (separator == std::string::npos || separator == 0) return false;
    // The casts matter: the character class functions are undefined for negative values, which
    // bytes above 127 have where char is signed.
    if (std::isalpha(static_cast<unsigned char>(input[0])) == 0) return false;
    for (size_t i = 1; i < separator; ++i) {
        const unsigned char c = static_cast<unsigned char>(input[i]);
        if (std::isalnum(c) == 0 && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

bool is_fifo(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a FIFO counts as one; a path that cannot be
    // examined does not.
    return stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

std::string camera_input_name(int camera_index) { return "camera" + std::to_string(camera_index); }

bool open_live_input(const std::string& input, int camera_index, double stall_seconds, InputSource& source,
                     std::string& problem) {
    // The order settles overlaps: a camera index of 0 or more wins over whatever input says, and
    // "-" is not looked up as a path.
    if (camera_index >= 0) return open_camera(camera_index, source, problem);
    if (input == kStandardInput) return open_standard_input(stall_seconds, source, problem);
    if (is_stream_address(input)) return open_network_stream(input, stall_seconds, source, problem);
    // A FIFO opened without waiting for a writer; the reads wait instead,
    // for at most the stall time.
    const int fd = ::open(input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    const bool opened = open_pipe(fd, stall_seconds, source, problem);
    ::close(fd);
    return opened;
}

bool live_input_stalled(const InputSource& source, double stall_seconds, double slowest_last_read_seconds) {
    switch (source.live) {
        case LiveKind::pipe:
            return source.relay && source.relay->stalled();
        case LiveKind::network:
            // With a stall time of 10 s, a slowest read of 9 s or more counts as a stall, and one
            // of 8.5 s as the stream's end.
            return slowest_last_read_seconds >= stall_seconds * kStallMargin;
        case LiveKind::camera:
            return true;  // a camera has no end: it stopped delivering
        case LiveKind::none:
            break;
    }
    return false;
}

}  // namespace zelnor
