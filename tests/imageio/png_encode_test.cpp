/*
 * Checks the PNG writers by decoding what they produce and by inspecting the chunks they store.
 * True-colour and grey images must come back with the same samples in the smallest fitting layout,
 * and indexed images with the exact palette colours at the fewest bits. The deflate stream, which
 * can be built from parts, is inflated by both zlib and libdeflate. The last test writes the same
 * indexed rows with libpng under each row filter and requires our file to be no larger. Random
 * data comes from fixed seeds, so every run sees the same pixels.
 */
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <functional>
#include <random>

#include "imageio/imageio.h"
#include "imageio/png_raster.h"
#include "support/image_bytes.h"
#include "support/test_images.h"

namespace qb::imageio {
namespace {

// What a PNG file says about its own storage, as opposed to the layout the decoder returns. A zero
// count means the chunk is absent.
struct Stored {
    int bit_depth = 0, colour_type = 0;
    std::size_t plte_entries = 0, trns_bytes = 0;
};

Stored stored_layout(const Bytes& png) {
    Stored s;
    for (const auto& c : test::png_chunks(png)) {
        // The IHDR data holds four bytes each of width and height, so bit depth is at byte 8 and
        // colour type at byte 9.
        if (c.type == "IHDR")
            s.bit_depth = c.data[8], s.colour_type = c.data[9];
        // A palette entry takes three bytes, while tRNS holds one alpha byte per entry in a
        // palette image.
        if (c.type == "PLTE")
            s.plte_entries = c.data.size() / 3;
        if (c.type == "tRNS")
            s.trns_bytes = c.data.size();
    }
    return s;
}

Image decoded(const Bytes& png) {
    auto img = decode(png, Format::png);
    EXPECT_TRUE(img.ok()) << img.error_text();
    // On failure the test is already marked as failed, and an empty image goes back so that the
    // caller does not read a missing value.
    return img.ok() ? img.value() : Image{};
}

// An image whose samples come from `fill(pixel index, channel)`.
template <class Fill>
Image filled(std::uint32_t w, std::uint32_t h, std::uint8_t channels, std::uint8_t depth,
             Fill fill) {
    Image img = make_image(w, h, channels);
    img.depth = depth;
    // The buffer is sized again because a depth of 16 doubles the bytes in a row; make_image was
    // not told the depth.
    img.pixels.assign(img.row_bytes() * h, 0);
    for (std::size_t p = 0; p < std::size_t(w) * h; ++p)
        for (int c = 0; c < channels; ++c) {
            std::uint32_t v = fill(p, c);
            // This is a sample index, not a byte offset, so the 16-bit branch doubles it.
            std::size_t i = p * channels + std::size_t(c);
            if (depth == 8)
                img.pixels[i] = std::uint8_t(v);
            else
                std::memcpy(img.pixels.data() + 2 * i, &v, 2);  // little-endian host
        }
    return img;
}

TEST(PngLossless, decodes_to_the_same_samples_in_the_smallest_layout) {
    std::mt19937 rng(5);
    auto noise = [&](std::size_t, int) { return std::uint32_t(rng() & 0xFF); };
    auto noise16 = [&](std::size_t, int) { return std::uint32_t(rng() & 0xFFFF); };
    // Multiplying by 257 repeats the byte: 0xAB becomes 0xABAB. Such a sample is exactly an 8-bit
    // value scaled up, so it can be stored at 8 bits without loss.
    auto exact16 = [&](std::size_t, int) { return std::uint32_t(rng() & 0xFF) * 257; };
    // Alpha is 255 throughout, so the writer can drop the channel and store plain RGB.
    auto opaque = [&](std::size_t p, int c) { return c == 3 ? 255u : std::uint32_t(p * 7 + c); };
    // Five distinct colours need 3 bits, and the next depth PNG allows is 4.
    auto few = [](std::size_t p, int c) { return std::uint32_t((p / 3 % 5) * 50 + c); };
    // All three channels are equal, which lets an RGB image be stored as grey.
    auto grey_rgb = [](std::size_t p, int) { return std::uint32_t(p % 251); };
    auto black_white = [](std::size_t p, int) { return p % 7 < 3 ? 0u : 255u; };
    struct Case {
        const char* name;
        Image image;
        // PNG colour types: 0 is grey, 2 RGB, 3 palette, 4 grey with alpha and 6 RGBA.
        int bit_depth, colour_type;  // expected storage
    } cases[] = {
        {"grey", filled(64, 48, 1, 8, noise), 8, 0},
        {"grey, two levels", filled(64, 48, 1, 8, black_white), 1, 0},
        {"grey as RGB", filled(64, 48, 3, 8, grey_rgb), 8, 0},
        {"grey with alpha", filled(64, 48, 2, 8, noise), 8, 4},
        {"RGB", filled(64, 48, 3, 8, noise), 8, 2},
        {"RGBA opaque", filled(64, 48, 4, 8, opaque), 8, 2},
        {"RGBA translucent", filled(64, 48, 4, 8, noise), 8, 6},
        {"five colours", filled(64, 48, 3, 8, few), 4, 3},
        {"16-bit RGB", filled(32, 20, 3, 16, noise16), 16, 2},
        {"16-bit grey alpha", filled(32, 20, 2, 16, noise16), 16, 4},
        {"16-bit exact at 8 bits", filled(32, 20, 4, 16, exact16), 8, 6},
        {"1×1", filled(1, 1, 4, 8, noise), 8, 6},
        {"1×20000", filled(1, 20000, 3, 8, noise), 8, 2},
        {"20000×1", filled(20000, 1, 1, 8, noise), 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto png = encode_png(c.image);
        ASSERT_TRUE(png.ok()) << png.error_text();
        EXPECT_TRUE(test::same_samples(decoded(*png), c.image));
        Stored s = stored_layout(*png);
        EXPECT_EQ(s.bit_depth, c.bit_depth);
        EXPECT_EQ(s.colour_type, c.colour_type);
    }
}

TEST(PngLossless, keeps_hidden_colours_of_transparent_pixels_and_refuses_bad_layouts) {
    // Transparent pixels of different colours must stay different: a reader may use them.
    Image img = filled(16, 16, 4, 8, [](std::size_t p, int c) {
        // Every pixel has alpha 0 while its colour depends on its position, so a writer that
        // blanked hidden colours would fail the comparison.
        return c == 3 ? 0u : std::uint32_t(p * 13 + c * 5);
    });
    auto png = encode_png(img);
    ASSERT_TRUE(png.ok());
    EXPECT_TRUE(test::same_samples(decoded(*png), img));

    Image empty = make_image(4, 4, 3);
    // A 4×4 RGB image needs 48 bytes. With only 5 the writer must report an error instead of
    // reading past the end.
    empty.pixels.resize(5);
    EXPECT_FALSE(encode_png(empty).ok());
}

// Indices over `n` palette entries, the first `translucent` of them (in a shuffled palette order)
// not opaque; decoded pixels must be exactly the named entries.
TEST(PngIndexed, palettes_round_trip_at_the_fewest_bits_with_a_trimmed_trns) {
    struct Case {
        std::size_t colours, translucent;
        // One bit serves up to 2 colours, two bits up to 4, four bits up to 16 and eight bits up
        // to 256. The rows sit at and just past those limits.
        int bit_depth;
    } cases[] = {{2, 0, 1},  {2, 1, 1},  {3, 0, 2},  {4, 2, 2},   {5, 0, 4},   {5, 1, 4},
                 {16, 0, 4}, {16, 3, 4}, {17, 0, 8}, {17, 16, 8}, {256, 0, 8}, {256, 40, 8}};
    std::mt19937 rng(9);
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.colours) + " colours, " + std::to_string(c.translucent) +
                     " translucent");
        // Red equals the entry number before shuffling, so no two entries are the same and none
        // can be merged. The translucent alphas run 0, 3, 6 and so on, and never reach 255.
        std::vector<PaletteEntry> palette(c.colours);
        for (std::size_t i = 0; i < c.colours; ++i)
            palette[i] = {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7),
                          std::uint8_t(i < c.translucent ? i * 3 % 255 : 255)};
        std::shuffle(palette.begin(), palette.end(), rng);  // translucent ones not first
        const std::uint32_t w = 37, h = 23;  // rows that end inside a byte at every depth
        std::vector<std::uint8_t> indices(w * h);
        // The first pixels name each entry once, so the whole palette is in use and the writer has
        // no entry to drop. The rest are random.
        for (std::size_t i = 0; i < indices.size(); ++i)
            indices[i] = std::uint8_t(i < c.colours ? i : rng() % c.colours);

        auto png = encode_png_indexed(w, h, indices, palette);
        ASSERT_TRUE(png.ok()) << png.error_text();
        Image back = to_rgba8(decoded(*png));
        for (std::size_t i = 0; i < indices.size(); ++i) {
            // The writer may reorder its palette, so pixels are compared by colour and not by
            // stored index.
            const auto& e = palette[indices[i]];
            const std::uint8_t* px = back.pixels.data() + 4 * i;
            ASSERT_TRUE(px[0] == e.r && px[1] == e.g && px[2] == e.b && px[3] == e.a) << i;
        }
        Stored s = stored_layout(*png);
        EXPECT_EQ(s.colour_type, 3);
        EXPECT_EQ(s.bit_depth, c.bit_depth);
        EXPECT_EQ(s.plte_entries, c.colours);
        // tRNS covers the palette from its start, and entries past its end are opaque. One byte
        // per translucent entry is therefore possible only if the writer moves those entries to
        // the front.
        EXPECT_EQ(s.trns_bytes, c.translucent);
        // The full chunk list is compared, so an extra chunk or a second IDAT fails too. PNG
        // requires tRNS after PLTE and before IDAT.
        std::vector<std::string> want = {"IHDR", "PLTE", "IDAT", "IEND"};
        if (c.translucent)
            want.insert(want.begin() + 2, "tRNS");
        EXPECT_EQ(test::chunk_types(test::png_chunks(*png)), want);
    }
}

// Parts deflated apart and joined into one stream: at neighbouring lengths (whose parts end on
// different bits of a byte) and at parts of nothing, zlib and libdeflate both inflate it back.
TEST(PngDeflate, parts_joined_into_one_stream_inflate_back_through_both_inflaters) {
    std::mt19937 rng(11);
    std::vector<std::uint8_t> source(6000);
    // Runs and noise, so that parts end in blocks of either kind.
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = (i / 300) % 2 ? std::uint8_t(rng() % 7) : std::uint8_t(i / 300);
    for (std::size_t parts : {2, 3, 4}) {
        // Lengths 0 and 1 are shorter than the number of parts, so some parts must be empty.
        for (std::size_t n : {0, 1, 5, 4000, 4001, 4002, 4003, 4004, 4005, 4006, 4007, 6000}) {
            SCOPED_TRACE(std::to_string(parts) + " parts of " + std::to_string(n));
            std::vector<std::uint8_t> data(source.begin(), source.begin() + std::ptrdiff_t(n));
            std::vector<std::uint8_t> z = detail::zlib_parts(data, 11, parts);
            ASSERT_FALSE(z.empty());
            // One byte more than expected keeps the buffer non-empty when n is 0, and lets output
            // that is too long show up as a wrong length.
            std::vector<std::uint8_t> back(n + 1);
            // Goes in as the capacity of the buffer and comes back as the number of bytes written.
            uLongf got = back.size();
            ASSERT_EQ(uncompress(back.data(), &got, z.data(), uLong(z.size())), Z_OK);
            EXPECT_EQ(std::vector(back.begin(), back.begin() + std::ptrdiff_t(got)), data);
            libdeflate_decompressor* d = libdeflate_alloc_decompressor();
            std::size_t out = 0;
            // Passing a place for the output length allows a result shorter than the buffer, which
            // is one byte too large here.
            EXPECT_EQ(
                libdeflate_zlib_decompress(d, z.data(), z.size(), back.data(), back.size(), &out),
                LIBDEFLATE_SUCCESS);
            libdeflate_free_decompressor(d);
            EXPECT_EQ(std::vector(back.begin(), back.begin() + std::ptrdiff_t(out)), data);
        }
    }
}

// Large index rows are deflated in parts joined into one stream; zlib (through libpng, which an
// eXIf chunk sends the decoder to) and libdeflate must both read back every index.
TEST(PngIndexed, large_rasters_deflated_in_parts_decode_exactly_through_both_inflaters) {
    std::mt19937 rng(5);
    // Red holds the entry number, so the original index can be read from a decoded pixel even if
    // the writer has renumbered the palette.
    std::vector<PaletteEntry> palette(256);
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = {std::uint8_t(i), std::uint8_t(i * 3), std::uint8_t(255 - i), 255};
    const std::uint32_t w = 1024;
    // Noise too rich for the lazy level, at heights that end the first half on every bit of a
    // byte.
    for (std::uint32_t h = 300; h < 312; ++h) {
        SCOPED_TRACE(h);
        std::vector<std::uint8_t> indices(w * h);
        for (auto& i : indices) i = std::uint8_t(rng() % 64);
        auto png = encode_png_indexed(w, h, indices, palette);
        ASSERT_TRUE(png.ok()) << png.error_text();
        // Orientation 1 means upright, so the chunk changes which decoder is used but not the
        // order of the pixels.
        Bytes exif = test::png_chunk("eXIf", test::exif_block(1));
        Bytes via_libpng = *png;
        // Byte 33 is where IHDR ends, counting the 8-byte signature and the 25-byte chunk.
        via_libpng.insert(via_libpng.begin() + 33, exif.begin(), exif.end());
        for (const Bytes& file : {*png, via_libpng}) {
            Image back = to_rgba8(decoded(file));
            ASSERT_EQ(back.pixels.size(), std::size_t(w) * h * 4);
            for (std::size_t i = 0; i < indices.size(); ++i)
                ASSERT_EQ(back.pixels[4 * i], indices[i]) << i;
        }
    }
}

TEST(PngIndexed, unused_and_repeated_entries_leave_the_palette_and_bad_indices_are_refused) {
    std::vector<PaletteEntry> palette = {
        {10, 20, 30, 255}, {0, 0, 0, 0}, {10, 20, 30, 255}, {99, 99, 99, 255}, {1, 2, 3, 128}};
    std::vector<std::uint8_t> indices = {0, 2, 2, 0, 4, 0, 2, 4};  // 1 and 3 unused, 2 repeats 0
    auto png = encode_png_indexed(4, 2, indices, palette);
    ASSERT_TRUE(png.ok()) << png.error_text();
    Stored s = stored_layout(*png);
    // Only two distinct colours are used, since entry 2 merges into entry 0. That leaves two
    // entries, one bit per index and one alpha byte for the translucent colour.
    EXPECT_EQ(s.plte_entries, 2u);
    EXPECT_EQ(s.bit_depth, 1);
    EXPECT_EQ(s.trns_bytes, 1u);
    Image back = to_rgba8(decoded(*png));
    EXPECT_EQ(back.pixels[16], 1);  // pixel 4 is entry 4
    EXPECT_EQ(back.pixels[19], 128);
    // Byte 7 is the alpha of pixel 1, which names the repeated entry 2 and must still be opaque.
    EXPECT_EQ(back.pixels[7], 255);

    // Set to a different stage first, so the check below shows that the failing call itself wrote
    // the value.
    PngStage stage = PngStage::data;
    // The palette has five entries, so 5 is the first index out of range. It has to be refused
    // before any image data is produced.
    indices[3] = 5;
    EXPECT_FALSE(encode_png_indexed(4, 2, indices, palette, &stage).ok());
    EXPECT_EQ(stage, PngStage::header);
}

// The indexed image as libpng writes it at zlib level 9 with every row through `filter`.
std::size_t libpng_indexed_size(std::uint32_t w, std::uint32_t h,
                                const std::vector<std::uint8_t>& indices,
                                const std::vector<PaletteEntry>& palette, int filter) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::size_t size = 0;
    // libpng reports errors by jumping back to this point. The structures are freed and 0 is
    // returned, which no finished file can have as its size and which the caller checks for.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    // Nothing is stored: the callback adds the length of each block to the counter behind the I/O
    // pointer.
    png_set_write_fn(
        png, &size,
        [](png_structp p, png_bytep, png_size_t n) {
            *static_cast<std::size_t*>(png_get_io_ptr(p)) += n;
        },
        nullptr);
    // Always 8 bits per index, so a row is w bytes and can be passed straight from the index
    // array.
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> plte;
    for (const auto& e : palette) plte.push_back({e.r, e.g, e.b});
    png_set_PLTE(png, info, plte.data(), int(plte.size()));
    png_set_compression_level(png, 9);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, indices.data() + std::size_t(y) * w);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return size;
}

// Indices relabelled most used first, as the writer orders its palette, so that libpng is given
// the same rows the writer stores.
std::size_t rank_by_use(std::vector<std::uint8_t>& indices) {
    std::array<std::size_t, 256> uses{};
    for (std::uint8_t i : indices) ++uses[i];
    std::vector<std::uint8_t> order;
    for (int i = 0; i < 256; ++i)
        if (uses[i])
            order.push_back(std::uint8_t(i));
    // A stable sort keeps entries with equal counts in index order, so the result is fixed. For
    // the indices 7, 3, 3, 9 the order is 3, 7, 9, the indices become 1, 0, 0, 2, and 3 is
    // returned.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint8_t a, std::uint8_t b) { return uses[a] > uses[b]; });
    std::array<std::uint8_t, 256> rank{};
    for (std::size_t r = 0; r < order.size(); ++r) rank[order[r]] = std::uint8_t(r);
    for (auto& i : indices) i = rank[i];
    // The number of distinct indices, which is also the palette size needed after relabelling.
    return order.size();
}

TEST(PngIndexed, no_row_filter_would_have_made_the_file_smaller) {
    // Flat panels with specks, a smooth radial gradient whose rings are ranked by area (indices
    // that predict their neighbours), and noise.
    const std::uint32_t w = 320, h = 200;
    std::mt19937 rng(4);
    struct Case {
        const char* name;
        std::function<std::uint8_t(std::uint32_t, std::uint32_t)> index;
    } cases[] = {
        {"panels",
         [&](std::uint32_t x, std::uint32_t y) {
             // Panels are 80×50 pixels and numbered 0 to 7, so x = 170, y = 60 gives 2 + 4 = 6.
             // About one pixel in 23 becomes a speck with an index from 8 to 39.
             auto panel = std::uint8_t((x / 80 + y / 50 * 4) % 8);
             return rng() % 23 ? panel : std::uint8_t(8 + rng() % 32);
         }},
        {"radial gradient",
         [&](std::uint32_t x, std::uint32_t y) {
             double dx = double(x) - 100, dy = double(y) - 60;
             // The far corner is about 259 away from the centre, so the distance is capped at 255
             // to fit a byte.
             return std::uint8_t(std::min(255.0, std::sqrt(dx * dx + dy * dy)));
         }},
        {"noise", [&](std::uint32_t, std::uint32_t) { return std::uint8_t(rng()); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> indices(std::size_t(w) * h);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) indices[std::size_t(y) * w + x] = c.index(x, y);
        // This call also rewrites the indices in place, so it must run after they are filled and
        // before either writer sees them.
        std::vector<PaletteEntry> palette(rank_by_use(indices));
        for (std::size_t i = 0; i < palette.size(); ++i)
            palette[i] = {std::uint8_t(i), std::uint8_t(i * 3), std::uint8_t(255 - i), 255};
        auto ours = encode_png_indexed(w, h, indices, palette);
        ASSERT_TRUE(ours.ok()) << ours.error_text();
        // The last mask lets libpng choose a filter for each row, while the others force a single
        // one on the whole image.
        for (int filter : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                           PNG_FILTER_PAETH, PNG_ALL_FILTERS}) {
            std::size_t theirs = libpng_indexed_size(w, h, indices, palette, filter);
            ASSERT_GT(theirs, 0u);
            // Whole files are compared. Each case uses more than 16 colours, so both writers store
            // 8-bit indices and the difference lies in filtering and compression, not in bit
            // depth.
            EXPECT_LE(ours->size(), theirs) << "libpng filter mask " << filter;
        }
    }
}

}  // namespace
}  // namespace qb::imageio
