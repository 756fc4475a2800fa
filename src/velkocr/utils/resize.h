// Resizing the engine's RGB images with the shared resampler (Lanczos3, triangle, nearest).
#pragma once

#include <cstdint>

#include "imageio/imageio.h"
#include "velkocr/domain/image.h"

namespace qb::velkocr {

using ResizeFilter = imageio::Filter;

// width × height, each at least 1.
RgbImage resize_image(const RgbImage& image, std::uint32_t width, std::uint32_t height,
                      ResizeFilter filter);

}  // namespace qb::velkocr
