// Small synthetic images made in memory: smooth pictures, noise and transparency.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>

#include "imageio/imageio.h"

namespace qb::test {

// A smooth colour picture with a few hard edges, like a flat illustration or a screenshot.
inline imageio::Image smooth_image(std::uint32_t w, std::uint32_t h, std::uint8_t channels = 3) {
    imageio::Image img = imageio::make_image(w, h, channels);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = img.pixels.data() + (std::size_t(y) * w + x) * channels;
            std::uint8_t r = std::uint8_t(255 * x / std::max(1u, w - 1));
            std::uint8_t g = std::uint8_t(255 * y / std::max(1u, h - 1));
            std::uint8_t b = (x / 16 + y / 16) % 2 ? 200 : 40;
            if (channels >= 3)
                p[0] = r, p[1] = g, p[2] = b;
            else
                p[0] = std::uint8_t((r + g) / 2);
            if (channels == 4)
                p[3] = 255;
            if (channels == 2)
                p[1] = 255;
        }
    return img;
}

// Uniform random samples: no encoder can shrink it much, and 256 colours cannot render it.
inline imageio::Image noise_image(std::uint32_t w, std::uint32_t h, std::uint32_t seed = 1) {
    imageio::Image img = imageio::make_image(w, h, 3);
    std::mt19937 rng(seed);
    for (auto& v : img.pixels) v = std::uint8_t(rng());
    return img;
}

// A smooth picture with fine grain, like a photograph: JPEG renders it far smaller than a
// palette does.
inline imageio::Image photo_image(std::uint32_t w, std::uint32_t h, std::uint32_t seed = 1) {
    imageio::Image img = smooth_image(w, h);
    std::mt19937 rng(seed);
    for (auto& v : img.pixels) v = std::uint8_t(std::clamp(int(v) + int(rng() % 25) - 12, 0, 255));
    return img;
}

// RGBA8 with alpha `a` on the pixels of the left half, opaque elsewhere.
inline imageio::Image half_transparent(imageio::Image rgb, std::uint8_t a) {
    imageio::Image img = imageio::to_rgba8(rgb);
    for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = 0; x < img.width / 2; ++x)
            img.pixels[(std::size_t(y) * img.width + x) * 4 + 3] = a;
    return img;
}

}  // namespace qb::test
