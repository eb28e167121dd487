#pragma once
// Error: the one exception type the core throws. Its message is the text a
// user sees (without a line end); kind() tells callers what failed without
// reading the text. Thrown only for failures the caller can act on: memory
// that cannot be had or is more than allowed, sizes no matrix can have, a
// frame too large to scan, a model file that is refused, values detection
// cannot run with, a stop request.
// Every routine that throws leaves nothing allocated behind.
#include <stdexcept>
#include <string>

namespace zelnor {

enum class ErrorKind {
    out_of_memory,    // "Unable to allocate memory"
    invalid_size,     // a matrix size of zero or less
    invalid_range,    // a copy range outside a matrix, or a destination of another size
    frame_too_large,  // a frame whose level buffers 32-bit offsets cannot address
    model_refused,    // a model file that cannot be opened or read, with the reason
    invalid_options,  // detection values it cannot run with (a shrink of 0, a threshold not a number), with the reason
    over_budget,      // a frame whose detection would need more memory than allowed, with both sizes
    stopped,          // a detection given up at the caller's stop request
};

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    ErrorKind kind() const { return kind_; }

private:
    ErrorKind kind_;
};

// The message of an allocation failure anywhere in the core.
inline constexpr const char* kOutOfMemoryMessage = "Unable to allocate memory";
// The message of a detection given up at a stop request.
inline constexpr const char* kStoppedMessage = "detection stopped";

}  // namespace zelnor
