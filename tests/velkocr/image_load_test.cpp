/*
 * Makes small images with ImageMagick in a temporary folder, loads them with load_image and checks
 * size, pixels or error. Each test owns its folder, so the files must be written before the load
 * and need no names unique across tests. Failures are checked on two levels: a fixed outer kind
 * and text, and a source that holds the actual reason.
 */
#include <gtest/gtest.h>

#include "support/imagemagick.h"
#include "support/temp_dir.h"
#include "velkocr/utils/image_load.h"

namespace qb::velkocr {
namespace {

// ASSERT_TRUE leaves this helper but not the calling test, which goes on and then fails at loading
// the file that was not made.
void convert(const std::string& args) {
    ASSERT_TRUE(test::run("/usr/bin/convert " + args)) << args;
}

// Joins the error with its source, since the outer text is just "image load".
std::string error_of(const Expected<RgbImage>& r) {
    if (r.ok())
        return "ok";
    std::string text = r.error().display();
    if (auto s = r.error().source())
        text += " <- " + s->display();
    return text;
}

TEST(LoadImage, formats_and_layouts_become_rgb8) {
    test::TempDir dir;
    // The slash binds tighter than the plus, so the full path is formed first and then appended to
    // the command.
    convert("-size 6x4 xc:'#3366cc' " + dir / "a.png");
    convert("-size 6x4 xc:'#3366cc' -quality 100 " + dir / "a.jpg");
    convert("-size 6x4 xc:'#3366cc' " + dir / "a.bmp");
    convert("-size 6x4 xc:'#3366cc' -compress none " + dir / "a.tiff");
    convert("-size 6x4 xc:'#3366cc' -define webp:lossless=true " + dir / "a.webp");
    convert("-size 6x4 xc:'gray(40%)' -depth 16 -define png:color-type=0 " + dir / "grey16.png");
    for (const char* name : {"a.png", "a.jpg", "a.bmp", "a.tiff", "a.webp"}) {
        auto img = load_image(dir / name);
        ASSERT_TRUE(img.ok()) << name << ": " << error_of(img);
        EXPECT_EQ(img->width, 6u);
        EXPECT_EQ(img->height, 4u);
        // The tolerance of 3 leaves room for the JPEG's lossy colour conversion; the other formats
        // share the check.
        EXPECT_NEAR(img->pixel(2, 2)[0], 0x33, 3) << name;
        EXPECT_NEAR(img->pixel(2, 2)[2], 0xcc, 3) << name;
    }
    auto grey = load_image(dir / "grey16.png");
    ASSERT_TRUE(grey.ok()) << error_of(grey);
    // 40% of 255 is 102, and the 16-bit sample 26214 scales down to the same value.
    EXPECT_NEAR(grey->pixel(0, 0)[0], 102, 1);
    EXPECT_EQ(grey->pixel(0, 0)[0], grey->pixel(0, 0)[2]);
}

TEST(LoadImage, content_decides_when_the_extension_lies) {
    test::TempDir dir;
    convert("-size 5x3 xc:red " + dir / "real.png");
    // The same PNG bytes under a JPEG name and under no extension: a loader that went by name
    // would fail on both.
    std::filesystem::copy_file(dir / "real.png", dir / "named.jpg");
    std::filesystem::copy_file(dir / "real.png", dir / "noext");
    for (const char* name : {"named.jpg", "noext"}) {
        auto img = load_image(dir / name);
        ASSERT_TRUE(img.ok()) << name << ": " << error_of(img);
        EXPECT_EQ(img->width, 5u);
        EXPECT_EQ(img->pixel(0, 0)[0], 255);
    }
}

TEST(LoadImage, unreadable_files_are_image_load_errors) {
    test::TempDir dir;
    convert("-size 64x64 plasma:fractal " + dir / "full.png");
    std::string full = test::read_text(dir / "full.png");
    // The first half keeps a valid signature and header, so the failure has to come from the pixel
    // data that breaks off.
    test::write_text(dir / "cut.png", full.substr(0, full.size() / 2));
    test::write_text(dir / "empty.png", "");
    test::write_text(dir / "text.png", "hello, not an image");
    // The first name is never written, which covers a file that cannot be opened.
    for (const char* name : {"missing.png", "cut.png", "empty.png", "text.png"}) {
        auto img = load_image(dir / name);
        ASSERT_FALSE(img.ok()) << name;
        EXPECT_EQ(img.error().kind(), OCRError::Kind::ImageLoad);
        EXPECT_EQ(img.error().display(), "image load");
        ASSERT_NE(img.error().source(), nullptr);
        EXPECT_FALSE(img.error().source()->display().empty()) << name;
    }
}

TEST(LoadImage, transparent_pixels_are_drawn_over_white) {
    test::TempDir dir;
    // Black text strokes on a fully transparent (black) background.
    convert(
        "-size 20x10 xc:'rgba(0,0,0,0)' -fill 'rgba(0,0,0,1)' -draw 'rectangle 5,2 9,7' "
        "-define png:color-type=6 " +
        dir / "t.png");
    auto img = load_image(dir / "t.png");
    ASSERT_TRUE(img.ok()) << error_of(img);
    // The background's colour bytes are black, so dropping alpha would give 0 here; blending over
    // white gives 255.
    EXPECT_EQ(img->pixel(0, 0)[0], 255);
    // This point lies inside the opaque rectangle from (5, 2) to (9, 7) and stays black.
    EXPECT_EQ(img->pixel(7, 4)[0], 0);
}

TEST(LoadImage, exif_orientation_is_not_applied) {
    test::TempDir dir;
    convert("-size 40x20 xc:blue -orient RightTop " + dir / "o.jpg");
    auto img = load_image(dir / "o.jpg");
    ASSERT_TRUE(img.ok()) << error_of(img);
    // Applying the RightTop tag would swap the sides to 20 × 40.
    EXPECT_EQ(img->width, 40u);
    EXPECT_EQ(img->height, 20u);
}

TEST(LoadImage, a_header_claiming_huge_dimensions_is_refused_before_decoding) {
    test::TempDir dir;
    // A valid PNG signature and IHDR for 60000 × 60000 RGBA, then one tiny IDAT.
    ASSERT_TRUE(test::run(
        "/usr/bin/python3 -c \"import struct,zlib,sys\n"
        "def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
        "ihdr=struct.pack('>IIBBBBB',60000,60000,8,6,0,0,0)\n"
        "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',ihdr)+"
        "chunk(b'IDAT',zlib.compress(b'\\0'*64))+chunk(b'IEND',b''))\" " +
        dir / "bomb.png"));
    // At four bytes a pixel, 60000 × 60000 would need 14.4 GB.
    auto img = load_image(dir / "bomb.png");
    ASSERT_FALSE(img.ok());
    EXPECT_EQ(img.error().kind(), OCRError::Kind::ImageLoad);
    // Refused from the header: decoding would have failed on the pixels, not the size.
    EXPECT_NE(img.error().source()->display().find("60000x60000"), std::string::npos)
        << img.error().source()->display();
}

}  // namespace
}  // namespace qb::velkocr
