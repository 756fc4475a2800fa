/*
 * Converts images between channel counts and depths, tests for translucency and writes BMP bytes.
 * The 8-bit conversions share one path: convert8 reduces the samples to 8 bits, each_pixel8 widens
 * each pixel to r, g, b, a, and a small lambda writes the output channels. An image already in the
 * wanted format is returned early, except by flatten_onto_white, which runs every image through
 * the blend.
 */
#include <cstring>

#include "imageio/internal.h"

namespace qb::imageio {
namespace {

// Calls fn(r, g, b, a) for every pixel of an 8-bit image, whatever its channel count.
template <class Fn>
void each_pixel8(const Image& img, Fn fn) {
    // Grey is repeated into r, g and b, and a missing alpha reads as 255, so callers need no case
    // for either.
    const std::uint8_t* p = img.pixels.data();
    std::size_t n = std::size_t(img.width) * img.height;
    for (std::size_t i = 0; i < n; ++i, p += img.channels) {
        switch (img.channels) {
            case 1:
                fn(p[0], p[0], p[0], std::uint8_t(255));
                break;
            case 2:
                fn(p[0], p[0], p[0], p[1]);
                break;
            case 3:
                fn(p[0], p[1], p[2], std::uint8_t(255));
                break;
            default:
                fn(p[0], p[1], p[2], p[3]);
                break;
        }
    }
}

template <int N, class Fn>
Image convert8(const Image& image, Fn fn) {
    // The depth must drop first, because each_pixel8 steps one byte per sample.
    Image src = to_depth8(image);
    Image out = make_image(src.width, src.height, N);
    std::uint8_t* o = out.pixels.data();
    each_pixel8(src, [&](std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        fn(o, r, g, b, a);
        o += N;
    });
    return out;
}

}  // namespace

Image to_depth8(const Image& image) {
    if (image.depth == 8)
        return image;
    Image out = make_image(image.width, image.height, image.channels);
    std::size_t n = out.pixels.size();
    const std::uint8_t* raw = image.pixels.data();
    for (std::size_t i = 0; i < n; ++i) {
        std::uint16_t v;
        std::memcpy(&v, raw + 2 * i, 2);
        // Rounds to nearest: 128 gives 0, 129 gives 1 and 65535 gives 255. The largest sum,
        // 16744192, fits in 32 bits.
        out.pixels[i] = std::uint8_t((std::uint32_t(v) * 255 + 32767) / 65535);
    }
    return out;
}

Image to_rgba8(const Image& image) {
    if (image.channels == 4 && image.depth == 8)
        return image;
    return convert8<4>(image, [](std::uint8_t* o, auto r, auto g, auto b, auto a) {
        o[0] = r, o[1] = g, o[2] = b, o[3] = a;
    });
}

// Alpha is dropped without blending, so a transparent pixel keeps its stored colour;
// flatten_onto_white blends instead.
Image to_rgb8(const Image& image) {
    if (image.channels == 3 && image.depth == 8)
        return image;
    return convert8<3>(
        image, [](std::uint8_t* o, auto r, auto g, auto b, auto) { o[0] = r, o[1] = g, o[2] = b; });
}

Image to_grey8(const Image& image) {
    if (image.channels == 1 && image.depth == 8)
        return image;
    return convert8<1>(image, [](std::uint8_t* o, auto r, auto g, auto b, auto) {
        // The weights add up to 1000, so a pixel with r = g = b keeps its exact value.
        o[0] = std::uint8_t((299 * r + 587 * g + 114 * b + 500) / 1000);
    });
}

Image flatten_onto_white(const Image& image) {
    return convert8<3>(image, [](std::uint8_t* o, auto r, auto g, auto b, auto a) {
        // Rounded blend with white: colour 100 at alpha 128 gives 45312 / 255 = 177. Alpha 255
        // keeps the colour and alpha 0 gives 255.
        auto over = [a](unsigned c) { return std::uint8_t((c * a + 255 * (255 - a) + 127) / 255); };
        o[0] = over(r), o[1] = over(g), o[2] = over(b);
    });
}

bool has_translucency(const Image& image) {
    if (!image.has_alpha_channel())
        return false;
    // Alpha is the last sample of each pixel; the scan stops at the first one below full.
    std::size_t n = std::size_t(image.width) * image.height;
    std::size_t step = image.channels;
    if (image.depth == 16) {
        for (std::size_t i = 0; i < n; ++i) {
            std::uint16_t a;
            std::memcpy(&a, image.pixels.data() + 2 * (i * step + step - 1), 2);
            if (a != 0xFFFF)
                return true;
        }
        return false;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (image.pixels[i * step + step - 1] != 255)
            return true;
    return false;
}

Bytes encode_bmp(const Image& image) {
    Image rgb = to_rgb8(image);
    // BMP rows are padded to a multiple of four bytes: width 5 needs 15 and takes 16.
    std::uint32_t stride = (rgb.width * 3 + 3) & ~3u;
    std::uint32_t data = stride * rgb.height;
    // Zero filling supplies the row padding and the header fields not set below, among them
    // compression 0, meaning uncompressed.
    Bytes out(54 + std::size_t(data), 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = std::uint8_t(v >> (8 * i));
    };
    out[0] = 'B', out[1] = 'M';
    put32(2, std::uint32_t(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, rgb.width);
    put32(22, rgb.height);
    out[26] = 1, out[28] = 24;
    put32(34, data);
    for (std::uint32_t y = 0; y < rgb.height; ++y) {
        // A positive height in the header means rows run bottom to top, so the last image row is
        // written first, its pixels in blue, green, red order.
        const std::uint8_t* src =
            rgb.pixels.data() + std::size_t(rgb.height - 1 - y) * rgb.row_bytes();
        std::uint8_t* dst = out.data() + 54 + std::size_t(y) * stride;
        for (std::uint32_t x = 0; x < rgb.width; ++x)
            dst[3 * x] = src[3 * x + 2], dst[3 * x + 1] = src[3 * x + 1],
                    dst[3 * x + 2] = src[3 * x];
    }
    return out;
}

}  // namespace qb::imageio
