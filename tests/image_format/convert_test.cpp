/*
 * Runs convert_images_cmd in process and checks the files, the per-item results and the progress
 * events it produces. Tests write source pictures into a temp folder, send a batch of input and
 * output paths with one target format and quality, and compare the output with direct encoder
 * calls or with the source samples. A bad format or an empty list fails the whole call, while an
 * unreadable item only fails its own entry in the result array.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "image_format/image_format.h"
#include "lib/in_process.h"
#include "support/image_files.h"
#include "support/imagemagick.h"
#include "support/progress_sink.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using imageio::Image;
using Progress = std::vector<std::pair<int, std::string>>;

class ConvertCommand : public ::testing::Test {
  protected:
    // The sink has to be installed before the first command runs, or the early progress events
    // would be missed. Each test gets a fresh fixture, so the recorded events come from that test
    // alone.
    void SetUp() override { calls.app().events.set_sink(sink); }

    Result<Json> convert(const Json& items, const Json& format, Json quality = nullptr) {
        return calls.call_json(
            "convert_images_cmd",
            Json{{"items", items}, {"targetFormat", format}, {"quality", quality}}.dump());
    }
    // Sends a batch of one and unwraps its only entry. An item that failed still comes back as its
    // object, because the call as a whole succeeds; a null value means the call failed or returned
    // some other number of entries.
    Json convert_one(const std::string& in, const std::string& out, const Json& format,
                     Json quality = nullptr) {
        auto r = convert(Json::array({{{"inputPath", in}, {"outputPath", out}}}), format, quality);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error_text());
        return r.ok() && r->size() == 1 ? (*r)[0] : Json();
    }

    test::TempDir dir;
    std::shared_ptr<test::ProgressSink> sink = std::make_shared<test::ProgressSink>();
    InProcess calls;
};

TEST_F(ConvertCommand, target_formats_are_trimmed_and_lower_cased) {
    std::string in = test::write_png(dir / "a.png", test::smooth_image(30, 20));
    struct Case {
        const char* given;
        const char* written;  // empty: rejected
        const char* error;
    } cases[] = {
        {" JPEG ", "a-转换.jpg", ""},
        {"Webp", "a-转换.webp", ""},
        {"png", "a-转换.png", ""},
        {"jpg\n", "a-转换.jpg", ""},
        {"gif", "", "还不支持转成「gif」，先用 PNG / JPG / WebP"},
        {"TIFF", "", "还不支持转成「tiff」，先用 PNG / JPG / WebP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // Rejected formats still need a proposed output path, so they borrow the PNG name. Nothing
        // is read from it.
        std::string proposed = *c.written ? dir / c.written : dir / "a-转换.png";
        auto r = convert(Json::array({{in, proposed}}), c.given);
        if (!*c.written) {
            ASSERT_FALSE(r.ok());
            // The message quotes the format after trimming and lower-casing, so TIFF is reported
            // as tiff.
            EXPECT_EQ(r.error_text(), c.error);
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error_text();
        EXPECT_EQ((*r)[0]["outputPath"], dir / c.written);
        EXPECT_EQ((*r)[0]["note"], nullptr);
        EXPECT_EQ(test::read_image(dir / c.written).width, 30u);
    }
    // With both an empty list and an unsupported format, the complaint about the list wins, which
    // fixes the order of the two checks.
    auto empty = convert(Json::array(), "gif");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error_text(), "请先选择图片");
}

TEST_F(ConvertCommand, quality_is_clamped_with_90_by_default) {
    Image src = test::smooth_image(48, 32);
    std::string in = test::write_png(dir / "q.png", src);
    struct Case {
        Json quality;
        // Quality is held between 60 and 95: 30 is raised to 60, 200 is cut to 95, 75 passes
        // unchanged and null means 90.
        int used;
    } cases[] = {{nullptr, 90}, {30, 60}, {200, 95}, {75, 75}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality.dump());
        convert_one(in, dir / "q-out.jpg", "jpg", c.quality);
        // Comparing bytes with a direct encode at the expected quality proves which value was
        // used. The source went through a lossless PNG, so both encoders see the same pixels.
        // Every case writes the same two paths, so a later call must replace the file from the
        // earlier one.
        EXPECT_EQ(test::read_bytes(dir / "q-out.jpg"), *encode_jpeg(src, std::uint8_t(c.used)));
        convert_one(in, dir / "q-out.webp", "webp", c.quality);
        EXPECT_EQ(test::read_bytes(dir / "q-out.webp"), *encode_webp(src, std::uint8_t(c.used)));
    }
}

TEST_F(ConvertCommand, png_is_lossless_in_the_decoded_layout_and_jpeg_flattens) {
    Image rgba = test::half_transparent(test::smooth_image(40, 30), 0);
    test::write_png(dir / "t.png", rgba);
    // Grey and alpha at 16 bits, every sample distinct from its 8-bit rounding.
    Image g16 = imageio::make_image(24, 16, 2);
    // The depth has to be set before row_bytes() is used, so that a row counts two bytes per
    // sample: 24 pixels of 2 channels take 96 bytes, and 16 rows hold 768 samples.
    g16.depth = 16;
    g16.pixels.resize(g16.row_bytes() * 16);
    for (std::size_t i = 0; i < g16.pixels.size() / 2; ++i) {
        // The cast wraps at 65536. The last sample, i = 767, gives 253884 and is stored as 57276.
        std::uint16_t v = std::uint16_t(i * 331 + 7);
        std::memcpy(g16.pixels.data() + 2 * i, &v, 2);
    }
    test::write_png(dir / "g16.png", g16);

    Json jpg = convert_one(dir / "t.png", dir / "t.jpg", "jpg");
    Image white = test::read_image(jpg["outputPath"]);
    // Looks at the red sample of column 3 in row 15, in a 40-pixel row of three channels. The
    // bound of 250 leaves room for JPEG loss.
    EXPECT_GE(white.pixels[std::size_t(15 * 40 + 3) * 3], 250);  // transparent → white

    Json webp = convert_one(dir / "t.png", dir / "t.webp", "webp");
    // After conversion to RGBA, sample 3 is the alpha of the first pixel, whatever layout the WebP
    // decoder returned.
    EXPECT_EQ(imageio::to_rgba8(test::read_image(webp["outputPath"])).pixels[3], 0);

    Json png = convert_one(dir / "t.png", dir / "t2.png", "png");
    Image same = test::read_image(png["outputPath"]);
    EXPECT_EQ(same.channels, 4);
    // The whole buffer is compared, so the colours under fully transparent pixels must survive as
    // well.
    EXPECT_EQ(same.pixels, rgba.pixels);

    Json deep = convert_one(dir / "g16.png", dir / "g16-out.png", "png");
    Image back = test::read_image(deep["outputPath"]);
    EXPECT_EQ(back.depth, 16);
    EXPECT_EQ(back.channels, 2);
    EXPECT_EQ(back.pixels, g16.pixels);
}

TEST_F(ConvertCommand, one_file_reports_its_stages) {
    std::string in = test::write_bmp(dir / "b.bmp", test::smooth_image(20, 20));
    // The test never creates the folder "sub", so the command has to make it before writing.
    Json r = convert_one(in, dir / "sub/b-转换.png", "png");
    EXPECT_EQ(r["success"], true);
    EXPECT_EQ(r["before"], fs::file_size(in));
    EXPECT_EQ(r["after"], fs::file_size(dir / "sub/b-转换.png"));
    // A single file owns the whole bar, so the stage shares 0.06, 0.18 and 0.92 show up directly
    // as 6, 18 and 92. The file counter is left out of the stage texts when there is only one
    // file.
    EXPECT_EQ(sink->progress(kFormatProgressEvent), (Progress{{6, "正在读图 · b.bmp"},
                                                              {18, "正在编码 · b.bmp"},
                                                              {92, "正在写出 · b.bmp"},
                                                              {100, "已完成 1/1"},
                                                              {100, "转换完成"}}));
}

TEST_F(ConvertCommand, three_files_share_the_bar_and_failures_stay_per_file) {
    Image src = test::smooth_image(20, 20);
    test::write_png(dir / "a.png", src);
    test::write_png(dir / "b.png", src);
    test::write_text(dir / "c.heic", "x");
    Json items = Json::array();
    for (const char* n : {"a.png", "b.png", "c.heic"})
        items.push_back({{"inputPath", dir / n}, {"outputPath", dir / (std::string(n) + ".out")}});
    auto r = convert(items, "webp");
    ASSERT_TRUE(r.ok()) << r.error_text();
    // The third item fails on its extension, yet the call succeeds and the entry keeps the path
    // that was proposed. Converted items have their last extension replaced instead: b.png.out
    // becomes b.png.webp.
    EXPECT_EQ((*r)[2]["error"], "不支持的图片格式「.heic」，请使用 PNG / JPG / WEBP / BMP");
    EXPECT_EQ((*r)[2]["outputPath"], dir / "c.heic.out");
    EXPECT_EQ((*r)[1]["outputPath"], dir / "b.png.webp");
    // Each file gets a whole-percent slice of the bar; the second runs from 33 to 66. Its encoding
    // stage sits at 33 + 0.18 × 33 = 38.94, reported as 39. The failed third file reports no
    // stages but still counts as done.
    EXPECT_EQ(sink->progress(kFormatProgressEvent), (Progress{{2, "正在读图 · 1/3 · a.png"},
                                                              {6, "正在编码 · 1/3 · a.png"},
                                                              {30, "正在写出 · 1/3 · a.png"},
                                                              {33, "已完成 1/3"},
                                                              {35, "正在读图 · 2/3 · b.png"},
                                                              {39, "正在编码 · 2/3 · b.png"},
                                                              {63, "正在写出 · 2/3 · b.png"},
                                                              {66, "已完成 2/3"},
                                                              {100, "已完成 3/3"},
                                                              {100, "转换完成"}}));
}

TEST(StagePercent, shares_of_the_bar) {
    // With 200 files, one file's slice is smaller than a percent. The first file stays at 0 for
    // the early stages and reaches 1 only at 0.92, while the last one ends at 100 and never
    // beyond.
    EXPECT_EQ(stage_percent(1, 200, 0.06), 0);
    EXPECT_EQ(stage_percent(1, 200, 0.18), 0);
    EXPECT_EQ(stage_percent(1, 200, 0.92), 1);
    EXPECT_EQ(stage_percent(200, 200, 0.92), 100);
    EXPECT_EQ(stage_percent(2, 3, 0.18), 39);
    EXPECT_EQ(normalise_target_format("\tJPEG "), "jpg");
    EXPECT_EQ(normalise_target_format("Png"), "png");
}

}  // namespace
}  // namespace qb
