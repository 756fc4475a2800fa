// Image files for command tests: written by our own encoders, read back by our decoders.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "imageio/imageio.h"

namespace qb::test {

inline void write_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Lossless PNG: a decoded file holds the same samples as `img`, perhaps in a smaller layout
// (grey for equal colour channels, no alpha when all is opaque, 8 bits for 16-bit v × 257).
inline std::string write_png(const std::string& path, const imageio::Image& img) {
    auto png = imageio::encode_png(img);
    EXPECT_TRUE(png.ok());
    write_bytes(path, png.ok() ? png.value() : Bytes{});
    return path;
}

inline std::string write_bmp(const std::string& path, const imageio::Image& img) {
    write_bytes(path, imageio::encode_bmp(img));
    return path;
}

inline std::string write_jpeg(const std::string& path, const imageio::Image& img) {
    auto jpeg = imageio::encode_jpeg(imageio::to_rgb8(img), {.quality = 90});
    EXPECT_TRUE(jpeg.ok());
    write_bytes(path, jpeg.ok() ? jpeg.value() : Bytes{});
    return path;
}

// Decodes a file by its content; an empty image when that fails.
inline imageio::Image read_image(const std::string& path) {
    auto img = imageio::decode_file(path);
    EXPECT_TRUE(img.ok()) << path << ": " << (img.ok() ? "" : img.error_text());
    return img.ok() ? img.value() : imageio::Image{};
}

}  // namespace qb::test
