// Reading image files for recognition: the decoder chosen by extension, a retry by content, and
// conversion to the engine's RGB image.
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/result.h"
#include "imageio/imageio.h"
#include "velkocr/core/errors.h"
#include "velkocr/domain/image.h"

namespace qb::velkocr {

// 512 MiB of RGBA: larger images are refused from their header, before pixels are allocated.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t(1) << 27;

// The file decoded as stored (no EXIF orientation applied), or the decoder's error text.
Result<imageio::Image> open_image_any_format(const std::filesystem::path& path);

// 8-bit RGB; translucent pixels are drawn over white first so dark text on a transparent
// background stays readable. Failures are image-load errors carrying the decoder's text.
Expected<RgbImage> load_image(const std::filesystem::path& path);

// The engine's image from decoded pixels of any layout and depth (composited over white when
// translucent).
RgbImage to_rgb_image(const imageio::Image& image);

}  // namespace qb::velkocr
