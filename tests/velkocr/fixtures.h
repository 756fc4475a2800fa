// Models and small images for the recognition engine's tests.
#pragma once

#include <cstdint>
#include <string>

#include "velkocr/domain/image.h"

namespace qb::velkocr {

// A model made by models/make_tiny_models.py at build time.
inline std::string tiny(const char* name) {
    return std::string(QB_TINY_MODELS) + "/" + name + ".onnx";
}

// A file of the real PP-OCRv4 set from deps/npm.
inline std::string real(const char* name) {
    return std::string(QB_OCR_MODELS) + "/" + name;
}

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
