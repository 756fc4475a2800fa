// Small synthetic images made in memory: smooth pictures, noise and transparency.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// Sample `c` (0..3 as red, green, blue, alpha) of pixel `p` in any layout, at 16 bits: an 8-bit v
// reads as v × 257, grey as all three colours, an absent alpha as opaque.
inline std::uint32_t sample16(const imageio::Image& img, std::size_t p, int c) {
    if (c == 3 && !img.has_alpha_channel())
        return 65535;
    int at = c == 3 ? img.channels - 1 : (img.channels <= 2 ? 0 : c);
    std::size_t i = p * img.channels + std::size_t(at);
    if (img.depth == 8)
        return img.pixels[i] * 257u;
    std::uint16_t v;
    std::memcpy(&v, img.pixels.data() + 2 * i, 2);
    return v;
}

// The same samples, whatever layout and depth either image holds them in.
inline bool same_samples(const imageio::Image& a, const imageio::Image& b) {
    if (a.width != b.width || a.height != b.height)
        return false;
    std::size_t n = std::size_t(a.width) * a.height;
    for (std::size_t p = 0; p < n; ++p)
        for (int c = 0; c < 4; ++c)
            if (sample16(a, p, c) != sample16(b, p, c))
                return false;
    return true;
}

}  // namespace qb::test
