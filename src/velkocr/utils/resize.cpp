/*
 * Hands the packed three-channel bytes to the shared resampler, then moves the resulting buffer
 * into a new RgbImage without copying it.
 */
#include "velkocr/utils/resize.h"

namespace qb::velkocr {

RgbImage resize_image(const RgbImage& image, std::uint32_t width, std::uint32_t height,
                      ResizeFilter filter) {
    imageio::Image out =
        imageio::resize_pixels(image.data, image.width, image.height, 3, width, height, filter);
    RgbImage rgb;
    rgb.width = out.width;
    rgb.height = out.height;
    rgb.data = std::move(out.pixels);
    return rgb;
}

}  // namespace qb::velkocr
