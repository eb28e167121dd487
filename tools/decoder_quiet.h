#pragma once

namespace zelnor {
// Keeps the decoder libraries' own messages (libjpeg's "Premature end of
// JPEG file", libpng's warnings, FFmpeg's log) off standard error while an
// input is opened or a frame is read: zelnor-detect says what went wrong in
// its own words instead. Standard error is pointed at /dev/null for the
// life of the object and restored after. Not for use while other threads
// may report on standard error.
class DecoderMessagesQuieted {
public:
    DecoderMessagesQuieted();
    DecoderMessagesQuieted(const DecoderMessagesQuieted&) = delete;
    DecoderMessagesQuieted& operator=(const DecoderMessagesQuieted&) = delete;
    ~DecoderMessagesQuieted();

private:
    int saved_ = -1;
};

}  // namespace zelnor
