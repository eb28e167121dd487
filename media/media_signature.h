#pragma once
// What a file is by its first bytes: a still image in a format the image
// library reads, a video in a container the video library reads as a video
// file, or neither. Only the content decides, never the name: the video
// library also reads text files (as videos of their text), playlists,
// concatenation lists, session descriptions and image sequences, none of
// which a user means as a video file, and their first bytes match no
// signature here.
//
// Images: JPEG, PNG, BMP, TIFF, WebP, PNM/PAM, Sun raster, JPEG 2000,
// OpenEXR, Radiance HDR, PFM. Videos: AVI, the ISO/QuickTime family (MP4,
// MOV, 3GP), Matroska/WebM, MPEG transport and program streams, MPEG video
// and H.264/H.265 elementary streams, FLV, Ogg, ASF/WMV, MXF, IVF, Y4M,
// RealMedia, NUT and GIF (animated or not, the image library does not read
// it).
#include <cstddef>
#include <cstdint>

namespace zelnor {

enum class MediaSignature { image, video, none };

// The head of a file should hold its first kMediaHeadBytes bytes (or the
// whole file when it is shorter).
inline constexpr size_t kMediaHeadBytes = 4096;

MediaSignature media_signature(const uint8_t* head, size_t size);

}  // namespace zelnor
