/*
 * Checks the image readers against ImageMagick, with hand-made headers and with damaged files.
 * Source pictures are drawn with the convert tool and rewritten in many formats and layouts, then
 * each file is sniffed, decoded and compared sample by sample with ImageMagick's own reading.
 * Other tests cover EXIF orientation, sizes read from headers alone, and input that is cut,
 * altered or claims huge dimensions. The external commands convert and webpmux must be on the
 * path.
 */
#include <gtest/gtest.h>

#include <zlib.h>
#include <cstring>

#include "support/image_bytes.h"
#include "support/imagemagick.h"
#include "support/temp_dir.h"

namespace qb::imageio {
namespace {

using test::run;

// One row of the table: how to write a file from a source picture, and how far our decoding may
// stray from ImageMagick's.
struct Fixture {
    const char* name;
    const char* file;    // written in the temp folder
    const char* make;    // ImageMagick arguments between the source and the output
    const char* source;  // "base.png" or "alpha.png"
    int tolerance;       // per sample, against ImageMagick's own decoding
};

// Lossless 8-bit files must match exactly. The 16-bit rows allow 1, because reducing to 8 bits can
// round either way, and the lossy formats allow 2 or 3 for differences in transform and colour
// arithmetic between decoders.
const Fixture kFixtures[] = {
    {"png rgb", "a.png", "", "base.png", 0},
    {"png rgba", "a.png", "", "alpha.png", 0},
    {"png 16-bit", "a.png", "-depth 16", "base.png", 1},
    {"png grey", "a.png", "-colorspace Gray", "base.png", 0},
    {"png grey alpha 16-bit", "a.png", "-colorspace Gray -depth 16", "alpha.png", 1},
    {"png palette with tRNS", "PNG8:a.png", "", "alpha.png", 0},
    {"png interlaced", "a.png", "-interlace PNG", "base.png", 0},
    {"jpeg", "a.jpg", "-quality 90", "base.png", 2},
    {"jpeg progressive", "a.jpg", "-interlace JPEG", "base.png", 2},
    {"jpeg grey", "a.jpg", "-colorspace Gray", "base.png", 2},
    {"jpeg cmyk", "a.jpg", "-colorspace CMYK", "base.png", 3},
    {"webp lossy", "a.webp", "-quality 80", "base.png", 2},
    {"webp alpha", "a.webp", "-quality 80", "alpha.png", 2},
    {"webp lossless", "a.webp", "-define webp:lossless=true", "alpha.png", 0},
    {"bmp 24-bit", "BMP3:a.bmp", "", "base.png", 0},
    {"bmp 32-bit alpha", "a.bmp", "", "alpha.png", 0},
    {"bmp palette", "BMP3:a.bmp", "-colors 16 -type Palette", "base.png", 0},
    {"bmp rle8", "BMP3:a.bmp", "-colors 16 -type Palette -compress RLE", "base.png", 0},
    {"tiff", "a.tif", "", "base.png", 0},
};

// Writes the fixture with ImageMagick ("BMP3:a.bmp" names the writer); returns its path.
std::string make_fixture(const test::TempDir& dir, const Fixture& f) {
    std::string file = f.file;
    auto colon = file.find(':');
    // The writer prefix must come before the full path, not inside it. "PNG8:a.png" is split into
    // "PNG8:" and "a.png", and the command gets PNG8: followed by the temp folder path.
    std::string out = dir / file.substr(colon == std::string::npos ? 0 : colon + 1);
    std::string writer = colon == std::string::npos ? "" : file.substr(0, colon + 1);
    // The slash binds tighter than the plus, so the folder and file name are joined before the
    // text around them.
    EXPECT_TRUE(run(std::string("convert ") + dir / f.source + " " + f.make + " " + writer + out));
    return out;
}

// Draws the two sources, base.png first because alpha.png is built from it. The ASSERT macros
// return only from this helper, not from the test that called it. The width of 61 is odd on
// purpose of layout: 61 pixels at 4 bits end in the middle of a byte, and 183 bytes of RGB need
// padding in a BMP row.
void make_sources(const test::TempDir& dir) {
    ASSERT_TRUE(run(
        "convert -size 61x37 gradient:red-blue -fill yellow -draw 'circle 30,18 30,28' -depth 8 " +
        dir / "base.png"));
    // The white-to-black gradient becomes the opacity, so the picture fades from opaque at the top
    // to transparent at the bottom.
    ASSERT_TRUE(run("convert " + dir / "base.png" + " \\( -size 61x37 gradient:white-black \\) " +
                    "-alpha off -compose CopyOpacity -composite -depth 8 " + dir / "alpha.png"));
}

TEST(Decode, matches_imagemagick_for_every_format_and_layout) {
    test::TempDir dir;
    make_sources(dir);
    for (const auto& f : kFixtures) {
        SCOPED_TRACE(f.name);
        std::string out = make_fixture(dir, f);
        auto bytes = test::read_bytes(out);
        // The format comes from the content, not from the file name, and must be recognised before
        // anything is decoded.
        auto format = sniff_format(bytes);
        ASSERT_TRUE(format.has_value());
        auto img = decode(bytes, *format);
        ASSERT_TRUE(img.ok()) << img.error_text();
        EXPECT_EQ(img->width, 61u);
        EXPECT_EQ(img->height, 37u);
        // The size is read again through the header-only route, which has to agree with the full
        // decode.
        auto size = read_size_file(out, *format);
        ASSERT_TRUE(size.ok()) << size.error_text();
        EXPECT_EQ(size->width, 61u);
        EXPECT_EQ(size->height, 37u);

        // Bringing both sides to 8-bit RGBA lets one comparison serve grey, palette, 16-bit and
        // alpha layouts.
        Image ours = to_rgba8(*img);
        Image theirs = test::imagemagick_rgba(out, 61, 37);
        ASSERT_EQ(ours.pixels.size(), theirs.pixels.size());
        int worst = 0;
        for (std::size_t i = 0; i < ours.pixels.size(); ++i)
            worst = std::max(worst, std::abs(int(ours.pixels[i]) - int(theirs.pixels[i])));
        EXPECT_LE(worst, f.tolerance);
    }
}

Bytes with_png_exif(Bytes png, int orientation) {
    Bytes chunk = test::png_chunk("eXIf", test::exif_block(orientation));
    // Offset 33 is the 8-byte signature plus the IHDR chunk: 4 bytes of length, 4 of type, 13 of
    // data and 4 of checksum.
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // right after IHDR
    return png;
}

TEST(Decode, applies_every_exif_orientation_in_jpeg_png_and_webp) {
    test::TempDir dir;
    // Upright: red top left, lime top right, blue bottom left, white bottom right.
    ASSERT_TRUE(
        run("convert -size 20x12 xc:red xc:lime +append \\( -size 20x12 xc:blue xc:white "
            "+append \\) -append " +
            dir / "up.png"));
    // Indexed by orientation. Each entry is the operation that undoes what the reader will apply,
    // so a correct reader gets the upright picture back. Orientation 6 asks for a quarter turn
    // clockwise, so the stored picture is turned by 270 degrees first.
    const char* inverse[] = {"",          "",           "-flop",       "-rotate 180",
                             "-flip",     "-transpose", "-rotate 270", "-transverse",
                             "-rotate 90"};
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        std::string stored = dir / "stored.png";
        ASSERT_TRUE(run("convert " + dir / "up.png" + " " + inverse[o] + " " + stored));
        ASSERT_TRUE(run("convert " + stored + " -quality 95 " + dir / "s.jpg"));
        ASSERT_TRUE(run("convert " + stored + " -quality 95 " + dir / "s.webp"));
        Bytes exif = test::exif_block(o);
        test::write_text(dir / "exif.bin", std::string(exif.begin(), exif.end()));
        // The WebP gets its EXIF block from webpmux, while the JPEG and PNG have theirs spliced in
        // by the test helpers.
        ASSERT_TRUE(run("webpmux -set exif " + dir / "exif.bin" + " " + dir / "s.webp" + " -o " +
                        dir / "t.webp"));
        std::pair<Format, Bytes> files[] = {
            {Format::jpeg, test::with_jpeg_exif(test::read_bytes(dir / "s.jpg"), o)},
            {Format::png, with_png_exif(test::read_bytes(stored), o)},
            {Format::webp, test::read_bytes(dir / "t.webp")},
        };
        for (auto& [format, bytes] : files) {
            SCOPED_TRACE(std::string(format_name(format)));
            auto img = decode(bytes, format);
            ASSERT_TRUE(img.ok()) << img.error_text();
            ASSERT_EQ(img->width, 40u);
            ASSERT_EQ(img->height, 24u);
            Image rgb = to_rgb8(*img);
            // Samples are taken at the centres of the 20×12 quadrants, away from the edges where
            // lossy coding mixes colours. The margin of 60 is still far smaller than the gap
            // between any two of the four colours.
            auto near = [&](int x, int y, int r, int g, int b) {
                const std::uint8_t* p = &rgb.pixels[(y * 40 + x) * 3];
                return std::abs(p[0] - r) < 60 && std::abs(p[1] - g) < 60 &&
                       std::abs(p[2] - b) < 60;
            };
            EXPECT_TRUE(near(10, 6, 255, 0, 0));
            EXPECT_TRUE(near(30, 6, 0, 255, 0));
            EXPECT_TRUE(near(10, 18, 0, 0, 255));
            EXPECT_TRUE(near(30, 18, 255, 255, 255));
            DecodeOptions as_stored;
            as_stored.apply_orientation = false;
            // Orientations 5 to 8 swap the sides, so with the option off the image keeps its
            // stored width of 24 instead of 40.
            EXPECT_EQ(decode(bytes, format, as_stored)->width, o >= 5 ? 24u : 40u);
        }
    }
}

// Sets the frame size in the SOF segment of a JPEG.
Bytes with_jpeg_size(Bytes jpeg, std::uint16_t w, std::uint16_t h) {
    // Starts after the two-byte SOI marker. The bound keeps i + 8, the last byte written, inside
    // the buffer.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            // After the marker come two bytes of length and one of precision, then height and
            // width, each with the high byte first.
            jpeg[i + 5] = std::uint8_t(h >> 8), jpeg[i + 6] = std::uint8_t(h);
            jpeg[i + 7] = std::uint8_t(w >> 8), jpeg[i + 8] = std::uint8_t(w);
            break;
        }
    return jpeg;
}

TEST(Decode, refuses_bomb_headers_and_cut_files_cleanly) {
    test::TempDir dir;
    make_sources(dir);
    ASSERT_TRUE(run("convert " + dir / "base.png" + " " + dir / "a.jpg"));
    ASSERT_TRUE(run("convert " + dir / "base.png" + " BMP3:" + dir / "a.bmp"));
    Bytes jpeg = test::read_bytes(dir / "a.jpg");
    Bytes bmp = test::read_bytes(dir / "a.bmp");
    Bytes huge_bmp = bmp;
    // BMP stores width at byte 18 and height at byte 22, low byte first: E0 2E is 0x2EE0, or
    // 12000. The upper bytes are already zero because the real sides are 61 and 37.
    huge_bmp[18] = 0xE0, huge_bmp[19] = 0x2E, huge_bmp[22] = 0xE0, huge_bmp[23] = 0x2E;  // 12000²
    struct Case {
        const char* name;
        Bytes bytes;
        Format format;
        // An empty string accepts any error text; the decode must still fail.
        const char* expect;
    } cases[] = {
        {"png 100000²", test::png_header_only(100000, 100000), Format::png,
         "image too large (100000×100000)"},
        {"png 10000² with no data", test::png_header_only(10000, 10000), Format::png,
         "file is truncated"},
        {"jpeg 65000²", with_jpeg_size(jpeg, 65000, 65000), Format::jpeg,
         "image too large (65000×65000)"},
        {"jpeg 15000² with no data", with_jpeg_size(jpeg, 15000, 15000), Format::jpeg,
         "file is truncated"},
        {"bmp 12000² with no data", huge_bmp, Format::bmp, "file is truncated"},
        {"jpeg cut after SOI", Bytes(jpeg.begin(), jpeg.begin() + 2), Format::jpeg, ""},
        {"jpeg cut mid-scan", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), Format::jpeg,
         "file is truncated"},
        {"text named png", Bytes{'h', 'e', 'l', 'l', 'o'}, Format::png, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = decode(c.bytes, c.format);
        ASSERT_FALSE(img.ok());
        if (*c.expect) {
            EXPECT_EQ(img.error_text(), c.expect);
        }
    }
}

// The results are thrown away, since a damaged file may decode or fail. What counts is that the
// readers return at all instead of crashing.
TEST(Decode, survives_truncation_and_byte_flips_of_every_fixture) {
    test::TempDir dir;
    make_sources(dir);
    for (const auto& f : kFixtures) {
        std::string out = make_fixture(dir, f);
        Bytes bytes = test::read_bytes(out);
        // Sniffed once from the intact file, so the matching decoder is entered even when the cut
        // or the flip destroys the signature.
        Format format = *sniff_format(bytes);
        // The step keeps this to at most 40 cuts per file. A file of 4000 bytes is cut at 0, 101,
        // 202 and so on up to 3939, and the cut at 0 passes an empty span.
        for (std::size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 40) {
            (void)decode(std::span(bytes).first(cut), format);
            (void)read_size(std::span(bytes).first(cut), format);
        }
        for (std::size_t at = 0; at < bytes.size(); at += 1 + bytes.size() / 60) {
            // A fresh copy each time, so only one byte is damaged per attempt.
            Bytes flipped = bytes;
            flipped[at] ^= 0x5A;
            (void)decode(flipped, format);
        }
    }
}

TEST(ReadSize, reads_header_dimensions_as_identify_does) {
    test::TempDir dir;
    ASSERT_TRUE(run("convert -size 300x120 xc:teal " + dir / "a.webp"));
    ASSERT_TRUE(run("convert -size 300x120 xc:teal -alpha set -channel A -evaluate set 50% " +
                    dir / "b.webp"));
    ASSERT_TRUE(run("convert -size 300x120 xc:teal -define webp:lossless=true " + dir / "c.webp"));
    // Lossy, lossy with alpha and lossless WebP keep their dimensions in different header chunks,
    // so each needs its own file.
    for (const char* f : {"a.webp", "b.webp", "c.webp"}) {
        auto size = read_size_file(dir / f, Format::webp);
        ASSERT_TRUE(size.ok()) << f << size.error_text();
        EXPECT_EQ(size->width, 300u) << f;
        EXPECT_EQ(size->height, 120u) << f;
    }
    // Only the SOI marker is present, so there is no frame header to take a size from.
    auto cut = read_size(Bytes{0xFF, 0xD8}, Format::jpeg);
    ASSERT_FALSE(cut.ok());
}

TEST(ReadSize, a_header_without_pixels_is_an_error) {
    // A PNG header of 7 × 0 pixels and a VP8 frame header of 33 × 0: no image has them.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D',
                 'R',  0,   0,   0,   7,    0,    0,    0,    0, 8, 2, 0,  0,   0};
    // The RIFF length 0x46 is 70: 4 for the form type, 8 for the chunk header and 58 (0x3A) for
    // the chunk. After the start code 9D 01 2A come the width 0x21, which is 33, and a height of
    // 0.
    Bytes webp = {'R',  'I',  'F',  'F',  0x46, 0,    0,    0, 'W', 'E',
                  'B',  'P',  'V',  'P',  '8',  ' ',  0x3A, 0, 0,   0,
                  0x70, 0x03, 0x00, 0x9D, 0x01, 0x2A, 0x21, 0, 0,   0};
    // The declared sizes need 78 bytes, so after this padding the zero height is the reason to
    // refuse, not a short file.
    webp.resize(80, 0);
    EXPECT_FALSE(read_size(png, Format::png).ok());
    EXPECT_FALSE(read_size(webp, Format::webp).ok());
}

}  // namespace
}  // namespace qb::imageio
