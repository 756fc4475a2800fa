/*
 * Decodes BMP files with palette, 16, 24 or 32-bit pixels and the two run-length encodings into
 * RGB or RGBA images. read_header turns the file's header variants into one Header, with channel
 * masks for direct colour and a palette for indexed pixels. decode_bmp then checks the claimed
 * size against the limit and the data present before it allocates the image. Run-length data goes
 * to decode_rle, while other rows are unpacked in place; both use target_row to turn file order
 * into top-to-bottom order.
 */
#include <bit>

#include "imageio/internal.h"

namespace qb::imageio::detail {
namespace {

constexpr std::uint64_t kMaxRlePixelsPerByte = 4096;
constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;

// One colour channel within a packed pixel. A zero mask leaves max at 0, which marks the channel
// as absent.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (m) {
            shift = std::countr_zero(m);
            max = m >> shift;
        }
    }
    std::uint8_t get(std::uint32_t v, std::uint8_t absent) const {
        if (!max)
            return absent;
        // Scales to 0..255, rounding to nearest. A 5-bit channel has max 31, so 16 becomes (16 *
        // 255 + 15) / 31 = 132 and 31 becomes 255.
        return std::uint8_t((((v & mask) >> shift) * 255 + max / 2) / max);
    }
};

struct Header {
    // 64-bit so that the most negative 32-bit height can be negated.
    std::int64_t width = 0, height = 0;
    bool top_down = false;
    int bpp = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t offset = 0;
    Channel r, g, b, a;
    std::vector<PaletteEntry> palette;
};

Result<Header> read_header(std::span<const std::uint8_t> d) {
    // 26 bytes reach the end of the shortest header's fields, whose last one is the bit depth at
    // 24.
    if (d.size() < 26 || d[0] != 'B' || d[1] != 'M')
        return error("not a BMP file");
    Header h;
    h.offset = le32(&d[10]);
    std::uint32_t dib = le32(&d[14]);
    std::size_t palette_at = 14 + std::size_t(dib);
    int entry = 4;
    if (dib == 12) {
        h.width = le16(&d[18]);
        h.height = le16(&d[20]);
        h.bpp = le16(&d[24]);
        // The 12-byte header has 16-bit sizes and three-byte palette entries; longer headers pad
        // each entry to four.
        entry = 3;
    } else if (dib >= 40 && d.size() >= 54) {
        h.width = std::int32_t(le32(&d[18]));
        h.height = std::int32_t(le32(&d[22]));
        h.bpp = le16(&d[28]);
        h.compression = le32(&d[30]);
        // The colour masks start at offset 54 in both layouts: right behind a 40-byte header, or
        // inside a longer one.
        if (h.compression == kBitfields || h.compression == kAlphaBitfields) {
            std::size_t masks = h.compression == kAlphaBitfields ? 4 : 3;
            if (dib == 40)
                palette_at += 4 * masks;
            if (d.size() < 54 + 4 * masks)
                return error("file is truncated");
            h.r = Channel(le32(&d[54]));
            h.g = Channel(le32(&d[58]));
            h.b = Channel(le32(&d[62]));
            if (masks == 4 || dib >= 56)
                h.a = Channel(le32(&d[66]));
        }
    } else {
        return error("unsupported BMP header");
    }
    // A negative height means the rows are stored top to bottom.
    if (h.height < 0) {
        h.top_down = true;
        h.height = -h.height;
    }
    if (h.width <= 0 || h.height <= 0)
        return error("invalid image size");
    // Uncompressed pixels carry no masks, so the standard ones are filled in, 5 bits per channel
    // for 16-bit pixels. That lets decode_bmp use one path for direct colour.
    if (h.compression == kRgb && h.bpp == 16) {
        h.r = Channel(0x7C00), h.g = Channel(0x03E0), h.b = Channel(0x001F);
    } else if (h.compression == kRgb && (h.bpp == 24 || h.bpp == 32)) {
        h.r = Channel(0xFF0000), h.g = Channel(0x00FF00), h.b = Channel(0x0000FF);
        if (h.bpp == 32)
            h.a = Channel(0xFF000000);
    }
    bool indexed = h.bpp <= 8;
    bool fits = (h.compression == kRgb && (indexed || h.bpp == 16 || h.bpp == 24 || h.bpp == 32)) ||
                (h.compression == kRle8 && h.bpp == 8) || (h.compression == kRle4 && h.bpp == 4) ||
                ((h.compression == kBitfields || h.compression == kAlphaBitfields) &&
                 (h.bpp == 16 || h.bpp == 32));
    // A bit depth of 0 counts as indexed and is refused here, which matters because decode_bmp
    // divides by the depth and by the row size derived from it.
    if (!fits || (indexed && h.bpp != 1 && h.bpp != 4 && h.bpp != 8))
        return error("unsupported BMP encoding");
    if (indexed) {
        std::uint32_t count = dib >= 40 ? le32(&d[46]) : 0;
        // Zero stands for a full palette, and a count beyond what the depth can index is cut to
        // the same: 256 entries for 8 bits.
        if (count == 0 || count > (1u << h.bpp))
            count = 1u << h.bpp;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::size_t at = palette_at + std::size_t(i) * entry;
            // The palette ends where the pixel data or the file does, so a short table keeps the
            // entries it has.
            if (at + 3 > d.size() || at + 3 > h.offset)
                break;
            // Entries are stored blue, green, red; the fourth byte is ignored and the entry made
            // opaque.
            h.palette.push_back({d[at + 2], d[at + 1], d[at], 255});
        }
        // Lookups fall back to entry 0 for an index out of range, so at least one entry must
        // exist.
        if (h.palette.empty())
            return error("missing palette");
    }
    return h;
}

// Scanline `row` counted in file order lands on this image row.
std::uint32_t target_row(const Header& h, std::int64_t row) {
    // In a bottom-up image of height 4, file row 0 becomes image row 3.
    return std::uint32_t(h.top_down ? row : h.height - 1 - row);
}

// Writes three bytes per pixel, so img must be RGB; decode_bmp makes it so because palette images
// never get alpha.
void put_index(const Header& h, Image& img, std::uint32_t x, std::uint32_t y, unsigned idx) {
    const PaletteEntry& e = h.palette[idx < h.palette.size() ? idx : 0];
    std::uint8_t* p = img.pixels.data() + y * img.row_bytes() + std::size_t(x) * 3;
    p[0] = e.r, p[1] = e.g, p[2] = e.b;
}

Result<void> decode_rle(const Header& h, std::span<const std::uint8_t> d, Image& img) {
    // The codes may skip pixels or stop early; whatever they leave out keeps palette entry 0.
    for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = 0; x < img.width; ++x) put_index(h, img, x, y, 0);
    std::size_t i = h.offset;
    std::int64_t x = 0, row = 0;
    bool four = h.compression == kRle4;
    auto put = [&](unsigned idx) {
        // Pixels beyond the right edge are dropped but still advance x, so an overlong run does
        // not spill into the next row.
        if (x < h.width && row < h.height)
            put_index(h, img, std::uint32_t(x), target_row(h, row), idx);
        ++x;
    };
    // Ends when all rows are done or at the end marker. Each turn consumes at least two bytes, and
    // running out of data first is an error.
    while (row < h.height) {
        if (i + 2 > d.size())
            return error("file is truncated");
        std::uint8_t n = d[i], v = d[i + 1];
        i += 2;
        if (n > 0) {
            // A run of n pixels. With 4 bits the two halves of v alternate, high first: n = 5, v =
            // 0x12 gives 1 2 1 2 1.
            for (int k = 0; k < n; ++k) put(four ? (k % 2 ? v & 15 : v >> 4) : v);
        } else if (v == 0) {
            x = 0, ++row;
        } else if (v == 1) {
            break;
        } else if (v == 2) {
            if (i + 2 > d.size())
                return error("file is truncated");
            // A jump right and onward in file order, which is upward in a bottom-up image.
            x += d[i], row += d[i + 1];
            i += 2;
        } else {
            // v literal pixels follow. Five 4-bit pixels take 3 bytes, and the step below moves on
            // by 4 because literals are padded to an even length.
            std::size_t len = four ? (v + 1) / 2 : v;
            if (i + len > d.size())
                return error("file is truncated");
            for (int k = 0; k < v; ++k)
                put(four ? (k % 2 ? d[i + k / 2] & 15 : d[i + k / 2] >> 4) : d[i + k]);
            i += (len + 1) & ~std::size_t(1);
        }
    }
    return {};
}

}  // namespace

Result<Image> decode_bmp(std::span<const std::uint8_t> d, const DecodeOptions& o) {
    Header h = TRY(read_header(d));
    TRY(check_pixels(std::uint64_t(h.width), std::uint64_t(h.height), o));
    // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, giving a stride of 16
    // bytes.
    std::size_t stride = ((std::size_t(h.width) * h.bpp + 31) / 32) * 4;
    bool rle = h.compression == kRle8 || h.compression == kRle4;
    // The offset is checked first so the subtraction cannot wrap; dividing by the stride avoids a
    // product that might overflow.
    if (h.offset > d.size() || (!rle && (d.size() - h.offset) / stride < std::size_t(h.height)))
        return error("file is truncated");
    // Run-length data may legally stop early, so a few bytes could claim a huge canvas; real
    // files never come near this many pixels per byte.
    if (rle && std::uint64_t(h.width) * std::uint64_t(h.height) >
                   (d.size() - h.offset) * kMaxRlePixelsPerByte)
        return error("file is truncated");

    bool alpha = false;
    if (h.a.max && !h.palette.size()) {
        // 32-bit files often leave the fourth byte zero; only a non-zero one means alpha.
        for (std::int64_t row = 0; row < h.height && !alpha; ++row) {
            const std::uint8_t* src = d.data() + h.offset + row * stride;
            for (std::int64_t x = 0; x < h.width && !alpha; ++x) {
                std::uint32_t v = h.bpp == 32 ? le32(src + 4 * x) : le16(src + 2 * x);
                alpha = (v & h.a.mask) != 0;
            }
        }
    }
    // When every alpha value is zero the image is made RGB; keeping the channel would turn it
    // fully transparent.
    Image img = make_image(std::uint32_t(h.width), std::uint32_t(h.height), alpha ? 4 : 3);
    if (rle) {
        TRY(decode_rle(h, d, img));
        return img;
    }
    for (std::int64_t row = 0; row < h.height; ++row) {
        const std::uint8_t* src = d.data() + h.offset + row * stride;
        std::uint8_t* out = img.pixels.data() + target_row(h, row) * img.row_bytes();
        for (std::int64_t x = 0; x < h.width; ++x, out += img.channels) {
            if (h.bpp <= 8) {
                int per = 8 / h.bpp;
                // The leftmost pixel sits in the highest bits. For 4 bits and x = 3, byte 1 is
                // shifted by 8 - 4 * 2 = 0, taking its low half.
                unsigned idx = (src[x / per] >> (8 - h.bpp * (x % per + 1))) & ((1u << h.bpp) - 1);
                const PaletteEntry& e = h.palette[idx < h.palette.size() ? idx : 0];
                out[0] = e.r, out[1] = e.g, out[2] = e.b;
                continue;
            }
            // 24-bit pixels are assembled as 0xRRGGBB to match the masks set in read_header.
            std::uint32_t v = h.bpp == 32   ? le32(src + 4 * x)
                              : h.bpp == 24 ? (std::uint32_t(src[3 * x + 2]) << 16 |
                                               std::uint32_t(src[3 * x + 1]) << 8 | src[3 * x])
                                            : le16(src + 2 * x);
            out[0] = h.r.get(v, 0), out[1] = h.g.get(v, 0), out[2] = h.b.get(v, 0);
            if (alpha)
                out[3] = h.a.get(v, 255);
        }
    }
    return img;
}

}  // namespace qb::imageio::detail
