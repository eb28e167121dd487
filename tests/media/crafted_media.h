#pragma once
// Hand-made broken images for the input tests: a PNG whose header claims a
// size, a JPEG with its frame header's size replaced, and a JPEG with a
// marker in the middle of its compressed data (which the decoder reads past
// with a warning about corrupt data).
#include <cstdint>
#include <string>

namespace crafted {

inline uint32_t crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline std::string big_endian(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

inline std::string png_chunk(const std::string& type, const std::string& data) {
    return big_endian(static_cast<uint32_t>(data.size())) + type + data + big_endian(crc32(type + data));
}

inline const std::string kPngSignature("\x89PNG\r\n\x1A\n", 8);

// A valid PNG header for a width x height 8-bit RGB image, a little pixel
// data and the end chunk.
inline std::string png_claiming(uint32_t width, uint32_t height) {
    const std::string header = big_endian(width) + big_endian(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return kPngSignature + png_chunk("IHDR", header) +
           png_chunk("IDAT", std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8)) + png_chunk("IEND", "");
}

// A baseline JPEG's bytes with the size in its frame header replaced ("" when
// it has no baseline frame header).
inline std::string jpeg_claiming(std::string jpeg, uint16_t width, uint16_t height) {
    const size_t frame = jpeg.find("\xFF\xC0");
    if (frame == std::string::npos || frame + 9 > jpeg.size()) return "";
    jpeg[frame + 5] = static_cast<char>(height >> 8);
    jpeg[frame + 6] = static_cast<char>(height);
    jpeg[frame + 7] = static_cast<char>(width >> 8);
    jpeg[frame + 8] = static_cast<char>(width);
    return jpeg;
}

// A JPEG's bytes with an application marker written over the middle of its
// compressed data: libjpeg says "Corrupt JPEG data: premature end of data
// segment" and still gives an image.
inline std::string jpeg_with_corrupt_data(std::string jpeg) {
    jpeg.replace(jpeg.size() / 2, 2, "\xFF\xE5");
    return jpeg;
}

inline const char* kCorruptJpegMessage = "Corrupt JPEG data: premature end of data segment";

}  // namespace crafted
