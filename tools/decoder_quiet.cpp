/*
 * Swaps the standard error descriptor itself, so text that a C library writes straight to it is
 * caught as well.
 */
#include "tools/decoder_quiet.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace zelnor {

DecoderMessagesQuieted::DecoderMessagesQuieted() {
    std::fflush(stderr);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) return;
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ >= 0) ::dup2(null_fd, STDERR_FILENO);
    ::close(null_fd);
}

DecoderMessagesQuieted::~DecoderMessagesQuieted() {
    // A negative saved_ means nothing was redirected, so there is nothing to restore.
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
}

}  // namespace zelnor
