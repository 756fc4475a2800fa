/*
 * Cuts rectangles out of images and turns images by quarter or half turns, each time writing into
 * a newly allocated image and leaving the source untouched. Pixels are copied as whole three-byte
 * units, so no value is blended or changed.
 */
#include "velkocr/domain/image.h"

#include <cstring>

namespace qb::velkocr {

RgbImage sub_image(const RgbImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                   std::uint32_t h) {
    RgbImage out(w, h);
    // Rows are contiguous and unpadded, so one copy of w * 3 bytes moves a row; nothing here
    // checks the bounds.
    for (std::uint32_t r = 0; r < h; ++r)
        std::memcpy(out.pixel(0, r), image.pixel(x, y + r), std::size_t(w) * 3);
    return out;
}

RgbImage rotate90_ccw(const RgbImage& image) {
    // The source's right column becomes the top row.
    RgbImage out(image.height, image.width);
    // In a 4-pixel-wide source, (3, 0) lands at (0, 0) and (0, 0) at (0, 3).
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x)
            std::memcpy(out.pixel(y, image.width - 1 - x), image.pixel(x, y), 3);
    return out;
}

RgbImage rotate90_cw(const RgbImage& image) {
    // The source's left column becomes the top row.
    RgbImage out(image.height, image.width);
    // With height 3, (0, 2) lands at (0, 0).
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x)
            std::memcpy(out.pixel(image.height - 1 - y, x), image.pixel(x, y), 3);
    return out;
}

RgbImage rotate180(const RgbImage& image) {
    RgbImage out(image.width, image.height);
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x)
            std::memcpy(out.pixel(image.width - 1 - x, image.height - 1 - y), image.pixel(x, y), 3);
    return out;
}

}  // namespace qb::velkocr
