#pragma once
// Whether an image file was cut short. The image library decodes what it has
// of a cut JPEG or PNG and fills the rest (grey for JPEG), so the cut has to
// be found in the file itself, by walking its structure from the start:
// - JPEG: segments by their length, entropy-coded data up to the next
//   marker; a file that ends before the end-of-image marker was cut.
// - PNG: chunks by their length; a file that ends before the IEND chunk
//   was cut.
// Files of other formats are not judged.
#include <cstdint>
#include <string>
#include <vector>

namespace zelnor {

enum class ImageFormat { jpeg, png, other };

// The format of a file that was cut short, or ImageFormat::other when the
// file is whole or not a JPEG or PNG file.
ImageFormat truncated_image_format(const std::string& path);
// The same for a file's bytes.
ImageFormat truncated_image_format(const std::vector<uint8_t>& bytes);

}  // namespace zelnor
