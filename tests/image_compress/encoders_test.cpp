/*
 * Tests the PNG, JPEG and WebP encoders by encoding synthetic pictures and inspecting both the raw
 * bytes (chunk order, markers, sizes) and the pixels that come back. Most pixel checks go through
 * `decoded`, which sniffs the format from the bytes, so a wrong container shows up before a sample
 * is compared. The palette PNG tests also run the pngquant command as a peer: with the same
 * settings its pixels must match and its files must not be smaller. The JPEG scan test adds a
 * second reader on plain libjpeg, because damaged scan data raises only warnings there and still
 * yields a picture.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "image_compress/image_compress.h"
#include "support/image_bytes.h"
#include "support/image_files.h"
#include "support/imagemagick.h"
#include "support/ssim.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace qb {
namespace {

// pngquant with the settings our quality level maps to, from `src` to `out`.
bool pngquant(const std::string& src, const std::string& out, int q) {
    auto [min, target] = png_quality_range(std::uint8_t(q));
    // The dithering levels are 0.6 and 1.0, so "%.1f" writes three characters and a terminator,
    // well within the eight bytes.
    char floyd[8];
    std::snprintf(floyd, sizeof floyd, "%.1f", png_dithering_level(std::uint8_t(q)));
    // -f overwrites an existing output, which lets the loops below write the same peer.png again
    // for the next quality.
    return test::run("pngquant --speed 3 --strip --floyd=" + std::string(floyd) +
                     " --quality=" + std::to_string(min) + "-" + std::to_string(target) +
                     " -f -o '" + out + "' '" + src + "'");
}

using imageio::Image;

// Scans the raw bytes without parsing segments. Inside entropy-coded data an 0xFF is followed by a
// stuffed 0x00 or a restart marker, so scan data cannot pass for a frame header.
bool has_marker(const Bytes& jpeg, std::uint8_t marker) {
    // Written as `i + 1 < size()` because `size() - 1` would wrap around on an empty buffer.
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker)
            return true;
    return false;
}

// Uses EXPECT because gtest's ASSERT macros need a void function. On failure the caller gets an
// empty Image, and an ASSERT on its width or channels then stops the test before pixels are
// indexed.
Image decoded(const Bytes& bytes) {
    auto format = imageio::sniff_format(bytes);
    EXPECT_TRUE(format.has_value());
    auto img = imageio::decode(bytes, format.value_or(imageio::Format::png));
    EXPECT_TRUE(img.ok()) << img.error_text();
    return img.ok() ? img.value() : Image{};
}

// The expected pairs follow from clamping the quality to 60..95 and taking 65 % of it, cut to a
// whole number, as the minimum: 85 gives 55.25, so 55, and 100 becomes 95, whose 61.75 gives 61.
TEST(PngQuantized, quality_range_and_dithering_follow_the_argument) {
    struct Case {
        int quality, min, target;
    } cases[] = {{60, 39, 60},  {85, 55, 85}, {95, 61, 95},
                 {100, 61, 95}, {10, 39, 60}, {0, 39, 60}};
    for (auto c : cases) {
        auto [min, target] = png_quality_range(std::uint8_t(c.quality));
        EXPECT_EQ(min, c.min) << c.quality;
        EXPECT_EQ(target, c.target) << c.quality;
    }
    // Dithering drops from full strength to 0.6 exactly at 85, so both sides of the step are
    // pinned.
    EXPECT_EQ(png_dithering_level(84), 1.0f);
    EXPECT_EQ(png_dithering_level(85), 0.6f);
    EXPECT_EQ(png_dithering_level(10), 1.0f);
    EXPECT_EQ(png_dithering_level(100), 0.6f);
}

TEST(PngQuantized, writes_exactly_the_indexed_chunks_with_a_trimmed_trns_only_for_translucency) {
    for (int alpha : {255, 128, 0}) {
        SCOPED_TRACE(alpha);
        Image src = test::half_transparent(test::smooth_image(96, 64), std::uint8_t(alpha));
        auto png = encode_png_quantized(src, 85);
        ASSERT_TRUE(png.ok()) << png.error_text();
        auto chunks = test::png_chunks(*png);
        std::vector<std::string> want = {"IHDR", "PLTE", "IDAT", "IEND"};
        // PNG requires tRNS after PLTE and before IDAT, hence position 2. With alpha 255 there is
        // nothing to store and the chunk must be absent.
        if (alpha != 255)
            want.insert(want.begin() + 2, "tRNS");
        EXPECT_EQ(test::chunk_types(chunks), want);
        // IHDR starts with four bytes of width and four of height, which puts the bit depth at
        // offset 8. Offsets 10 and 11 are the compression and filter methods.
        const Bytes& ihdr = chunks[0].data;
        EXPECT_EQ(ihdr[8], 8);   // bit depth
        EXPECT_EQ(ihdr[9], 3);   // indexed colour
        EXPECT_EQ(ihdr[12], 0);  // no interlacing
        if (alpha != 255) {      // translucent entries first, tRNS ends at the last of them
            // PLTE holds three bytes per colour and tRNS one byte per entry, so a third of the
            // PLTE size is the palette length. Entries past the end of tRNS count as opaque, which
            // makes a trailing 255 redundant.
            EXPECT_LE(chunks[2].data.size(), chunks[1].data.size() / 3);
            EXPECT_NE(chunks[2].data.back(), 255);
        }

        Image back = imageio::to_rgba8(decoded(*png));
        ASSERT_EQ(back.width, 96u);
        EXPECT_GT(test::ssim(src, back), 0.85);
        EXPECT_EQ(back.pixels[3], std::uint8_t(alpha));     // left half
        // The last byte of the first row is the alpha of its rightmost pixel.
        EXPECT_EQ(back.pixels[back.row_bytes() - 1], 255);  // right half opaque
    }
}

TEST(PngQuantized, a_flat_two_colour_image_is_exact_and_no_larger_than_pngquant_makes_it) {
    Image flat = imageio::make_image(800, 600, 3);
    for (std::uint32_t y = 0; y < 600; ++y)
        for (std::uint32_t x = 0; x < 800; ++x) {
            bool inside = x >= 100 && x < 500 && y >= 100 && y < 400;
            std::uint8_t* p = flat.pixels.data() + (std::size_t(y) * 800 + x) * 3;
            p[0] = inside ? 0x2F : 255, p[1] = inside ? 0x6F : 255, p[2] = inside ? 0xDE : 255;
        }
    auto png = encode_png_quantized(flat, 85);
    ASSERT_TRUE(png.ok()) << png.error_text();
    EXPECT_TRUE(test::same_samples(decoded(*png), flat));
    EXPECT_EQ(test::png_chunks(*png)[0].data[8], 1);  // one bit per pixel

    // The skip comes after the exactness and bit depth checks, so those run even where pngquant is
    // absent.
    if (!test::run("command -v pngquant"))
        GTEST_SKIP() << "pngquant is not installed";
    test::TempDir dir;
    test::write_png(dir / "flat.png", flat);
    ASSERT_TRUE(pngquant(dir / "flat.png", dir / "peer.png", 85));
    EXPECT_LE(png->size(), test::read_bytes(dir / "peer.png").size());
}

// Same library, same settings: the pixels must be the peer's, dithering included. A dithered
// remap against the palette before its rounding to 8 bits drifted from them (a dark screenshot
// lost its black).
TEST(PngQuantized, pixels_are_those_pngquant_writes_with_the_same_settings) {
    if (!test::run("command -v pngquant"))
        GTEST_SKIP() << "pngquant is not installed";
    test::TempDir dir;
    // Quality 60 dithers at 1.0 and 85 at 0.6, so both levels are compared with the peer.
    struct Case {
        Image src;
        int q;
    } cases[] = {{test::photo_image(160, 120), 60},
                 {test::smooth_image(96, 64), 60},
                 {test::smooth_image(96, 64), 85}};
    for (const auto& [src, q] : cases) {
        SCOPED_TRACE(testing::Message() << src.width << " q" << q);
        test::write_png(dir / "src.png", src);
        ASSERT_TRUE(pngquant(dir / "src.png", dir / "peer.png", q));
        auto png = encode_png_quantized(src, std::uint8_t(q));
        ASSERT_TRUE(png.ok()) << png.error_text();
        // Both sides are expanded to RGBA first, so only colours and alpha are compared; palette
        // order and compressed bytes may differ.
        EXPECT_TRUE(
            test::same_samples(imageio::to_rgba8(decoded(*png)),
                               imageio::to_rgba8(decoded(test::read_bytes(dir / "peer.png")))));
    }
}

// Flat pictures of anti-aliased shapes deflate smallest with zlib's own level 9 (as pngquant writes
// them) at some qualities; the stronger levels alone came out up to 4 % larger.
TEST(PngQuantized, a_flat_interface_picture_is_no_larger_than_pngquant_makes_it) {
    if (!test::run("command -v pngquant"))
        GTEST_SKIP() << "pngquant is not installed";
    test::TempDir dir;
    // `/` binds tighter than `+`, so the finished path is appended to the command.
    ASSERT_TRUE(
        test::run("convert -size 1000x700 xc:white -fill '#e8eef8' -draw 'rectangle "
                  "0,0 1000,60' -fill '#4a7' -draw 'roundrectangle 40,100 400,180 10,10' "
                  "-fill '#c33' -draw 'circle 700,400 700,520' " +
                  dir / "ui.png"));
    auto src = imageio::decode_file(dir / "ui.png");
    ASSERT_TRUE(src.ok()) << src.error_text();
    for (int q : {60, 75, 85, 95}) {
        SCOPED_TRACE(q);
        ASSERT_TRUE(pngquant(dir / "ui.png", dir / "peer.png", q));
        auto png = encode_png_quantized(*src, std::uint8_t(q));
        ASSERT_TRUE(png.ok()) << png.error_text();
        EXPECT_LE(png->size(), test::read_bytes(dir / "peer.png").size());
    }
}

TEST(PngQuantized, grey_and_sixteen_bit_inputs_are_converted_first) {
    Image grey = test::smooth_image(40, 30, 1);
    Image deep = imageio::make_image(40, 30, 4);
    deep.depth = 16;
    // The buffer is refilled after `depth` becomes 16, so that it has room for two bytes per
    // sample. With 0xFF everywhere each sample is 65535 in either byte order.
    deep.pixels.assign(deep.row_bytes() * 30, 0xFF);
    for (const Image& img : {grey, deep}) {
        auto png = encode_png_quantized(img, 70);
        ASSERT_TRUE(png.ok()) << png.error_text();
        EXPECT_EQ(decoded(*png).width, 40u);
    }
}

TEST(PngQuantized, noise_that_no_palette_can_render_fails_with_the_quantiser_error) {
    // The exact text matters: the search for a target size treats this error as a miss and goes on
    // to JPEG, while another encoder error ends it.
    auto png = encode_png_quantized(test::noise_image(256, 256), 95);
    ASSERT_FALSE(png.ok());
    EXPECT_EQ(png.error_text(), png_quality_too_low_error());
    EXPECT_TRUE(png.error_text().starts_with("PNG 量化失败: ")) << png.error_text();
}

TEST(Jpeg, is_progressive_and_flattens_transparency_onto_white) {
    Image src = test::half_transparent(test::smooth_image(64, 48), 0);
    auto jpeg = encode_jpeg(src, 85);
    ASSERT_TRUE(jpeg.ok()) << jpeg.error_text();
    EXPECT_TRUE(has_marker(*jpeg, 0xC2));  // SOF2
    EXPECT_FALSE(has_marker(*jpeg, 0xC0));
    Image back = decoded(*jpeg);
    ASSERT_EQ(back.channels, 3);
    // Row 10, column 5 lies in the transparent left half. The limit of 250 instead of 255 leaves
    // room for JPEG loss.
    for (int c = 0; c < 3; ++c) EXPECT_GE(back.pixels[std::size_t(10 * 64 + 5) * 3 + c], 250);
    // The opaque half keeps its colours.
    EXPECT_GT(test::ssim(imageio::flatten_onto_white(src), back), 0.9);
}

TEST(Jpeg, clamps_quality_and_skips_the_canvas_for_opaque_images) {
    Image rgb = test::smooth_image(48, 32);
    auto bytes = [](const Image& img, int q) {
        auto r = encode_jpeg(img, std::uint8_t(q));
        EXPECT_TRUE(r.ok());
        return r.ok() ? r.value() : Bytes{};
    };
    // Byte equality shows the clamp: 0 must act as 1 and 255 as 100.
    EXPECT_EQ(bytes(rgb, 0), bytes(rgb, 1));
    EXPECT_EQ(bytes(rgb, 255), bytes(rgb, 100));
    EXPECT_NE(bytes(rgb, 60), bytes(rgb, 95));
    // An RGBA image that is fully opaque must give the same bytes as its RGB source.
    EXPECT_EQ(bytes(imageio::to_rgba8(rgb), 80), bytes(rgb, 80));
    // Grey input comes out with three channels here, unlike `imageio::encode_jpeg`, which keeps
    // one component in the scan test below.
    EXPECT_EQ(decoded(bytes(test::smooth_image(48, 32, 1), 80)).channels, 3);
}

TEST(Jpeg, sizes_off_the_block_grid_keep_their_last_rows_and_columns) {
    // The sizes leave partial 8-pixel blocks: 37 is four blocks and 5 columns, 7 rows do not fill
    // one block, and 9 leaves a single column in the second.
    for (auto [w, h] : {std::pair{37u, 21u}, {45u, 7u}, {9u, 50u}}) {
        // Dark, with a light last column and last row that a misread edge would lose.
        Image src = imageio::make_image(w, h, 3);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    src.pixels[(std::size_t(y) * w + x) * 3 + c] =
                        x + 1 == w || y + 1 == h ? 250 : 60;
        Image back = decoded(encode_jpeg(src, 90).value());
        ASSERT_EQ(back.width, w);
        ASSERT_EQ(back.height, h);
        // Probes the right edge, the bottom edge, their corner and the dark middle. An edge of 250
        // must read at least 210, so one replaced by its neighbours' 60 fails clearly.
        for (auto [x, y] :
             {std::pair{w - 1, h / 2}, {w / 2, h - 1}, {w - 1, h - 1}, {w / 2, h / 2}}) {
            std::size_t at = (std::size_t(y) * w + x) * 3;
            EXPECT_NEAR(back.pixels[at], src.pixels[at], 40)
                << w << "x" << h << " at " << x << "," << y;
        }
    }
}

// libjpeg's reading of a JPEG: the warnings it raised (a broken entropy-coded segment reads as
// "Corrupt JPEG data" warnings, not errors) and the frame it saw.
struct StrictRead {
    // Starts at -1 so that a header that was not accepted cannot pass for a read with zero
    // warnings.
    long warnings = -1;
    int components = 0;
    bool progressive = false;
};

// Only warnings are collected here. A fatal libjpeg error goes to the default `error_exit`, which
// ends the process.
StrictRead read_strictly(const Bytes& jpeg) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    // The error manager must be attached before `jpeg_create_decompress`, which already reports
    // through it. `jpeg_std_error` fills in every handler, so the silent `output_message` has to
    // be set afterwards.
    d.err = jpeg_std_error(&err);
    err.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), jpeg.size());
    StrictRead r;
    if (jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK) {
        // Reading coefficients runs the entropy decoder over all the scans without rebuilding
        // pixels, which is enough to expose a damaged scan.
        jvirt_barray_ptr* coefs = jpeg_read_coefficients(&d);
        r.components = d.num_components;
        r.progressive = d.progressive_mode;
        if (coefs)
            jpeg_finish_decompress(&d);
        // Taken after finishing, so warnings raised on the way to the end of the file are counted
        // too.
        r.warnings = err.num_warnings;
    }
    jpeg_destroy_decompress(&d);
    return r;
}

// A flat picture: two colours in large shapes, where most blocks carry no detail at all.
Image flat_image(std::uint32_t w, std::uint32_t h) {
    Image img = imageio::make_image(w, h, 3);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // The differences are unsigned and wrap left of or above the centre, but their squares
            // are still right modulo 2^32: at w = 640 and x = 0 the square is 320 * 320 = 102400.
            // The circle's radius is h / 3, and the second term adds a rectangle at the upper
            // left.
            bool inside = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < h * h / 9 ||
                          (x > w / 10 && x < w / 4 && y > h / 10 && y < h / 3);
            std::uint8_t* p = img.pixels.data() + (std::size_t(y) * w + x) * 3;
            p[0] = inside ? 47 : 245, p[1] = inside ? 111 : 246, p[2] = inside ? 222 : 248;
        }
    return img;
}

Image solid_image(std::uint32_t w, std::uint32_t h) {
    Image img = imageio::make_image(w, h, 3);
    // Channel 0 gets 200 and the other two 90, so no block has any detail and only the first one
    // carries a DC step.
    for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = i % 3 ? 90 : 200;
    return img;
}

TEST(Jpeg, scans_decode_without_warnings_to_the_picture) {
    // The 1600x1400 case has 200 x 175 = 35000 blocks at full resolution, while one end-of-band
    // run counts at most 32767, so the encoder has to split the run.
    struct Case {
        const char* name;
        Image image;
        int quality;
        double min_ssim;
    } cases[] = {
        // Every coefficient in use and the largest values and DC steps there are.
        {"noise q100", test::noise_image(97, 61), 100, 0.99},
        {"photo q60", test::photo_image(300, 200), 60, 0.8},
        // More empty blocks in a row than one end-of-band run can count.
        {"one colour 1600x1400", solid_image(1600, 1400), 85, 0.97},
        {"flat", flat_image(640, 480), 75, 0.97},
        {"grey, off the block grid", test::smooth_image(45, 7, 1), 90, 0.9},
    };
    for (const auto& [name, image, quality, min_ssim] : cases) {
        imageio::JpegOptions options;
        options.quality = quality;
        options.progressive = true;
        options.trellis = true;
        // Calls the option-driven encoder directly, so trellis and progressive coding are both
        // certain to be on.
        auto jpeg = imageio::encode_jpeg(image, options);
        ASSERT_TRUE(jpeg.ok()) << name << ": " << jpeg.error_text();
        StrictRead read = read_strictly(*jpeg);
        EXPECT_EQ(read.warnings, 0) << name;
        EXPECT_TRUE(read.progressive) << name;
        EXPECT_EQ(read.components, image.channels) << name;
        Image back = decoded(*jpeg);
        ASSERT_EQ(back.width, image.width) << name;
        ASSERT_EQ(back.height, image.height) << name;
        EXPECT_GT(test::ssim(image, back), min_ssim) << name;
    }
}

TEST(Jpeg, sides_past_the_frame_header_limit_are_an_error_text) {
    // 65501 is one past libjpeg's own limit, which is lower than the 65535 a 16-bit size field
    // could hold. The library's message must arrive behind our prefix.
    auto wide = encode_jpeg(imageio::make_image(65501, 8, 3), 80);
    ASSERT_FALSE(wide.ok());
    EXPECT_EQ(wide.error_text(),
              "JPEG 编码失败: Maximum supported image dimension is 65500 pixels");
}

TEST(Jpeg, a_flat_picture_is_never_larger_than_the_plain_progressive_encode) {
    for (Image image : {flat_image(800, 600), flat_image(333, 171)})
        for (int q : {60, 75, 85, 95, 100}) {
            imageio::JpegOptions plain;
            plain.quality = q;
            plain.progressive = true;
            // The quality overload is measured against `imageio::encode_jpeg` with only
            // progressive coding requested.
            auto ours = encode_jpeg(image, std::uint8_t(q));
            auto theirs = imageio::encode_jpeg(image, plain);
            ASSERT_TRUE(ours.ok() && theirs.ok());
            EXPECT_LE(ours->size(), theirs->size()) << image.width << " q" << q;
        }
}

TEST(Webp, is_lossy_with_an_alpha_chunk_only_when_needed) {
    auto opaque = encode_webp(test::smooth_image(64, 48), std::uint8_t(80));
    ASSERT_TRUE(opaque.ok()) << opaque.error_text();
    // The 12-byte RIFF header is followed by the first chunk's name. "VP8 " with a space is the
    // lossy form; lossless data would say "VP8L".
    EXPECT_EQ(std::string(opaque->begin() + 12, opaque->begin() + 16), "VP8 ");

    auto alpha =
        encode_webp(test::half_transparent(test::smooth_image(64, 48), 0), std::uint8_t(80));
    ASSERT_TRUE(alpha.ok()) << alpha.error_text();
    std::string head(alpha->begin(), alpha->begin() + std::min<std::size_t>(alpha->size(), 64));
    EXPECT_EQ(head.substr(0, 4), "RIFF");
    // Starts at 8 to step over the four-byte file size between "RIFF" and "WEBP".
    EXPECT_EQ(head.substr(8, 8), "WEBPVP8X");
    EXPECT_NE(std::string(alpha->begin(), alpha->end()).find("ALPH"), std::string::npos);
    EXPECT_EQ(imageio::to_rgba8(decoded(*alpha)).pixels[3], 0);
}

TEST(Webp, oversized_pictures_and_bad_qualities_are_error_texts) {
    // WebP allows at most 16383 pixels a side, so this is the first width to fail.
    auto wide = encode_webp(imageio::make_image(16384, 4, 3), std::uint8_t(80));
    ASSERT_FALSE(wide.ok());
    EXPECT_TRUE(wide.error_text().starts_with("WebP 编码失败: ")) << wide.error_text();
    // Unlike the JPEG encoder, which clamps, this one reports a quality above 100.
    auto q = encode_webp(test::smooth_image(8, 8), std::uint8_t(101));
    ASSERT_FALSE(q.ok());
    EXPECT_TRUE(q.error_text().starts_with("WebP 编码失败: ")) << q.error_text();
}

TEST(EncodeImage, picks_the_encoder_by_exact_extension) {
    Image img = test::smooth_image(32, 32);
    // A failed encode returns an empty string, which matches none of the signatures.
    auto sig = [&](std::string_view ext) {
        auto r = encode_image(img, ext, 80);
        EXPECT_TRUE(r.ok()) << ext;
        return r.ok() ? std::string(r->begin(), r->begin() + 3) : "";
    };
    EXPECT_EQ(sig("png"), "\x89PN");
    EXPECT_EQ(sig("webp"), "RIF");
    // Matching is case-sensitive and JPEG is the fallback, so "PNG" and "bmp" both produce JPEG
    // bytes.
    for (auto ext : {"jpg", "jpeg", "bmp", "PNG", ""}) EXPECT_EQ(sig(ext), "\xFF\xD8\xFF") << ext;
}

}  // namespace
}  // namespace qb
