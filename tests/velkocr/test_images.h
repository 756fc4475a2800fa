// Small images for the recognition engine's tests.
#pragma once

#include <cstdint>

#include "velkocr/domain/image.h"

namespace qb::velkocr {

inline RgbImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                      std::uint8_t b) {
    RgbImage img(w, h);
    for (std::size_t i = 0; i < img.data.size(); i += 3) {
        img.data[i] = r;
        img.data[i + 1] = g;
        img.data[i + 2] = b;
    }
    return img;
}

}  // namespace qb::velkocr
