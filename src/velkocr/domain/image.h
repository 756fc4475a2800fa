// The engine's image: 8-bit RGB, three bytes per pixel, rows top to bottom without padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qb::velkocr {

struct RgbImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> data;

    RgbImage() = default;
    RgbImage(std::uint32_t w, std::uint32_t h)
        : width(w), height(h), data(std::size_t(w) * h * 3, 0) {}

    bool empty() const { return width == 0 || height == 0; }
    std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) {
        return data.data() + (std::size_t(y) * width + x) * 3;
    }
    const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const {
        return data.data() + (std::size_t(y) * width + x) * 3;
    }
    bool operator==(const RgbImage&) const = default;
};

// A copy of the rectangle [x, x + w) × [y, y + h), which must lie inside the image.
RgbImage sub_image(const RgbImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                   std::uint32_t h);

// Quarter and half turns.
RgbImage rotate90_ccw(const RgbImage& image);
RgbImage rotate90_cw(const RgbImage& image);
RgbImage rotate180(const RgbImage& image);

}  // namespace qb::velkocr
