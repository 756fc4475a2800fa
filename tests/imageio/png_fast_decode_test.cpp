/*
 * Decodes PNGs twice, once as they are and once with an eXIf chunk added, and requires the same
 * outcome both times: equal channels and samples, or equal error texts. The inputs are written in
 * memory by libpng across colour types, bit depths, palette sizes and row filters. The second test
 * then damages such files by rebuilding their compressed rows, adding chunks, and cutting or
 * flipping bytes. Since the two decodes are compared with each other, the damaged cases need no
 * record of which ones should fail.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <string>

#include "imageio/imageio.h"
#include "support/image_bytes.h"
#include "support/test_images.h"

namespace qb::imageio {
namespace {

// An eXIf chunk (orientation 1, so the pixels stay as stored) sends a PNG down the libpng path:
// every file decodes as the same file with the chunk, bytes, error texts and all.
Bytes via_libpng(Bytes png) {
    Bytes chunk = test::png_chunk("eXIf", test::exif_block(1));
    // The 8-byte signature and the 25-byte IHDR chunk (length 4, type 4, data 13, CRC 4) end at
    // offset 33. The input must hold at least that much, or the insert position lies past its end.
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // right after IHDR
    return png;
}

void expect_same_decode(const Bytes& png, const std::string& what) {
    SCOPED_TRACE(what);
    auto fast = decode(png, Format::png);
    auto slow = decode(via_libpng(png), Format::png);
    // A fatal assertion leaves this helper and not the calling test, so later cases still run. The
    // message shows the error of whichever side failed.
    ASSERT_EQ(fast.ok(), slow.ok()) << (fast.ok() ? slow.error_text() : fast.error_text());
    if (!fast.ok()) {
        EXPECT_EQ(fast.error_text(), slow.error_text());
        return;
    }
    EXPECT_EQ(fast->channels, slow->channels);
    EXPECT_TRUE(test::same_samples(*fast, *slow));
}

struct Kind {
    const char* name;
    int colour_type, bit_depth;
    std::uint32_t width, height;
    int palette_entries, trns_entries;  // palette kinds only
};

// A PNG of `kind` written by libpng with the given row filters; samples from a smooth picture
// with noise, so every filter meets real neighbours.
Bytes write_with_libpng(const Kind& kind, int filters) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a write error by jumping back here. The empty result marks the failure, which
    // the filter test checks before it decodes.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, kind.width, kind.height, kind.bit_depth, kind.colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    int channels = kind.colour_type == PNG_COLOR_TYPE_RGBA         ? 4
                   : kind.colour_type == PNG_COLOR_TYPE_RGB        ? 3
                   : kind.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                   : 1;
    if (kind.colour_type == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> plte;
        std::vector<png_byte> trns;
        // The values wrap modulo 256, so entry 7 has red 259 - 256 = 3. As 37 is odd, the reds of
        // up to 256 entries all differ, and a wrong index shows up as a wrong colour.
        for (int i = 0; i < kind.palette_entries; ++i)
            plte.push_back({png_byte(i * 37), png_byte(255 - i * 11), png_byte(i * 5)});
        for (int i = 0; i < kind.trns_entries; ++i) trns.push_back(png_byte(i * 61));
        png_set_PLTE(png, info, plte.data(), int(plte.size()));
        if (!trns.empty())
            png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
    }
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_write_info(png, info);
    Image src = test::photo_image(kind.width, kind.height);
    // Rounds a partly filled last byte up: 37 pixels of 2 bits are 74 bits, and (74 + 7) / 8 gives
    // 10 bytes.
    const std::size_t row_bytes = (std::size_t(kind.width) * channels * kind.bit_depth + 7) / 8;
    std::vector<png_byte> row(row_bytes);
    for (std::uint32_t y = 0; y < kind.height; ++y) {
        // Palette pixels are ORed into the row, so the bits of the previous row must be cleared
        // first.
        std::fill(row.begin(), row.end(), 0);
        for (std::uint32_t x = 0; x < kind.width; ++x)
            for (int c = 0; c < channels; ++c) {
                // The source is read as three samples per pixel, so the fourth channel of RGBA
                // reuses the first sample as its alpha.
                std::uint8_t v = src.pixels[(std::size_t(y) * kind.width + x) * 3 + c % 3];
                if (kind.colour_type == PNG_COLOR_TYPE_PALETTE) {
                    int per_byte = 8 / kind.bit_depth;
                    // The remainder keeps the index inside the palette.
                    int index = v % kind.palette_entries;
                    // The leftmost pixel takes the highest bits. At 2 bits, x = 5 goes to byte 1,
                    // slot 1, and is shifted left by 8 - 2 * 2 = 4.
                    row[x / per_byte] |=
                        png_byte(index << (8 - kind.bit_depth * (int(x % per_byte) + 1)));
                } else {
                    row[x * channels + c] = v;
                }
            }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Tests pick entries 7, 8 and 9 by position, and the test of an index past the palette repeats the
// 37 × 23 size and 2-bit depth of entry 9. New kinds therefore belong at the end.
const Kind kKinds[] = {
    {"grey", PNG_COLOR_TYPE_GRAY, 8, 37, 23, 0, 0},
    {"grey alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 37, 23, 0, 0},
    {"rgb", PNG_COLOR_TYPE_RGB, 8, 37, 23, 0, 0},
    {"rgba", PNG_COLOR_TYPE_RGBA, 8, 37, 23, 0, 0},
    {"rgb one row", PNG_COLOR_TYPE_RGB, 8, 61, 1, 0, 0},
    {"rgba one column", PNG_COLOR_TYPE_RGBA, 8, 1, 19, 0, 0},
    {"palette 8-bit", PNG_COLOR_TYPE_PALETTE, 8, 37, 23, 200, 0},
    {"palette 8-bit tRNS", PNG_COLOR_TYPE_PALETTE, 8, 37, 23, 200, 3},
    {"palette 4-bit tRNS", PNG_COLOR_TYPE_PALETTE, 4, 37, 23, 11, 11},
    {"palette 2-bit", PNG_COLOR_TYPE_PALETTE, 2, 37, 23, 3, 0},
    {"palette 1-bit tRNS", PNG_COLOR_TYPE_PALETTE, 1, 13, 5, 2, 1},
};

TEST(PngFastDecode, every_common_kind_and_filter_decodes_as_libpng_does) {
    const std::pair<const char*, int> filters[] = {
        {"none", PNG_FILTER_NONE},   {"sub", PNG_FILTER_SUB},     {"up", PNG_FILTER_UP},
        {"average", PNG_FILTER_AVG}, {"paeth", PNG_FILTER_PAETH}, {"adaptive", PNG_ALL_FILTERS},
    };
    for (const auto& kind : kKinds)
        for (auto [filter_name, filter] : filters) {
            Bytes png = write_with_libpng(kind, filter);
            ASSERT_FALSE(png.empty());
            expect_same_decode(png, std::string(kind.name) + ", " + filter_name);
        }
    // The palette kinds expand to RGB, or RGBA with the tRNS alphas and opaque beyond them.
    auto img = decode(write_with_libpng(kKinds[7], PNG_FILTER_NONE), Format::png);
    ASSERT_TRUE(img.ok());
    EXPECT_EQ(img->channels, 4);
}

// Byte offset of the first chunk of `type`; 0 when there is none.
std::size_t chunk_at(const Bytes& png, const char* type) {
    // Starts after the signature and steps over length, type, data and CRC: IHDR with its 13 data
    // bytes moves from 8 to 8 + 12 + 13 = 33. The offset returned is that of the length field,
    // four bytes before the type.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        if (std::equal(type, type + 4, png.begin() + std::ptrdiff_t(at + 4)))
            return at;
        at +=
            12 + (std::size_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
    }
    return 0;
}

// Rebuilds the IDAT of `png` from raw stored rows (filter bytes included), deflated by zlib.
Bytes with_stored_rows(const Bytes& png, const Bytes& stored) {
    // What precedes the first IDAT is kept, so the header and any palette still apply. What
    // follows is replaced by one IDAT and an IEND.
    std::size_t at = chunk_at(png, "IDAT");
    // This is the worst-case size; compress2 sets n to the size really used, and the buffer is cut
    // to that.
    uLongf n = compressBound(uLong(stored.size()));
    Bytes z(n);
    compress2(z.data(), &n, stored.data(), uLong(stored.size()), 9);
    z.resize(n);
    Bytes out(png.begin(), png.begin() + std::ptrdiff_t(at));
    Bytes idat = test::png_chunk("IDAT", z);
    out.insert(out.end(), idat.begin(), idat.end());
    Bytes iend = test::png_chunk("IEND", {});
    out.insert(out.end(), iend.begin(), iend.end());
    return out;
}

TEST(PngFastDecode, corrupt_files_fail_or_pass_exactly_as_with_libpng) {
    const Kind rgb{"rgb", PNG_COLOR_TYPE_RGB, 8, 16, 8, 0, 0};
    Bytes png = write_with_libpng(rgb, PNG_ALL_FILTERS);
    const std::size_t idat = chunk_at(png, "IDAT");
    ASSERT_GT(idat, 0u);
    // One filter byte and 16 RGB pixels make 49 bytes. Rows of zeros therefore mean filter 0 and
    // black pixels.
    const std::size_t row = 16 * 3 + 1;
    Bytes rows(row * 8, 0);
    Bytes bad_crc = png, bad_filter_rows = rows, bad_index = write_with_libpng(kKinds[9], 0);
    // The data starts 8 bytes into the chunk, so this changes its third data byte and leaves the
    // stored CRC as it was.
    bad_crc[idat + 10] ^= 0x01;
    // The filter byte of the fourth row. PNG defines filter types 0 to 4.
    bad_filter_rows[row * 3] = 5;
    // A 2-bit index of 3 past a 3-entry palette, in the last row.
    Bytes bad_index_rows((37 * 2 + 7) / 8 * 23 + 23, 0);
    // A row has 10 data bytes, and the last one holds pixel 36 in its top two bits followed by
    // padding, so one real pixel gets index 3.
    bad_index_rows[bad_index_rows.size() - 1] = 0xFF;
    Bytes extra_chunk_after_idat = png;
    Bytes text = test::png_chunk("tEXt", {'a', 0, 'b'});
    // An IEND chunk carries no data and takes 12 bytes, so this position is right in front of it.
    extra_chunk_after_idat.insert(extra_chunk_after_idat.end() - 12, text.begin(), text.end());
    Bytes split_idat = extra_chunk_after_idat;
    Bytes second = test::png_chunk("IDAT", {});
    split_idat.insert(split_idat.end() - 12, second.begin(), second.end());

    // "Rows too few" lacks a single byte of the last row; "rows too many" has a whole ninth row.
    const std::pair<const char*, Bytes> cases[] = {
        {"IDAT cut short", Bytes(png.begin(), png.begin() + std::ptrdiff_t(idat + 20))},
        {"no IEND", Bytes(png.begin(), png.end() - 12)},
        {"IDAT CRC wrong", bad_crc},
        {"rows too few", with_stored_rows(png, Bytes(rows.begin(), rows.end() - 1))},
        {"rows too many", with_stored_rows(png,
                                           [&] {
                                               Bytes r = rows;
                                               r.insert(r.end(), row, 0);
                                               return r;
                                           }())},
        {"unknown filter", with_stored_rows(png, bad_filter_rows)},
        {"index past the palette", with_stored_rows(bad_index, bad_index_rows)},
        {"text after IDAT", extra_chunk_after_idat},
        {"IDAT after another chunk", split_idat},
        {"one empty IDAT", test::png_header_only(16, 8)},
    };
    for (const auto& [name, bytes] : cases) expect_same_decode(bytes, name);

    // Cuts and flips anywhere past the header.
    for (const Bytes& file : {png, write_with_libpng(kKinds[8], PNG_ALL_FILTERS)}) {
        // Starting at 34 keeps the 33 bytes that via_libpng needs in front of its insert position.
        for (std::size_t cut = 34; cut < file.size(); cut += 7)
            expect_same_decode(Bytes(file.begin(), file.begin() + std::ptrdiff_t(cut)),
                               "cut at " + std::to_string(cut));
        for (std::size_t at = 33; at < file.size(); at += 5) {
            Bytes flipped = file;
            flipped[at] ^= 0x5A;
            expect_same_decode(flipped, "flip at " + std::to_string(at));
        }
    }
}

}  // namespace
}  // namespace qb::imageio
