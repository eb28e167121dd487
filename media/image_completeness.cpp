#include "media/image_completeness.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace zelnor {

namespace {

constexpr uint8_t kMarkerStart = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Markers that stand alone, without a length: TEM and the restart markers.
bool is_standalone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// A JPEG file (it starts with the start-of-image marker) that ends before
// its end-of-image marker.
bool jpeg_is_cut(const std::vector<uint8_t>& bytes) {
    const size_t size = bytes.size();
    size_t at = 2;
    while (at < size) {
        if (bytes[at] != kMarkerStart) {
            ++at;  // stray bytes between segments: the decoder skips them too
            continue;
        }
        while (at < size && bytes[at] == kMarkerStart) ++at;  // fill bytes
        if (at >= size) return true;
        const uint8_t marker = bytes[at++];
        if (marker == kEndOfImage) return false;
        if (marker == 0x00 || is_standalone(marker) || marker == kStartOfImage) continue;
        if (at + 2 > size) return true;
        const size_t length = (static_cast<size_t>(bytes[at]) << 8) | bytes[at + 1];
        if (length < 2 || at + length > size) return true;
        at += length;
        if (marker != kStartOfScan) continue;
        // Entropy-coded data: 0xFF is followed by 0x00 (a stuffed byte) or a
        // restart marker inside it; any other marker ends it.
        while (at + 1 < size) {
            if (bytes[at] == kMarkerStart && bytes[at + 1] != 0x00 &&
                !(bytes[at + 1] >= 0xD0 && bytes[at + 1] <= 0xD7)) {
                break;
            }
            ++at;
        }
        if (at + 1 >= size) return true;
    }
    return true;
}

// A PNG file (it starts with the signature) that ends before its IEND chunk:
// each chunk is a 4-byte big-endian length, a 4-byte type, the data and a
// 4-byte checksum.
bool png_is_cut(const std::vector<uint8_t>& bytes) {
    const size_t size = bytes.size();
    size_t at = sizeof kPngSignature;
    while (at + 8 <= size) {
        const size_t length = (static_cast<size_t>(bytes[at]) << 24) | (static_cast<size_t>(bytes[at + 1]) << 16) |
                              (static_cast<size_t>(bytes[at + 2]) << 8) | bytes[at + 3];
        const bool end = bytes[at + 4] == 'I' && bytes[at + 5] == 'E' && bytes[at + 6] == 'N' && bytes[at + 7] == 'D';
        if (length > size - at - 8 || size - at - 8 - length < 4) return true;
        if (end) return false;
        at += 8 + length + 4;
    }
    return true;
}

bool starts_with(const std::vector<uint8_t>& bytes, const uint8_t* prefix, size_t length) {
    return bytes.size() >= length && std::equal(prefix, prefix + length, bytes.begin());
}

}  // namespace

ImageFormat truncated_image_format(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return truncated_image_format(
        std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

ImageFormat truncated_image_format(const std::vector<uint8_t>& bytes) {
    const uint8_t jpeg_start[] = {kMarkerStart, kStartOfImage};
    if (starts_with(bytes, jpeg_start, sizeof jpeg_start)) return jpeg_is_cut(bytes) ? ImageFormat::jpeg : ImageFormat::other;
    if (starts_with(bytes, kPngSignature, sizeof kPngSignature)) return png_is_cut(bytes) ? ImageFormat::png : ImageFormat::other;
    return ImageFormat::other;
}

}  // namespace zelnor
