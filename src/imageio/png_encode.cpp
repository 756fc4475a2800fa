// Lossless and indexed PNG: the smallest stored layout that decodes to exactly the same samples.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "imageio/png_raster.h"

namespace qb::imageio {
namespace {

using detail::PngColourType;
using detail::PngRaster;

constexpr std::size_t kTinyBytes = 4096;

std::uint16_t sample16(const Image& img, std::size_t i) {
    std::uint16_t v;
    std::memcpy(&v, img.pixels.data() + 2 * i, 2);
    return v;
}

// A 16-bit image whose samples are all v × 257 holds nothing an 8-bit one cannot.
bool fits_8_bits(const Image& img) {
    std::size_t n = img.pixels.size() / 2;
    for (std::size_t i = 0; i < n; ++i)
        if (sample16(img, i) % 257 != 0)
            return false;
    return true;
}

// The samples of channel `c` of every pixel pass `test`.
template <class Test>
bool all_samples(const Image& img, int c, Test test) {
    std::size_t n = std::size_t(img.width) * img.height;
    for (std::size_t p = 0; p < n; ++p) {
        std::size_t i = p * img.channels + std::size_t(c);
        if (!test(img.depth == 16 ? std::uint32_t(sample16(img, i)) : img.pixels[i]))
            return false;
    }
    return true;
}

bool all_opaque(const Image& img) {
    std::uint32_t full = img.depth == 16 ? 65535 : 255;
    return !img.has_alpha_channel() ||
           all_samples(img, img.channels - 1, [&](std::uint32_t v) { return v == full; });
}

bool all_grey(const Image& img) {
    if (img.channels <= 2)
        return true;
    std::size_t n = std::size_t(img.width) * img.height;
    std::size_t step = std::size_t(img.channels) * (img.depth / 8);
    std::size_t len = img.depth / 8;
    for (std::size_t p = 0; p < n; ++p) {
        const std::uint8_t* px = img.pixels.data() + p * step;
        if (std::memcmp(px, px + len, len) != 0 || std::memcmp(px, px + 2 * len, len) != 0)
            return false;
    }
    return true;
}

// The image with only the kept channels (in order), at 8 bits when `to8` (samples exact).
Image keep_channels(const Image& img, std::initializer_list<int> keep, bool to8) {
    Image out;
    out.width = img.width;
    out.height = img.height;
    out.channels = std::uint8_t(keep.size());
    out.depth = to8 ? 8 : img.depth;
    out.pixels.resize(out.row_bytes() * out.height);
    std::size_t n = std::size_t(img.width) * img.height, o = 0;
    for (std::size_t p = 0; p < n; ++p)
        for (int c : keep) {
            std::size_t i = p * img.channels + std::size_t(c);
            if (img.depth == 8)
                out.pixels[o++] = img.pixels[i];
            else if (to8)
                out.pixels[o++] = std::uint8_t(sample16(img, i) / 257);
            else {
                std::memcpy(out.pixels.data() + 2 * o, img.pixels.data() + 2 * i, 2);
                ++o;
            }
        }
    return out;
}

// The reductions that keep every sample: 16 → 8 bits, an opaque alpha dropped, equal colour
// channels as grey.
Image reduced(const Image& img) {
    bool to8 = img.depth == 16 && fits_8_bits(img);
    bool alpha = !all_opaque(img);
    bool grey = all_grey(img);
    if (grey)
        return alpha ? keep_channels(img, {0, img.channels - 1}, to8)
                     : keep_channels(img, {0}, to8);
    return alpha ? keep_channels(img, {0, 1, 2, 3}, to8) : keep_channels(img, {0, 1, 2}, to8);
}

std::uint32_t pack(const std::uint8_t* px, int channels) {
    switch (channels) {
        case 1:
            return std::uint32_t(px[0]) * 0x010101u | 0xFF000000u;
        case 2:
            return std::uint32_t(px[0]) * 0x010101u | std::uint32_t(px[1]) << 24;
        case 3:
            return px[0] | px[1] << 8 | px[2] << 16 | 0xFF000000u;
        default:
            return px[0] | px[1] << 8 | px[2] << 16 | std::uint32_t(px[3]) << 24;
    }
}

// Up to 256 distinct colours and their indices: open addressing over packed RGBA.
class ColourTable {
  public:
    // The colour's index, added when new; nothing once a 257th colour appears.
    std::optional<std::uint8_t> index_of(std::uint32_t colour) {
        if (colour == last_ && count_)
            return last_index_;
        std::size_t slot = (colour * 2654435761u) >> 23;  // 9 bits
        while (used_[slot]) {
            if (keys_[slot] == colour)
                return remember(colour, values_[slot]);
            slot = (slot + 1) & 511;
        }
        if (count_ == 256)
            return std::nullopt;
        used_[slot] = true;
        keys_[slot] = colour;
        values_[slot] = std::uint8_t(count_);
        colours_[count_] = colour;
        return remember(colour, std::uint8_t(count_++));
    }
    std::size_t size() const { return count_; }
    std::uint32_t colour(std::size_t i) const { return colours_[i]; }

  private:
    std::uint8_t remember(std::uint32_t c, std::uint8_t i) {
        last_ = c;
        last_index_ = i;
        return i;
    }
    std::array<std::uint32_t, 512> keys_{};
    std::array<std::uint8_t, 512> values_{};
    std::array<bool, 512> used_{};
    std::array<std::uint32_t, 256> colours_{};
    std::size_t count_ = 0;
    std::uint32_t last_ = 0;
    std::uint8_t last_index_ = 0;
};

std::uint8_t index_bits(std::size_t entries) {
    return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
}

// Rows of `bits`-bit values (1, 2, 4 or 8), packed from the high bits, each row byte-aligned.
std::vector<std::uint8_t> pack_rows(std::span<const std::uint8_t> values, std::uint32_t width,
                                    std::uint32_t height, std::uint8_t bits) {
    if (bits == 8)
        return {values.begin(), values.end()};
    std::size_t row_bytes = (std::size_t(width) * bits + 7) / 8;
    std::vector<std::uint8_t> out(row_bytes * height);
    const int per_byte = 8 / bits;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* v = values.data() + std::size_t(y) * width;
        std::uint8_t* o = out.data() + y * row_bytes;
        for (std::uint32_t x = 0; x < width; ++x)
            o[x / per_byte] |= std::uint8_t(v[x] << (8 - bits * (x % per_byte + 1)));
    }
    return out;
}

// An indexed raster from indices into `palette`: unused entries dropped, equal ones merged, the
// translucent ones first (so tRNS stops early), then the most used.
PngRaster indexed_raster(std::uint32_t width, std::uint32_t height,
                         std::span<const std::uint8_t> indices,
                         std::span<const PaletteEntry> palette) {
    std::array<std::size_t, 256> uses{};
    for (std::uint8_t i : indices) ++uses[i];
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < palette.size(); ++i)
        if (uses[i])
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        bool oa = palette[a].a == 255, ob = palette[b].a == 255;
        return oa != ob ? ob : uses[a] > uses[b];
    });
    std::array<std::uint8_t, 256> remap{};
    PngRaster r{width, height, 8, detail::indexed, {}, {}};
    for (std::size_t i : order) {
        auto same = std::find_if(r.palette.begin(), r.palette.end(), [&](const PaletteEntry& e) {
            return e.r == palette[i].r && e.g == palette[i].g && e.b == palette[i].b &&
                   e.a == palette[i].a;
        });
        if (same == r.palette.end()) {
            r.palette.push_back(palette[i]);
            same = r.palette.end() - 1;
        }
        remap[i] = std::uint8_t(same - r.palette.begin());
    }
    std::vector<std::uint8_t> values(indices.size());
    std::transform(indices.begin(), indices.end(), values.begin(),
                   [&](std::uint8_t i) { return remap[i]; });
    r.bit_depth = index_bits(r.palette.size());
    r.rows = pack_rows(values, width, height, r.bit_depth);
    return r;
}

// The raster of an 8-bit image of at most 256 colours as palette indices; nothing above that.
std::optional<PngRaster> as_indexed(const Image& img) {
    ColourTable table;
    std::vector<std::uint8_t> indices(std::size_t(img.width) * img.height);
    const std::uint8_t* px = img.pixels.data();
    for (std::size_t p = 0; p < indices.size(); ++p, px += img.channels) {
        auto i = table.index_of(pack(px, img.channels));
        if (!i)
            return std::nullopt;
        indices[p] = *i;
    }
    std::vector<PaletteEntry> palette(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        std::uint32_t c = table.colour(i);
        palette[i] = {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16),
                      std::uint8_t(c >> 24)};
    }
    return indexed_raster(img.width, img.height, indices, palette);
}

// The fewest bits (1, 2, 4 or 8) that hold every 8-bit grey value exactly (v = k × 255/(2^b − 1)).
std::uint8_t grey_bits(const Image& grey) {
    for (std::uint8_t bits : {1, 2, 4}) {
        unsigned step = 255 / ((1u << bits) - 1);
        if (std::all_of(grey.pixels.begin(), grey.pixels.end(),
                        [&](std::uint8_t v) { return v % step == 0; }))
            return bits;
    }
    return 8;
}

// The raster of the image in its own layout; grey without alpha at its fewest exact bits.
PngRaster as_direct(const Image& img) {
    static constexpr PngColourType kTypes[] = {detail::grey, detail::grey_alpha, detail::rgb,
                                               detail::rgba};
    PngRaster r{img.width, img.height, img.depth, kTypes[img.channels - 1], {}, {}};
    if (img.depth == 16) {
        r.rows.resize(img.pixels.size());
        for (std::size_t i = 0; i < img.pixels.size() / 2; ++i) {
            std::uint16_t v = sample16(img, i);
            r.rows[2 * i] = std::uint8_t(v >> 8);
            r.rows[2 * i + 1] = std::uint8_t(v);
        }
    } else if (img.channels == 1) {
        r.bit_depth = grey_bits(img);
        std::vector<std::uint8_t> values(img.pixels);
        unsigned step = 255 / ((1u << r.bit_depth) - 1);
        for (auto& v : values) v = std::uint8_t(v / step);
        r.rows = pack_rows(values, img.width, img.height, r.bit_depth);
    } else {
        r.rows = img.pixels;
    }
    return r;
}

bool valid_layout(const Image& img) {
    return img.channels >= 1 && img.channels <= 4 && (img.depth == 8 || img.depth == 16) &&
           img.width > 0 && img.height > 0 &&
           img.pixels.size() == img.row_bytes() * std::size_t(img.height);
}

}  // namespace

Result<Bytes> encode_png(const Image& image) {
    if (!valid_layout(image))
        return error("invalid image layout");
    Image img = reduced(image);
    std::vector<PngRaster> candidates{as_direct(img)};
    if (img.depth == 8)
        if (auto indexed = as_indexed(img)) {
            // A palette that needs as many bits as the direct grey only adds its PLTE.
            bool grey = img.channels == 1;
            if (!grey || indexed->bit_depth < candidates[0].bit_depth) {
                // Few colours pack several pixels a byte: beyond tiny images, where the PLTE
                // chunk can outweigh the rows, direct rows cannot compete.
                if (!grey && indexed->bit_depth < 8 && img.pixels.size() > kTinyBytes)
                    candidates.clear();
                candidates.push_back(std::move(*indexed));
            }
        }
    std::optional<Bytes> best;
    for (const auto& raster : candidates) {
        Bytes png = TRY(detail::write_png(raster));
        if (!best || png.size() < best->size())
            best = std::move(png);
    }
    return std::move(*best);
}

Result<Bytes> encode_png_indexed(std::uint32_t width, std::uint32_t height,
                                 std::span<const std::uint8_t> indices,
                                 std::span<const PaletteEntry> palette, PngStage* failed_stage) {
    if (failed_stage)
        *failed_stage = PngStage::header;
    if (palette.empty() || palette.size() > 256 || width == 0 || height == 0 ||
        indices.size() != std::size_t(width) * height)
        return error("invalid palette image");
    if (std::any_of(indices.begin(), indices.end(),
                    [&](std::uint8_t i) { return i >= palette.size(); }))
        return error("palette index out of range");
    if (failed_stage)
        *failed_stage = PngStage::data;
    return detail::write_png(indexed_raster(width, height, indices, palette));
}

}  // namespace qb::imageio
