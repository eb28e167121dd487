#include "tools/jpeg_completeness.h"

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

// Markers that stand alone, without a length: TEM and the restart markers.
bool is_standalone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

}  // namespace

bool jpeg_is_truncated(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t size = bytes.size();
    if (size < 2 || bytes[0] != kMarkerStart || bytes[1] != kStartOfImage) return false;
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

}  // namespace zelnor
