#include <gtest/gtest.h>

#include <functional>

#include "image_compress/image_compress.h"
#include "support/test_images.h"

namespace qb {
namespace {

using imageio::Image;

struct Call {
    std::string ext;
    std::uint32_t width;
    int quality;
};

// An encoder whose output size is a function of the call; the first byte of its output holds the
// quality, so a test can tell which encoding came back.
struct FakeEncoder {
    explicit FakeEncoder(std::function<Result<std::size_t>(const Call&)> f) : size(std::move(f)) {}
    std::function<Result<std::size_t>(const Call&)> size;
    std::vector<Call> calls;

    EncodeFn fn() {
        return [this](const Image& img, std::string_view ext, std::uint8_t q) -> Result<Bytes> {
            calls.push_back({std::string(ext), img.width, q});
            auto n = size(calls.back());
            if (!n.ok())
                return std::move(n).take_error();
            Bytes b(std::max<std::size_t>(*n, 1), 0);
            b[0] = q;
            return b;
        };
    }
    std::vector<int> qualities() const {
        std::vector<int> q;
        for (const auto& c : calls) q.push_back(c.quality);
        return q;
    }
};

TEST(TargetSearch, bisects_60_to_95_and_never_returns_the_first_encoding) {
    FakeEncoder enc{
        [](const Call& c) -> Result<std::size_t> { return std::size_t(100 * c.quality); }};
    Image img = test::smooth_image(100, 80);

    // Everything fits: the best is the highest trial quality, not the first encoding at q.
    auto all = compress_to_target(img, "webp", 100000, 85, enc.fn());
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(enc.qualities(), (std::vector<int>{85, 77, 86, 91, 93, 94, 95}));
    EXPECT_EQ(all->bytes[0], 95);
    EXPECT_FALSE(all->note.has_value());
    EXPECT_EQ(all->ext, "webp");

    // 8000 bytes: quality 80 is the best that fits.
    enc.calls.clear();
    auto some = compress_to_target(img, "jpg", 8000, 72, enc.fn());
    ASSERT_TRUE(some.ok());
    EXPECT_EQ(enc.qualities(), (std::vector<int>{72, 77, 86, 81, 79, 80}));
    EXPECT_EQ(some->bytes[0], 80);
    EXPECT_EQ(some->ext, "jpg");

    // A first encoding that fits while no trial does still ends in the shortfall.
    enc.calls.clear();
    auto first = compress_to_target(img, "jpg", 5000, 40, enc.fn());
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->bytes[0], 40);
    EXPECT_EQ(first->note, "压不到目标大小，已尽量压到 4 KB");
}

TEST(TargetSearch, shortfall_keeps_the_earliest_smallest_encoding) {
    FakeEncoder enc{[](const Call& c) -> Result<std::size_t> {
        return std::size_t(c.quality == 77 || c.quality == 68 ? 3000 : 200000);
    }};
    auto r = compress_to_target(test::smooth_image(100, 80), "webp", 1024, 85, enc.fn());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(enc.qualities(), (std::vector<int>{85, 77, 68, 63, 61, 60}));
    EXPECT_EQ(r->bytes[0], 77);  // 68 ties with it and comes later
    EXPECT_EQ(r->note, "压不到目标大小，已尽量压到 3 KB");
}

TEST(TargetSearch, png_walks_every_level_and_falls_back_to_jpeg) {
    Image big = test::smooth_image(2600, 1950);
    // Nothing fits anywhere: 5 levels of 6 encodings, the downscaled ones at 1280 × 960, q 60.
    FakeEncoder never{[](const Call& c) -> Result<std::size_t> { return std::size_t(900000); }};
    auto none = compress_to_target(big, "png", 2000, 85, never.fn());
    ASSERT_TRUE(none.ok());
    ASSERT_EQ(never.calls.size(), 30u);
    std::vector<std::string> level;
    for (std::size_t i = 0; i < 30; i += 6)
        level.push_back(never.calls[i].ext + "@" + std::to_string(never.calls[i].width) + "q" +
                        std::to_string(never.calls[i].quality));
    EXPECT_EQ(level, (std::vector<std::string>{"png@2600q85", "png@1280q60", "jpg@1280q60",
                                               "jpg@2600q85", "jpg@1280q60"}));
    EXPECT_EQ(none->ext, "png");  // the first encoding was as small as any
    EXPECT_EQ(none->note, "压不到目标大小，已尽量压到 879 KB");

    // Only the downscaled image fits: its result comes back unchanged.
    FakeEncoder small{[](const Call& c) -> Result<std::size_t> {
        return std::size_t(c.width == 1280 && c.ext == "png" ? 1500 : 900000);
    }};
    auto scaled = compress_to_target(big, "png", 2000, 85, small.fn());
    ASSERT_TRUE(scaled.ok());
    EXPECT_FALSE(scaled->note.has_value());
    EXPECT_EQ(scaled->ext, "png");
    EXPECT_EQ(small.calls.back().width, 1280u);

    // Only JPEG fits: the fallback note, and the bytes are JPEG.
    FakeEncoder jpeg{[](const Call& c) -> Result<std::size_t> {
        return std::size_t(c.ext == "jpg" ? 1500 : 900000);
    }};
    auto fallback = compress_to_target(test::smooth_image(200, 100), "png", 2000, 85, jpeg.fn());
    ASSERT_TRUE(fallback.ok());
    EXPECT_EQ(fallback->note, png_fallback_note());
    EXPECT_EQ(fallback->ext, "jpg");

    // A shortfall whose smallest bytes came from the JPEG attempt says so through `ext`.
    FakeEncoder jpeg_smaller{[](const Call& c) -> Result<std::size_t> {
        return std::size_t(c.ext == "jpg" ? 5000 : 900000);
    }};
    auto shortfall =
        compress_to_target(test::smooth_image(200, 100), "png", 2000, 85, jpeg_smaller.fn());
    ASSERT_TRUE(shortfall.ok());
    EXPECT_EQ(shortfall->ext, "jpg");
    EXPECT_EQ(shortfall->note, "压不到目标大小，已尽量压到 5 KB");
}

TEST(TargetSearch, errors_end_the_search_but_an_unreachable_palette_only_misses) {
    FakeEncoder failing{[](const Call& c) -> Result<std::size_t> {
        if (c.ext == "jpg" && c.quality == 77)
            return error("JPEG 编码失败: boom");
        return std::size_t(900000);
    }};
    auto r = compress_to_target(test::smooth_image(200, 100), "png", 2000, 85, failing.fn());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text(), "JPEG 编码失败: boom");

    // A PNG photo whose palette never reaches the minimum quality still gets its JPEG.
    FakeEncoder photo{[](const Call& c) -> Result<std::size_t> {
        if (c.ext == "png")
            return Error{std::string(png_quality_too_low_error())};
        return std::size_t(100 * c.quality);
    }};
    auto jpeg = compress_to_target(test::smooth_image(200, 100), "png", 8000, 85, photo.fn());
    ASSERT_TRUE(jpeg.ok()) << jpeg.error_text();
    EXPECT_EQ(jpeg->note, png_fallback_note());
    EXPECT_EQ(jpeg->bytes[0], 80);
}

TEST(TargetSearch, shortfall_sizes_read_in_kb_below_one_mebibyte_and_mb_above) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {{153600, "150 KB"},  {1048575, "1024 KB"}, {1048576, "1.0 MB"},
                 {1572864, "1.5 MB"}, {512, "1 KB"},        {511, "0 KB"}};
    for (auto c : cases)
        EXPECT_EQ(shortfall_note(c.bytes), std::string("压不到目标大小，已尽量压到 ") + c.text);
}

TEST(TargetSearch, real_encoders_meet_miss_and_fall_back) {
    // A budget met by the JPEG and WebP encoders.
    Image smooth = test::smooth_image(320, 240);
    for (const char* ext : {"jpg", "webp"}) {
        SCOPED_TRACE(ext);
        auto r = compress_to_target(smooth, ext, 12000, 85);
        ASSERT_TRUE(r.ok()) << r.error_text();
        EXPECT_LE(r->bytes.size(), 12000u);
        EXPECT_FALSE(r->note.has_value());
    }
    // Noise cannot fit in 5 KB: the smallest try comes back, undownscaled, with its size.
    Image noise = test::noise_image(200, 150);
    auto miss = compress_to_target(noise, "jpg", 5000, 85);
    ASSERT_TRUE(miss.ok()) << miss.error_text();
    ASSERT_TRUE(miss->note.has_value());
    EXPECT_EQ(*miss->note, shortfall_note(miss->bytes.size()));
    auto back = imageio::decode(miss->bytes, imageio::Format::jpeg);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->width, 200u);
    EXPECT_EQ(back->height, 150u);

    // A grainy photograph as PNG fits only as JPEG.
    auto fallback = compress_to_target(test::photo_image(160, 120), "png", 5000, 85);
    ASSERT_TRUE(fallback.ok()) << fallback.error_text();
    EXPECT_EQ(fallback->note, png_fallback_note());
    EXPECT_EQ(fallback->ext, "jpg");
    EXPECT_EQ(fallback->bytes[0], 0xFF);
    EXPECT_EQ(fallback->bytes[1], 0xD8);
    EXPECT_LE(fallback->bytes.size(), 5000u);
}

}  // namespace
}  // namespace qb
