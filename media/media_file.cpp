#include "media/media_file.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include "media/decoder_quiet.h"
#include "media/media_signature.h"

namespace zelnor {

namespace {

// The reason for a decoding whose memory could not be had: the words the
// core uses for its own allocation failures (kOutOfMemoryMessage).
constexpr const char* kOutOfMemoryReason = "Unable to allocate memory";

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

MediaFile refused(std::string problem) {
    MediaFile media;
    media.problem = std::move(problem);
    return media;
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// libpng's complaints about colour-profile metadata and its note on
// interlacing say nothing about the pixels.
bool harmless_png_warning(const std::string& message) {
    if (message.find("CRC") != std::string::npos) return false;
    for (const char* prefix : {"iCCP:", "sRGB:", "cHRM:", "gAMA:", "Interlace handling"}) {
        if (starts_with(message, prefix)) return true;
    }
    return false;
}

// The decoders' first error message (libpng's, or any line for libjpeg),
// for an image that did not decode.
std::string decoder_error(const std::string& decoder_text) {
    std::istringstream lines(decoder_text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '[') continue;  // the image library's own log
        if (starts_with(line, "libpng error: ")) return line.substr(14);
    }
    return corrupt_data_message(decoder_text);
}

bool read_all(int fd, std::vector<uint8_t>& bytes, size_t size_hint) {
    bytes.reserve(size_hint);
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

std::string format_name(ImageFormat format) { return format == ImageFormat::png ? "PNG" : "JPEG"; }

}  // namespace

std::string corrupt_data_message(const std::string& decoder_text) {
    std::istringstream lines(decoder_text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '[') continue;
        if (starts_with(line, "libpng warning: ")) {
            std::string message = line.substr(16);
            if (!harmless_png_warning(message)) return message;
            continue;
        }
        if (starts_with(line, "libpng error: ")) return line.substr(14);
        return line;  // libjpeg prints its warnings as they are
    }
    return "";
}

MediaFile decode_image_bytes(const std::vector<uint8_t>& bytes) {
    MediaFile media;
    media.cut_format = truncated_image_format(bytes);
    std::string decoder_text;
    try {
        const DecoderMessagesQuieted quiet;
        if (!bytes.empty()) media.image = cv::imdecode(bytes, cv::IMREAD_COLOR);
        decoder_text = quiet.caught();
    } catch (const cv::Exception& e) {
        // The image library checks the header's size before it allocates,
        // and reports a failed allocation of the pixels as its own error.
        const bool too_large = e.func.find("validateInputImageSize") != std::string::npos;
        if (e.code == cv::Error::StsNoMem) return refused(kOutOfMemoryReason);
        return refused(too_large ? "its header claims a size larger than the image library decodes"
                                 : "the image decoder failed (" + e.err + ")");
    } catch (const std::bad_alloc&) {
        return refused(kOutOfMemoryReason);
    } catch (const std::exception& e) {
        return refused(std::string("the image decoder failed (") + e.what() + ")");
    }
    if (media.image.empty()) {
        if (media.cut_format != ImageFormat::other) {
            return refused("the " + format_name(media.cut_format) + " file is cut short and could not be decoded");
        }
        const std::string why = decoder_error(decoder_text);
        return refused("the image could not be decoded" + (why.empty() ? std::string() : " (" + why + ")"));
    }
    media.kind = MediaKind::image;
    media.corrupt_data = corrupt_data_message(decoder_text);
    return media;
}

MediaFile open_media_file(const std::string& path, MediaWanted wanted) {
    // Looked at before it is opened: opening a FIFO or a device may block
    // or act.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return refused(std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return refused("is a folder");
    if (!S_ISREG(info.st_mode)) return refused("is not a regular file");
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) return refused(std::strerror(errno));
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return refused("is not a regular file");

    uint8_t head[kMediaHeadBytes];
    const ssize_t got = ::pread(file.get(), head, sizeof head, 0);
    if (got < 0) return refused(std::strerror(errno));
    const MediaSignature signature = media_signature(head, static_cast<size_t>(got));
    if (signature == MediaSignature::none) return refused(kNotMedia);
    if (signature == MediaSignature::image) {
        std::vector<uint8_t> bytes;
        try {
            if (!read_all(file.get(), bytes, static_cast<size_t>(info.st_size))) return refused(std::strerror(errno));
        } catch (const std::bad_alloc&) {
            return refused("there is not enough memory to read the image");
        }
        return decode_image_bytes(bytes);
    }
    if (wanted == MediaWanted::image_only) return refused("is a video");
    MediaFile media;
    try {
        const DecoderMessagesQuieted quiet;
        // The file decoder reads the open descriptor: the name is never
        // looked at again, nor read as anything but a file.
        media.video = std::make_unique<cv::VideoCapture>("/proc/self/fd/" + std::to_string(file.get()),
                                                         cv::CAP_FFMPEG);
    } catch (const std::exception& e) {
        return refused(std::string("the video decoder failed (") + e.what() + ")");
    }
    if (!media.video->isOpened()) return refused("the video could not be opened");
    media.kind = MediaKind::video;
    return media;
}

}  // namespace zelnor
