/*
 * Points file descriptor 2 at an in-memory file, or at /dev/null when that cannot be created, and
 * puts the saved descriptor back on destruction.
 */
#include "media/decoder_quiet.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace zelnor {

namespace {

constexpr size_t kMostCaught = 65536;

}  // namespace

DecoderMessagesQuieted::DecoderMessagesQuieted() {
    std::fflush(stderr);
    caught_ = ::memfd_create("decoder-messages", MFD_CLOEXEC);
    const int target = caught_ >= 0 ? caught_ : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (target < 0) return;
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    // Without a saved duplicate the original could not be restored, so standard error then stays
    // as it was.
    if (saved_ >= 0) ::dup2(target, STDERR_FILENO);
    if (target != caught_) ::close(target);
}

DecoderMessagesQuieted::~DecoderMessagesQuieted() {
    if (saved_ >= 0) {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    if (caught_ >= 0) ::close(caught_);
}

std::string DecoderMessagesQuieted::caught() const {
    if (caught_ < 0) return "";
    std::fflush(stderr);
    std::string text(kMostCaught, '\0');
    // pread leaves the offset shared with descriptor 2 alone, so later messages still append.
    const ssize_t got = ::pread(caught_, text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

}  // namespace zelnor
