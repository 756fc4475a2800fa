// The common PNGs (8-bit grey, grey + alpha, RGB, RGBA without tRNS; palettes of any depth; not
// interlaced) decoded without libpng: the image data inflated in one call, the rows unfiltered in
// tight loops. Only a file this path checks whole is decoded here; anything else it does not
// vouch for (a bad CRC, an odd chunk, short or surplus data, EXIF) goes to libpng, which then
// reports exactly what it reported before.
#include <emmintrin.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "imageio/internal.h"

namespace qb::imageio::detail {
namespace {

// libpng refuses chunks above its allocation limit before it looks at them.
constexpr std::uint32_t kMaxChunk = 64u << 20;

enum ColourType : std::uint8_t { grey = 0, rgb = 2, indexed = 3, grey_alpha = 4, rgba = 6 };

struct Layout {
    std::uint32_t width = 0, height = 0;
    std::uint8_t bit_depth = 0, colour_type = 0;
    const std::uint8_t* plte = nullptr;
    std::uint32_t plte_len = 0;
    const std::uint8_t* trns = nullptr;
    std::uint32_t trns_len = 0;
    std::vector<std::span<const std::uint8_t>> idat;
    std::size_t idat_bytes = 0;
};

bool is_type(const std::uint8_t* t, const char* name) {
    return std::memcmp(t, name, 4) == 0;
}

bool letters(const std::uint8_t* t) {
    for (int i = 0; i < 4; ++i)
        if (!((t[i] >= 'A' && t[i] <= 'Z') || (t[i] >= 'a' && t[i] <= 'z')))
            return false;
    return true;
}

bool handled_header(const std::uint8_t* d, Layout& l) {
    l.width = be32(d), l.height = be32(d + 4);
    l.bit_depth = d[8], l.colour_type = d[9];
    if (l.width == 0 || l.height == 0 || l.width > 0x7FFFFFFFu || l.height > 0x7FFFFFFFu)
        return false;
    if (d[10] != 0 || d[11] != 0 || d[12] != 0)  // compression, filter, interlace
        return false;
    switch (l.colour_type) {
        case indexed:
            return l.bit_depth == 1 || l.bit_depth == 2 || l.bit_depth == 4 || l.bit_depth == 8;
        case grey:
        case rgb:
        case grey_alpha:
        case rgba:
            return l.bit_depth == 8;
        default:
            return false;
    }
}

// The file's chunks when every one of them is as this path expects: IHDR first, PLTE (indexed
// only) then tRNS (indexed only) before consecutive IDATs, IEND last, CRCs right, no eXIf.
std::optional<Layout> layout_of(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0)
        return std::nullopt;
    Layout l;
    enum { start, header, in_idat, after_idat, done } state = start;
    for (std::size_t at = 8; state != done;) {
        if (bytes.size() - at < 12)
            return std::nullopt;
        const std::uint8_t* c = bytes.data() + at;
        const std::uint32_t len = be32(c);
        const std::uint8_t* type = c + 4;
        if (len > kMaxChunk || bytes.size() - at - 12 < len || !letters(type))
            return std::nullopt;
        if (std::uint32_t(libdeflate_crc32(0, type, len + 4)) != be32(c + 8 + len))
            return std::nullopt;
        const std::uint8_t* data = c + 8;
        const bool critical = (type[0] & 0x20) == 0;
        if (state == start) {
            if (!is_type(type, "IHDR") || len != 13 || !handled_header(data, l))
                return std::nullopt;
            state = header;
        } else if (is_type(type, "IDAT")) {
            if (state == after_idat)  // IDATs not consecutive
                return std::nullopt;
            l.idat.emplace_back(data, len);
            l.idat_bytes += len;
            state = in_idat;
        } else if (is_type(type, "IEND")) {
            if (l.idat.empty() || len != 0)
                return std::nullopt;
            state = done;
        } else if (is_type(type, "PLTE")) {
            if (l.colour_type != indexed || l.plte || state != header || len == 0 || len % 3 != 0 ||
                len / 3 > (1u << l.bit_depth))
                return std::nullopt;
            l.plte = data, l.plte_len = len;
        } else if (is_type(type, "tRNS")) {
            if (l.colour_type != indexed || !l.plte || l.trns || state != header || len == 0 ||
                len > l.plte_len / 3)
                return std::nullopt;
            l.trns = data, l.trns_len = len;
        } else if (critical || is_type(type, "eXIf")) {
            return std::nullopt;
        } else if (state == in_idat) {
            state = after_idat;
        }
        at += 12 + std::size_t(len);
    }
    if (l.colour_type == indexed && !l.plte)
        return std::nullopt;
    return l;
}

std::uint8_t paeth(int a, int b, int c) {
    int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

__m128i load_pixel(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

// Sub and Average on 3- and 4-byte pixels a pixel at a time, the left pixel kept in a register:
// the byte loop waits on each store it reads back. Reads one byte past a 3-byte pixel, which
// the row buffer always holds; writes only the pixel.
template <std::size_t Bpp, bool Average>
void unfilter_pixels(std::uint8_t* row, const std::uint8_t* prev, std::size_t n) {
    const __m128i one = _mm_set1_epi8(1);
    __m128i left = _mm_setzero_si128();
    for (std::size_t i = 0; i < n; i += Bpp) {
        __m128i x = load_pixel(row + i);
        if constexpr (Average) {
            __m128i up = load_pixel(prev + i);
            // The rounded-up average less the carried low bit is the floor the format asks for.
            __m128i avg =
                _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), one));
            left = _mm_add_epi8(x, avg);
        } else {
            left = _mm_add_epi8(x, left);
        }
        const auto v = std::uint32_t(_mm_cvtsi128_si32(left));
        if constexpr (Bpp == 4) {
            std::memcpy(row + i, &v, 4);
        } else {  // from the register: a three-byte copy goes through the stack
            const auto low = std::uint16_t(v);
            std::memcpy(row + i, &low, 2);
            row[i + 2] = std::uint8_t(v >> 16);
        }
    }
}

// One row undone in place over `row` (n bytes); `prev` is the row above, unfiltered (zeros first).
template <std::size_t Bpp>
bool unfilter_row(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prev, std::size_t n) {
    constexpr bool kPixels = Bpp == 3 || Bpp == 4;
    switch (filter) {
        case 0:
            return true;
        case 1:
            if constexpr (kPixels)
                unfilter_pixels<Bpp, false>(row, prev, n);
            else
                for (std::size_t i = Bpp; i < n; ++i) row[i] = std::uint8_t(row[i] + row[i - Bpp]);
            return true;
        case 2:
            for (std::size_t i = 0; i < n; ++i) row[i] = std::uint8_t(row[i] + prev[i]);
            return true;
        case 3:
            if constexpr (kPixels) {
                unfilter_pixels<Bpp, true>(row, prev, n);
                return true;
            }
            for (std::size_t i = 0; i < Bpp && i < n; ++i)
                row[i] = std::uint8_t(row[i] + (prev[i] >> 1));
            for (std::size_t i = Bpp; i < n; ++i)
                row[i] = std::uint8_t(row[i] + ((row[i - Bpp] + prev[i]) >> 1));
            return true;
        case 4:
            for (std::size_t i = 0; i < Bpp && i < n; ++i) row[i] = std::uint8_t(row[i] + prev[i]);
            for (std::size_t i = Bpp; i < n; ++i)
                row[i] = std::uint8_t(row[i] + paeth(row[i - Bpp], prev[i], prev[i - Bpp]));
            return true;
        default:
            return false;
    }
}

using RowFn = bool (*)(std::uint8_t, std::uint8_t*, const std::uint8_t*, std::size_t);

RowFn row_fn(std::size_t bpp) {
    switch (bpp) {
        case 1:
            return unfilter_row<1>;
        case 2:
            return unfilter_row<2>;
        case 3:
            return unfilter_row<3>;
        default:
            return unfilter_row<4>;
    }
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The stored rows (filter byte, then the row) inflated: exactly their size from exactly the
// stream, or nothing.
std::optional<std::vector<std::uint8_t>> inflated(const Layout& l, std::size_t stored) {
    std::vector<std::uint8_t> z;
    std::span<const std::uint8_t> stream = l.idat[0];
    if (l.idat.size() > 1) {
        z.reserve(l.idat_bytes);
        for (auto s : l.idat) z.insert(z.end(), s.begin(), s.end());
        stream = z;
    }
    // zlib refuses distances beyond the window the header declares; libdeflate does not look.
    if (stream.size() < 2 ||
        ((stream[0] >> 4) < 7 && stored > (std::size_t(1) << ((stream[0] >> 4) + 8))))
        return std::nullopt;
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
    if (!d)
        return std::nullopt;
    std::vector<std::uint8_t> out(stored);
    std::size_t in_used = 0, out_used = 0;
    if (libdeflate_zlib_decompress_ex(d.get(), stream.data(), stream.size(), out.data(), stored,
                                      &in_used, &out_used) != LIBDEFLATE_SUCCESS ||
        in_used != stream.size() || out_used != stored)
        return std::nullopt;
    return out;
}

}  // namespace

std::optional<Result<Image>> decode_png_fast(std::span<const std::uint8_t> bytes,
                                             const DecodeOptions& o) {
    auto l = layout_of(bytes);
    if (!l)
        return std::nullopt;
    if (auto ok = check_pixels(l->width, l->height, o); !ok.ok())
        return Result<Image>(ok.error());
    const std::size_t channels = l->colour_type == rgba         ? 4
                                 : l->colour_type == rgb        ? 3
                                 : l->colour_type == grey_alpha ? 2
                                                                : 1;
    const std::size_t row_bytes = (std::size_t(l->width) * channels * l->bit_depth + 7) / 8;
    const std::size_t stored = (row_bytes + 1) * l->height;
    if (stored > bytes.size() * kMaxDeflateRatio + 65536)
        return Result<Image>(error("file is truncated"));
    auto rows = inflated(*l, stored);
    if (!rows)
        return std::nullopt;

    // Undone in place: each row moves down over its filter byte, so the row above stays whole.
    const RowFn unfilter = row_fn(std::max<std::size_t>(1, channels * l->bit_depth / 8));
    const std::vector<std::uint8_t> zeros(row_bytes + 1);
    std::uint8_t* data = rows->data();
    for (std::uint32_t y = 0; y < l->height; ++y) {
        std::uint8_t filter = data[y * (row_bytes + 1)];
        std::uint8_t* row = data + std::size_t(y) * row_bytes;
        std::memmove(row, row + y + 1, row_bytes);
        if (!unfilter(filter, row, y ? row - row_bytes : zeros.data(), row_bytes))
            return std::nullopt;
    }
    rows->resize(row_bytes * l->height);

    Image img;
    img.width = l->width;
    img.height = l->height;
    img.depth = 8;
    if (l->colour_type != indexed) {
        img.channels = std::uint8_t(channels);
        img.pixels = std::move(*rows);
        return Result<Image>(std::move(img));
    }
    // Palette entries as RGBA; tRNS gives the first alphas, the rest are opaque.
    const std::uint32_t entries = l->plte_len / 3;
    std::uint8_t table[256][4];
    for (std::uint32_t i = 0; i < entries; ++i) {
        std::memcpy(table[i], l->plte + 3 * i, 3);
        table[i][3] = i < l->trns_len ? l->trns[i] : 255;
    }
    img.channels = l->trns ? 4 : 3;
    img.pixels.resize(img.row_bytes() * img.height);
    const int bits = l->bit_depth, per_byte = 8 / bits, mask = (1 << bits) - 1;
    std::uint8_t* out = img.pixels.data();
    for (std::uint32_t y = 0; y < l->height; ++y) {
        const std::uint8_t* row = rows->data() + std::size_t(y) * row_bytes;
        for (std::uint32_t x = 0; x < l->width; ++x) {
            unsigned index =
                bits == 8 ? row[x]
                          : (row[x / per_byte] >> (8 - bits * (int(x % per_byte) + 1))) & mask;
            // libpng warns and goes on with black for an index past the palette: left to it.
            if (index >= entries)
                return std::nullopt;
            std::memcpy(out, table[index], img.channels);
            out += img.channels;
        }
    }
    return Result<Image>(std::move(img));
}

}  // namespace qb::imageio::detail
