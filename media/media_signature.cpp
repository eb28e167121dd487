/*
 * Classifies a file's leading bytes by comparing them with fixed signatures. media_signature()
 * asks is_image() first and is_video() second, so the first match decides, and bytes that match
 * neither give none. Fixed signatures go through at(), which checks the length before it compares,
 * so a short head fails the test instead of being read past its end. No state is kept between
 * calls.
 */
#include "media/media_signature.h"

#include <cstring>
#include <initializer_list>

namespace zelnor {

namespace {

bool at(const uint8_t* head, size_t size, size_t offset, const char* bytes, size_t length) {
    return size >= offset + length && std::memcmp(head + offset, bytes, length) == 0;
}

// strlen measures the text, so a signature that holds a zero byte has to go through at() with its
// length.
bool starts(const uint8_t* head, size_t size, const char* text) {
    return at(head, size, 0, text, std::strlen(text));
}

bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The size field of a BMP file's information header: one of the known ones.
bool bmp_info_header(const uint8_t* h, size_t n) {
    // The four-byte field starts at offset 14, hence 18 bytes. "BM" alone is two letters that
    // plain text may begin with, so this field has to match too.
    if (n < 18) return false;
    // Little-endian: 28 00 00 00 (hex) gives 40. The top byte is cast first so that its shift
    // cannot reach the sign bit of an int.
    const uint32_t size = h[14] | (h[15] << 8) | (h[16] << 16) | (static_cast<uint32_t>(h[17]) << 24);
    for (const uint32_t known : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
        if (size == known) return true;
    }
    return false;
}

bool is_image(const uint8_t* h, size_t n) {
    if (at(h, n, 0, "\xFF\xD8\xFF", 3)) return true;                       // JPEG
    if (at(h, n, 0, "\x89PNG\r\n\x1A\n", 8)) return true;                  // PNG
    if (starts(h, n, "BM") && bmp_info_header(h, n)) return true;          // BMP
    if (at(h, n, 0, "II*\0", 4) || at(h, n, 0, "MM\0*", 4)) return true;   // TIFF
    if (starts(h, n, "RIFF") && at(h, n, 8, "WEBP", 4)) return true;       // WebP
    if (n >= 3 && h[0] == 'P' && h[1] >= '1' && h[1] <= '7' && is_space(h[2])) return true;  // PNM, PAM
    if (n >= 3 && h[0] == 'P' && (h[1] == 'F' || h[1] == 'f') && is_space(h[2])) return true; // PFM
    if (at(h, n, 0, "\x59\xA6\x6A\x95", 4)) return true;                   // Sun raster
    if (at(h, n, 0, "\0\0\0\x0CjP  \r\n\x87\n", 12) || at(h, n, 0, "\xFF\x4F\xFF\x51", 4)) return true;  // JPEG 2000
    if (at(h, n, 0, "\x76\x2F\x31\x01", 4)) return true;                   // OpenEXR
    if (starts(h, n, "#?RADIANCE") || starts(h, n, "#?RGBE")) return true; // Radiance HDR
    return false;
}

// An MPEG transport stream: sync bytes every `packet` bytes from `first`.
bool transport_stream(const uint8_t* h, size_t n, size_t first, size_t packet) {
    // With first 4 and packet 192, offsets 4, 196 and 388 must all hold 0x47, so a head shorter
    // than 389 bytes does not match.
    for (size_t i = 0; i < 3; ++i) {
        const size_t offset = first + i * packet;
        if (offset >= n || h[offset] != 0x47) return false;
    }
    return true;
}

// An H.264 or H.265 elementary stream: a start code and a parameter set or
// access unit delimiter.
bool elementary_stream(const uint8_t* h, size_t n) {
    const size_t code = at(h, n, 0, "\0\0\0\x01", 4) ? 4 : at(h, n, 0, "\0\0\x01", 3) ? 3 : 0;
    if (code == 0 || n <= code + 1) return false;
    // The unit type sits in different bits of the same byte: for H.264 0x67 & 0x1F is 7, for H.265
    // (0x40 >> 1) & 0x3F is 32. Both readings are tried, since the start code does not tell the
    // two apart.
    const uint8_t avc = h[code] & 0x1F;
    const uint8_t hevc = (h[code] >> 1) & 0x3F;
    const bool avc_start = (h[code] & 0x80) == 0 && (avc == 7 || avc == 9);
    const bool hevc_start = (h[code] & 0x81) == 0 && (hevc == 32 || hevc == 33 || hevc == 35);
    return avc_start || hevc_start;
}

bool is_video(const uint8_t* h, size_t n) {
    if (starts(h, n, "RIFF") && at(h, n, 8, "AVI ", 4)) return true;
    for (const char* box : {"ftyp", "moov", "mdat", "free", "wide", "skip"}) {
        // The box type follows a four-byte size, which is not checked.
        if (at(h, n, 4, box, 4)) return true;                               // MP4, MOV, 3GP
    }
    if (at(h, n, 0, "\x1A\x45\xDF\xA3", 4)) return true;                   // Matroska, WebM
    if (transport_stream(h, n, 0, 188) || transport_stream(h, n, 4, 192)) return true;
    // Both codes end in a byte with its top bit set, which elementary_stream() rejects, so they
    // are matched here.
    if (at(h, n, 0, "\0\0\x01\xBA", 4) || at(h, n, 0, "\0\0\x01\xB3", 4)) return true;  // MPEG-PS, MPEG video
    if (elementary_stream(h, n)) return true;
    if (starts(h, n, "FLV\x01") || starts(h, n, "OggS")) return true;
    if (at(h, n, 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8)) return true;   // ASF, WMV
    if (at(h, n, 0, "\x06\x0E\x2B\x34", 4)) return true;                   // MXF
    if (starts(h, n, "DKIF") || starts(h, n, "YUV4MPEG2") || starts(h, n, ".RMF")) return true;
    if (starts(h, n, "nut/multimedia container")) return true;
    if (starts(h, n, "GIF87a") || starts(h, n, "GIF89a")) return true;
    return false;
}

}  // namespace

MediaSignature media_signature(const uint8_t* head, size_t size) {
    if (is_image(head, size)) return MediaSignature::image;
    if (is_video(head, size)) return MediaSignature::video;
    return MediaSignature::none;
}

}  // namespace zelnor
