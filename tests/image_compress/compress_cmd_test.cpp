/*
 * Exercises image compression and the image metrics query through the in-process app, and the path
 * helpers by direct calls. Command tests make their source files in a temporary folder, send items
 * with a level and optional extras, then compare the answer with the files on disk. Where exact
 * output matters, the expected bytes come from calling the encoder directly on the same pixels.
 * Items may be given as objects or as two-element arrays, and both forms are used.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "image_compress/image_compress.h"
#include "lib/in_process.h"
#include "support/image_bytes.h"
#include "support/image_files.h"
#include "support/imagemagick.h"
#include "support/progress_sink.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using imageio::Image;

class CompressCommand : public ::testing::Test {
  protected:
    void SetUp() override { calls.app().events.set_sink(sink); }

    Result<Json> compress(const Json& items, const Json& level, Json extra = Json::object()) {
        extra["items"] = items;
        extra["level"] = level;
        return calls.call_json("compress_images_cmd", extra.dump());
    }
    // One item; the answer's only result.
    Json compress_one(const std::string& in, const std::string& out, const std::string& level,
                      Json extra = Json::object()) {
        auto r = compress(Json::array({{{"inputPath", in}, {"outputPath", out}}}), level, extra);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error_text());
        // Anything but exactly one result gives a null Json. Looking up a field in it yields null,
        // so the caller's comparisons fail.
        return r.ok() && r->size() == 1 ? (*r)[0] : Json();
    }
    Bytes file(const std::string& path) { return test::read_bytes(path); }

    test::TempDir dir;
    std::shared_ptr<test::ProgressSink> sink = std::make_shared<test::ProgressSink>();
    InProcess calls;
};

TEST_F(CompressCommand, batch_checks_come_first_in_their_order) {
    // Both the empty list and the level are wrong here; the list is reported, so it is checked
    // first.
    auto empty = compress(Json::array(), "nonsense");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error_text(), "请先选择图片");
    // Level names are case-sensitive, and the bad level is reported although a.png does not exist
    // either.
    auto level = compress(Json::array({{dir / "a.png", dir / "b.png"}}), "Strong");
    ASSERT_FALSE(level.ok());
    EXPECT_EQ(level.error_text(), "无效的压缩档位: Strong");
    // Arguments are parsed before the batch checks: the missing level wins over the empty list.
    auto missing = calls.call_json("compress_images_cmd", R"({"items":[]})");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error_text(),
              "invalid args `level` for command `compress_images_cmd`: command "
              "compress_images_cmd missing required key level");
    // An item of the wrong length fails the whole call instead of becoming a failed result.
    auto short_item = compress(Json::array({Json::array({"a.png"})}), "standard");
    ASSERT_FALSE(short_item.ok());
    EXPECT_NE(short_item.error_text().find("invalid length 1"), std::string::npos)
        << short_item.error_text();
    EXPECT_TRUE(sink->progress(kCompressProgressEvent).empty());
}

TEST_F(CompressCommand, quality_comes_from_the_level_or_the_clamped_argument) {
    Image src = test::smooth_image(64, 48);
    std::string in = test::write_bmp(dir / "in.bmp", src);
    // A null jpegQuality lets the level decide: 85 for standard and custom, 72 for strong. A given
    // value overrides the level but is held within 60 to 95, so 100 becomes 95 and 10 becomes 60.
    struct Case {
        const char* level;
        Json quality;
        int used;
    } cases[] = {{"standard", nullptr, 85}, {"strong", nullptr, 72}, {"custom", nullptr, 85},
                 {"standard", 70, 70},      {"strong", 100, 95},     {"custom", 10, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.level) + " " + c.quality.dump());
        Json r = compress_one(in, dir / "out.jpg", c.level, {{"jpegQuality", c.quality}});
        EXPECT_EQ(r["outputPath"], dir / "out.jpg");
        // Exact equality works because a BMP keeps the pixels unchanged and 64 × 48 is too small
        // for strong to scale down.
        EXPECT_EQ(file(dir / "out.jpg"), *encode_jpeg(src, std::uint8_t(c.used)));
    }
}

TEST_F(CompressCommand, names_and_formats_follow_the_level_table) {
    Image src = test::smooth_image(80, 60);
    test::write_png(dir / "a.png", src);
    test::write_jpeg(dir / "b.JPG", src);
    test::write_bmp(dir / "c.bmp", src);
    // The level, the source format and forceWebp pick the output format, and the proposed
    // extension gives way to it: a.png under strong is written as .jpg. A name without an
    // extension, new/deep/x, gets one added.
    struct Case {
        const char* in;
        const char* level;
        bool webp;
        const char* out;  // proposed; the written name is in `written`
        const char* written;
        const char* magic;
    } cases[] = {
        {"a.png", "standard", false, "o/a-压缩.png", "o/a-压缩.png", "\x89PNG"},
        {"a.png", "strong", false, "o/a-压缩.png", "o/a-压缩.jpg", "\xFF\xD8\xFF"},
        {"a.png", "custom", true, "o/a-压缩.png", "o/a-压缩.webp", "RIFF"},
        {"b.JPG", "standard", false, "o/b.JPG", "o/b.jpg", "\xFF\xD8\xFF"},
        {"c.bmp", "standard", false, "o/c.bmp", "o/c.jpg", "\xFF\xD8\xFF"},
        {"a.png", "strong", true, "new/deep/x", "new/deep/x.webp", "RIFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " " + c.level);
        Json r = compress_one(dir / c.in, dir / c.out, c.level, {{"forceWebp", c.webp}});
        EXPECT_EQ(r["success"], true) << r.dump();
        EXPECT_EQ(r["outputPath"], dir / c.written);
        Bytes out = file(dir / c.written);
        EXPECT_EQ(std::string(out.begin(), out.begin() + std::min<std::size_t>(out.size(), 4))
                      .substr(0, std::strlen(c.magic)),
                  c.magic);
        EXPECT_EQ(r["after"], out.size());
        EXPECT_EQ(r["before"], fs::file_size(dir / c.in));
        EXPECT_EQ(r["note"], nullptr);
        EXPECT_EQ(r["error"], nullptr);
        EXPECT_EQ(test::read_image(dir / c.written).width, 80u);
    }
    // A progressive JPEG from the BMP.
    Bytes jpg = file(dir / "o/c.jpg");
    // 0xFF 0xC2 is the marker that opens a progressive frame. In the coded image data an 0xFF is
    // followed by 0x00 or a restart marker, so the pixels cannot produce this pair by chance.
    bool sof2 = false;
    for (std::size_t i = 0; i + 1 < jpg.size(); ++i) sof2 |= jpg[i] == 0xFF && jpg[i + 1] == 0xC2;
    EXPECT_TRUE(sof2);
}

TEST_F(CompressCommand, per_file_failures_keep_the_batch_going) {
    Image src = test::smooth_image(40, 30);
    test::write_png(dir / "ok.png", src);
    test::write_text(dir / "a.gif", "GIF89a");
    test::write_text(dir / "README", "text");
    test::write_text(dir / "text.png", "not an image");
    // A 100000 × 100000 PNG in a few bytes, and a PNG cut in half.
    test::write_bytes(dir / "bomb.png", test::png_header_only(100000, 100000));
    Bytes whole = file(dir / "ok.png");
    test::write_bytes(dir / "cut.png",
                      Bytes(whole.begin(), whole.begin() + long(whole.size() / 2)));

    struct Case {
        const char* in;
        std::string error;  // prefix
    } cases[] = {
        {"a.gif", "不支持的图片格式「.gif」，请使用 PNG / JPG / WEBP / BMP"},
        {"README", "无法识别图片扩展名"},
        {"missing.png", "读取文件信息失败: No such file or directory"},
        {"text.png", "无法解码图片: "},
        {"bomb.png", "无法解码图片: image too large (100000×100000)"},
        {"cut.png", "无法解码图片: "},
    };
    Json items = Json::array();
    for (const auto& c : cases) {
        // A good item follows each bad one, so result 2 * i is the failure and 2 * i + 1 a success
        // that proves the batch went on. The good ones all name ok-out.png, which may be replaced.
        items.push_back(
            {{"inputPath", dir / c.in}, {"outputPath", dir / ("out/" + std::string(c.in))}});
        items.push_back({{"inputPath", dir / "ok.png"}, {"outputPath", dir / "ok-out.png"}});
    }
    auto r = compress(items, "standard");
    ASSERT_TRUE(r.ok()) << r.error_text();
    ASSERT_EQ(r->size(), 2 * std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Json& bad = (*r)[2 * i];
        SCOPED_TRACE(cases[i].in);
        EXPECT_EQ(bad["success"], false);
        EXPECT_TRUE(bad["error"].get<std::string>().starts_with(cases[i].error)) << bad.dump();
        EXPECT_EQ(bad["outputPath"], dir / ("out/" + std::string(cases[i].in)));
        // 0 even for files that exist and have bytes, such as a.gif.
        EXPECT_EQ(bad["before"], 0);
        EXPECT_EQ(bad["after"], 0);
        EXPECT_EQ(bad["note"], nullptr);
        EXPECT_EQ((*r)[2 * i + 1]["success"], true);
    }
    // The failing items are the only ones aimed at this folder, and it was not created for them.
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(CompressCommand, progress_runs_per_file_and_closes_at_100) {
    Image src = test::smooth_image(40, 30);
    test::write_png(dir / "a.png", src);
    test::write_text(dir / "b.png", "not an image");
    test::write_png(dir / "c.png", src);
    Json items = Json::array();
    for (const char* n : {"a.png", "b.png", "c.png"})
        items.push_back(Json::array({dir / n, dir / ("out/" + std::string(n))}));
    auto r = compress(items, "standard");
    ASSERT_TRUE(r.ok()) << r.error_text();
    std::vector<bool> ok;
    for (const auto& x : *r) ok.push_back(x["success"]);
    EXPECT_EQ(ok, (std::vector<bool>{true, false, true}));
    // Finished files count as 100 * n / 3 with the fraction dropped, giving 33, 66 and 100; a
    // start adds 2 to the value before it, giving 2, 35 and 68. b.png fails but is still counted
    // as done.
    EXPECT_EQ(sink->progress(kCompressProgressEvent),
              (std::vector<std::pair<int, std::string>>{{2, "压缩中 (1/3) · a.png"},
                                                        {33, "已完成 1/3"},
                                                        {35, "压缩中 (2/3) · b.png"},
                                                        {66, "已完成 2/3"},
                                                        {68, "压缩中 (3/3) · c.png"},
                                                        {100, "已完成 3/3"},
                                                        {100, "压缩完成"}}));
}

TEST_F(CompressCommand, strong_scales_the_longer_side_to_2048) {
    // The longer side becomes 2048 and the other keeps the ratio: 2000 * 2048 / 3000 = 1365.3, so
    // 1365, and 1000 * 2048 / 2500 = 819.2, so 819. A longer side of exactly 2048 is left alone.
    struct Case {
        std::uint32_t w, h, out_w, out_h;
    } cases[] = {{3000, 2000, 2048, 1365}, {2048, 1000, 2048, 1000}, {1000, 2500, 819, 2048}};
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        std::string in = test::write_png(dir / "big.png", test::smooth_image(c.w, c.h));
        Json r = compress_one(in, dir / "big-out.png", "strong");
        // The path is taken from the answer because strong writes a PNG source as .jpg, not under
        // the proposed name.
        Image out = test::read_image(r["outputPath"]);
        EXPECT_EQ(out.width, c.out_w);
        EXPECT_EQ(out.height, c.out_h);
    }
}

TEST_F(CompressCommand, target_mode_only_for_one_file_with_at_least_1024_bytes) {
    Image noise = test::noise_image(120, 90);
    std::string in = test::write_bmp(dir / "n.bmp", noise);
    Bytes plain = *encode_jpeg(noise, 85);

    // One byte under the minimum: the target is ignored without a note.
    Json below = compress_one(in, dir / "a.jpg", "standard", {{"targetBytes", 1023}});
    EXPECT_EQ(below["note"], nullptr);
    EXPECT_EQ(file(dir / "a.jpg"), plain);

    // At 1024 the size search runs. Noise hardly compresses, so the target is missed and the file
    // only gets smaller than the plain one, with a note saying so.
    Json search = compress_one(in, dir / "b.jpg", "standard", {{"targetBytes", 1024}});
    ASSERT_TRUE(search["note"].is_string()) << search.dump();
    EXPECT_TRUE(search["note"].get<std::string>().starts_with("压不到目标大小，已尽量压到 "));
    EXPECT_LT(search["after"].get<std::uint64_t>(), plain.size());

    // With two files targetBytes is expected to have no effect: neither gets a note, and c.jpg
    // equals the plain encoding.
    auto two = compress(Json::array({{in, dir / "c.jpg"}, {in, dir / "d.jpg"}}), "standard",
                        {{"targetBytes", 50000}});
    ASSERT_TRUE(two.ok());
    for (const auto& r : *two) EXPECT_EQ(r["note"], nullptr);
    EXPECT_EQ(file(dir / "c.jpg"), plain);
}

TEST_F(CompressCommand, a_png_met_only_as_jpeg_is_named_jpg_without_replacing_a_stranger) {
    std::string in = test::write_png(dir / "photo.png", test::photo_image(160, 120));
    // This name is taken by a file the caller did not propose, so the JPEG has to go to -2 and
    // leave it as it was.
    test::write_text(dir / "photo-压缩.jpg", "someone else's file");
    Json r = compress_one(in, dir / "photo-压缩.png", "standard", {{"targetBytes", 5000}});
    // Under standard a PNG normally stays a PNG; here 5000 bytes are met by switching to JPEG,
    // which the note tells the user.
    EXPECT_EQ(r["note"], png_fallback_note());
    EXPECT_EQ(r["outputPath"], dir / "photo-压缩-2.jpg");
    EXPECT_LE(r["after"].get<std::uint64_t>(), 5000u);
    EXPECT_EQ(test::read_text(dir / "photo-压缩.jpg"), "someone else's file");
    Bytes out = file(dir / "photo-压缩-2.jpg");
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[1], 0xD8);
    EXPECT_FALSE(fs::exists(dir / "photo-压缩.png"));

    // The proposed name itself is replaced: the page asked about it.
    test::write_text(dir / "same.png", "old");
    std::string flat = test::write_png(dir / "flat.png", test::smooth_image(60, 40));
    Json same = compress_one(flat, dir / "same.png", "standard");
    EXPECT_EQ(same["outputPath"], dir / "same.png");
    EXPECT_NE(test::read_text(dir / "same.png"), "old");
}

TEST_F(CompressCommand, phone_portraits_come_out_upright) {
    // Stored sideways with orientation 6 (turn 90° clockwise to view): 40 × 20 stored with red
    // on the left, which is the top once upright.
    ASSERT_TRUE(test::run("convert -size 20x20 xc:red xc:blue +append " + dir / "s.jpg"));
    test::write_bytes(dir / "p.jpg", test::with_jpeg_exif(file(dir / "s.jpg"), 6));
    Json r = compress_one(dir / "p.jpg", dir / "p-out.jpg", "standard");
    Image out = imageio::to_rgb8(test::read_image(r["outputPath"]));
    ASSERT_EQ(out.width, 20u);
    ASSERT_EQ(out.height, 40u);
    // Rows are stored one after the other, three bytes per pixel after to_rgb8: (10, 35) starts at
    // byte (35 * 20 + 10) * 3 = 2130.
    auto px = [&](std::uint32_t x, std::uint32_t y) {
        return out.pixels.data() + (std::size_t(y) * out.width + x) * 3;
    };
    // The points lie well away from the border at row 20, and a threshold is used because JPEG
    // coding shifts colours a little.
    EXPECT_GT(px(10, 5)[0], 200);   // red on top
    EXPECT_GT(px(10, 35)[2], 200);  // blue below
}

TEST(Extensions, lower_ext_and_supported_set) {
    // nullopt means no extension and differs from the empty string, which a trailing dot gives. A
    // leading dot marks a hidden name, not an extension, and dots in folder names do not count.
    struct Case {
        const char* path;
        std::optional<std::string> ext;
    } cases[] = {{"/a/b.PNG", "png"},
                 {"b.JpEg", "jpeg"},
                 {"README", std::nullopt},
                 {".bashrc", std::nullopt},
                 {"/a.b/c", std::nullopt},
                 {"a.tar.GZ", "gz"},
                 {"x.", ""},
                 {"/", std::nullopt},
                 {"dir/.hidden.webp", "webp"}};
    for (const auto& c : cases) EXPECT_EQ(lower_ext(c.path), c.ext) << c.path;
    for (auto ext : {"png", "jpg", "jpeg", "bmp", "webp"}) EXPECT_TRUE(is_supported_image_ext(ext));
    // PNG in capitals is refused: the check expects lower case, which is the form lower_ext()
    // returns.
    for (auto ext : {"gif", "tiff", "heic", "PNG", ""}) EXPECT_FALSE(is_supported_image_ext(ext));
}

TEST(OutputNames, stem_of_the_proposed_path_with_the_new_extension) {
    EXPECT_EQ(output_path_for("/out/photo-压缩.png", "jpg"), "/out/photo-压缩.jpg");
    // Just the last extension is replaced. A path without a file name, such as /, comes back
    // unchanged.
    EXPECT_EQ(output_path_for("/out/a.b.png", "webp"), "/out/a.b.webp");
    EXPECT_EQ(output_path_for("/out/noext", "png"), "/out/noext.png");
    EXPECT_EQ(output_path_for("rel.png", "jpg"), "rel.jpg");
    EXPECT_EQ(output_path_for("/top.png", "jpg"), "/top.jpg");
    EXPECT_EQ(output_path_for("/", "jpg"), "/");
    EXPECT_EQ(display_name("/x/y/中文.png"), "中文.png");
    // A name that is empty or not valid UTF-8 gets a general word instead.
    EXPECT_EQ(display_name("/x/\xff.png"), "图片");
    EXPECT_EQ(display_name(""), "图片");
}

class Metrics : public ::testing::Test {
  protected:
    Result<Json> metrics(const std::string& path) {
        return calls.call_json("image_file_metrics", Json{{"path", path}}.dump());
    }
    test::TempDir dir;
    InProcess calls;
};

TEST_F(Metrics, reads_size_dimensions_and_extension_from_the_header) {
    Image src = test::half_transparent(test::smooth_image(61, 37), 100);
    test::write_png(dir / "a.png", src);
    test::write_jpeg(dir / "b.JPEG", src);
    test::write_bmp(dir / "c.bmp", src);
    test::write_bytes(dir / "d.webp", *encode_webp(src, std::uint8_t(80)));
    for (auto [name, format] :
         {std::pair{"a.png", "png"}, {"b.JPEG", "jpeg"}, {"c.bmp", "bmp"}, {"d.webp", "webp"}}) {
        SCOPED_TRACE(name);
        auto m = metrics(dir / name);
        ASSERT_TRUE(m.ok()) << m.error_text();
        // Comparing the dumped text also fixes the field order and leaves no room for extra
        // fields. The format for b.JPEG is jpeg, not jpg.
        EXPECT_EQ(m->dump(), Json({{"size", fs::file_size(dir / name)},
                                   {"width", 61},
                                   {"height", 37},
                                   {"format", format}})
                                 .dump());
    }
}

TEST_F(Metrics, errors_name_the_file_the_extension_or_the_header) {
    test::write_text(dir / "a.gif", "GIF89a");
    test::write_text(dir / "noext", "x");
    Bytes jpeg = test::read_bytes(test::write_jpeg(dir / "whole.jpg", test::smooth_image(8, 8)));
    // Two bytes hold just the JPEG start marker, so the extension is accepted but no dimensions
    // can be read.
    test::write_bytes(dir / "cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + 2));
    struct Case {
        std::string path, error;
    } cases[] = {
        {dir / "missing.png", "文件不存在: " + dir / "missing.png"},
        {dir / "a.gif", "不支持的图片格式「.gif」"},
        {dir / "noext", "无法识别图片扩展名"},
        {dir / "cut.jpg", "无法读取图片尺寸: "},
    };
    for (const auto& c : cases) {
        auto m = metrics(c.path);
        ASSERT_FALSE(m.ok()) << c.path;
        EXPECT_TRUE(m.error_text().starts_with(c.error)) << m.error_text();
    }
}

}  // namespace
}  // namespace qb
