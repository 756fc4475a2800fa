/*
 * Drives the save_canvas_image command through an in-process app and checks the file it leaves on
 * disk. Each test encodes a picture to PNG bytes, hands them to the command as JSON with a path
 * and an optional quality, then reads the saved file back. The path's extension selects WebP or
 * BMP, and the error cases check both the message and that the disk is left as it was.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "lib/in_process.h"
#include "support/image_files.h"
#include "support/imagemagick.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace qb {
namespace {

Bytes file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces make the end-of-stream iterator. A file that cannot be opened gives no
    // bytes, so a size check fails first.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes png_of(std::uint32_t w, std::uint32_t h) {
    auto png = imageio::encode_png(test::smooth_image(w, h, 4));
    EXPECT_TRUE(png.ok());
    return png.ok() ? png.value() : Bytes{};
}

class SaveCanvasImage : public ::testing::Test {
  protected:
    Result<Json> save(const std::string& path, const Bytes& bytes, Json quality = nullptr) {
        return calls.call_json("save_canvas_image",
                               Json{{"path", path}, {"bytes", bytes}, {"quality", quality}}.dump());
    }

    test::TempDir dir;
    InProcess calls;
};

TEST_F(SaveCanvasImage, webp_is_real_webp_that_a_peer_decodes_at_the_same_size) {
    auto out = dir / "long.webp";
    auto r = save(out, png_of(300, 200));
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(*r, out);
    Bytes webp = file_bytes(out);
    ASSERT_GE(webp.size(), 12u);
    // A WebP file is a RIFF container: the tag, four bytes of length, then the form type at byte
    // 8.
    EXPECT_EQ(std::string(webp.begin(), webp.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(webp.begin() + 8, webp.begin() + 12), "WEBP");
    ASSERT_TRUE(test::run("dwebp -quiet '" + out + "' -o '" + (dir / "back.png") + "'"));
    auto back = test::read_image(dir / "back.png");
    EXPECT_EQ(back.width, 300u);
    EXPECT_EQ(back.height, 200u);
}

TEST_F(SaveCanvasImage, quality_changes_the_webp) {
    ASSERT_TRUE(save(dir / "low.webp", png_of(256, 256), 10).ok());
    ASSERT_TRUE(save(dir / "high.webp", png_of(256, 256), 95).ok());
    EXPECT_LT(file_bytes(dir / "low.webp").size(), file_bytes(dir / "high.webp").size());
}

TEST_F(SaveCanvasImage, bmp_keeps_the_size) {
    // The upper-case extension checks that case does not matter when the format is chosen.
    auto out = dir / "Shot.BMP";
    ASSERT_TRUE(save(out, png_of(31, 17)).ok());
    Bytes bmp = file_bytes(out);
    ASSERT_GE(bmp.size(), 2u);
    EXPECT_EQ(std::string(bmp.begin(), bmp.begin() + 2), "BM");
    auto back = test::read_image(out);
    EXPECT_EQ(back.width, 31u);
    EXPECT_EQ(back.height, 17u);
}

TEST_F(SaveCanvasImage, refuses_other_extensions) {
    for (std::string name : {"a.png", "a.jpg", "noext", "a.webp.png"}) {
        auto r = save(dir / name, png_of(8, 8));
        ASSERT_FALSE(r.ok()) << name;
        // Only the last extension counts, so a.webp.png is refused too.
        EXPECT_EQ(r.error_text(), "只能保存为 .webp 或 .bmp: " + (dir / name));
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    }
}

// A failed save must leave what was there before.
TEST_F(SaveCanvasImage, failures_keep_an_existing_file) {
    auto out = dir / "kept.webp";
    test::write_bytes(out, Bytes{'o', 'l', 'd'});

    // WebP allows at most 16383 pixels a side, so a height of 20000 fails in the encoder, after
    // the input has been read.
    auto too_tall = save(out, png_of(1440, 20000));
    ASSERT_FALSE(too_tall.ok());
    EXPECT_TRUE(too_tall.error_text().starts_with("WebP 编码失败: ")) << too_tall.error_text();

    auto no_image = save(out, Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    ASSERT_FALSE(no_image.ok());
    EXPECT_TRUE(no_image.error_text().starts_with("无法读取图片: ")) << no_image.error_text();

    EXPECT_EQ(file_bytes(out), (Bytes{'o', 'l', 'd'}));
}

}  // namespace
}  // namespace qb
