#pragma once
// Paths in fixed-size character buffers, copied only whole: a path that does
// not fit with its terminator is refused (false, buffer unchanged), never
// cut into a different path. The dialog shows kPathTooLong for a refusal.
#include <cstddef>
#include <cstring>

inline constexpr const char* kPathTooLong = "The path is too long.";
inline constexpr char kPathSeparator = '/';

template <std::size_t N>
bool CopyPath(char (&destination)[N], const char* source) {
    const std::size_t length = source ? std::strlen(source) : 0;
    if (length + 1 > N) return false;
    if (length > 0) std::memcpy(destination, source, length);
    destination[length] = '\0';
    return true;
}

// destination = folder, the separator, name. The separator is always added,
// also after a folder that ends in one (the root gives "//name", which the
// file system accepts).
template <std::size_t N>
bool JoinPath(char (&destination)[N], const char* folder, const char* name) {
    const std::size_t a = std::strlen(folder);
    const std::size_t b = std::strlen(name);
    if (a + 1 + b + 1 > N) return false;
    std::memcpy(destination, folder, a);
    destination[a] = kPathSeparator;
    std::memcpy(destination + a + 1, name, b + 1);
    return true;
}
