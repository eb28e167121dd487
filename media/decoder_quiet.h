#pragma once

#include <string>

namespace zelnor {
// Keeps the decoder libraries' own messages (libjpeg's "Premature end of
// JPEG file", libpng's warnings, FFmpeg's log) off standard error while an
// input is opened or a frame is read: the front ends say what went wrong in
// their own words instead, and may read what the decoders said (caught()).
// Standard error points at an anonymous in-memory file for the life of the
// object and is restored after. Not for use while other threads may report
// on standard error.
class DecoderMessagesQuieted {
public:
    DecoderMessagesQuieted();
    DecoderMessagesQuieted(const DecoderMessagesQuieted&) = delete;
    DecoderMessagesQuieted& operator=(const DecoderMessagesQuieted&) = delete;
    ~DecoderMessagesQuieted();

    // What the decoders wrote to standard error so far (at most 64 KiB).
    std::string caught() const;

private:
    int saved_ = -1;
    int caught_ = -1;
};

}  // namespace zelnor
