#include "velkocr/utils/resize.h"

namespace qb::velkocr {

RgbImage resize_image(const RgbImage& image, std::uint32_t width, std::uint32_t height,
                      ResizeFilter filter) {
    imageio::Image in;
    in.width = image.width;
    in.height = image.height;
    in.channels = 3;
    in.depth = 8;
    in.pixels = image.data;
    imageio::Image out = imageio::resize(in, width, height, filter);
    RgbImage rgb;
    rgb.width = out.width;
    rgb.height = out.height;
    rgb.data = std::move(out.pixels);
    return rgb;
}

}  // namespace qb::velkocr
