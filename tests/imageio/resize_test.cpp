/*
 * Checks resizing in two ways. Lanczos results are compared by structural similarity with those of
 * ImageMagick, whose convert command must be installed, since small rounding differences are
 * acceptable there. Properties that must hold exactly are tested on generated pictures: flat
 * colours stay flat, hidden colour does not leak through alpha, a part equals the same part of the
 * whole, and fitted sizes round as expected.
 */
#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "support/imagemagick.h"
#include "support/ssim.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace qb::imageio {
namespace {

TEST(Resize, lanczos3_matches_imagemagick_on_strong_and_mild_downscales) {
    test::TempDir dir;
    ASSERT_TRUE(
        test::run("convert -seed 7 -size 900x600 plasma:fractal -blur 0x1 " + dir / "src.png"));
    auto src = decode_file(dir / "src.png");
    ASSERT_TRUE(src.ok());
    // The first two sizes reduce the width by 3 and by about 1.29; 1200 × 800 enlarges by 4/3.
    for (auto [w, h] : {std::pair{300u, 200u}, std::pair{700u, 467u}, std::pair{1200u, 800u}}) {
        // The "!" makes ImageMagick give exactly this size instead of keeping the aspect ratio:
        // 600 * 700 / 900 is 466.67, not 467.
        std::string geometry = std::to_string(w) + "x" + std::to_string(h) + "!";
        ASSERT_TRUE(test::run("convert " + dir / "src.png" + " -filter Lanczos -resize " +
                              geometry + " " + dir / "im.png"));
        Image ours = resize(*src, w, h, Filter::lanczos3);
        ASSERT_EQ(ours.width, w);
        ASSERT_EQ(ours.height, h);
        EXPECT_GE(test::ssim(ours, test::imagemagick_rgba(dir / "im.png", w, h)), 0.995) << w;
    }
}

TEST(Resize, a_strong_downscale_through_block_averaging_still_matches_imagemagick) {
    test::TempDir dir;
    ASSERT_TRUE(test::run("convert -seed 3 -size 1200x840 plasma:fractal -blur 0x2 -depth 8 " +
                          dir / "big.png"));
    auto src = decode_file(dir / "big.png");
    ASSERT_TRUE(src.ok());
    ASSERT_EQ(src->channels, 3);
    // Reductions by 8 × 8 and by 6 × 14, so the second one also has different factors for the two
    // axes.
    for (auto [w, h] : {std::pair{150u, 105u}, std::pair{200u, 60u}}) {
        std::string geometry = std::to_string(w) + "x" + std::to_string(h) + "!";
        ASSERT_TRUE(test::run("convert " + dir / "big.png" + " -filter Lanczos -resize " +
                              geometry + " " + dir / "im.png"));
        Image ours = resize(*src, w, h, Filter::lanczos3);
        EXPECT_GE(test::ssim(ours, test::imagemagick_rgba(dir / "im.png", w, h)), 0.995) << w;
    }
}

// In a column of 1000 samples the value 250 sums to 250,000, more than 16 bits hold, while 7
// samples give 1,750. Going from 999 × 7 to 5 × 3 makes steps of 199.8 and 2.33 pixels, which do
// not end on pixel borders. The comparison allows no rounding error at all.
TEST(Resize, block_averaging_keeps_a_flat_colour_however_large_the_blocks) {
    // Tall blocks need wider sums than short ones, and large blocks another way of dividing.
    for (auto [w, h, ow, oh] : {std::array{3u, 1000u, 1u, 1u}, std::array{100u, 100u, 1u, 1u},
                                std::array{200u, 100u, 1u, 1u}, std::array{999u, 7u, 5u, 3u}}) {
        Image img = make_image(w, h, 3);
        for (std::size_t i = 0; i < img.pixels.size(); i += 3)
            img.pixels[i] = 250, img.pixels[i + 1] = 17, img.pixels[i + 2] = 128;
        Image out = resize(img, ow, oh, Filter::lanczos3);
        ASSERT_EQ(out.pixels.size(), std::size_t(ow) * oh * 3);
        for (std::size_t i = 0; i < out.pixels.size(); i += 3)
            EXPECT_EQ((std::array{out.pixels[i], out.pixels[i + 1], out.pixels[i + 2]}),
                      (std::array<std::uint8_t, 3>{250, 17, 128}))
                << w << "x" << h << " -> " << ow << "x" << oh;
    }
}

TEST(Resize, keeps_layout_and_weights_colour_by_alpha) {
    // Left half opaque red, right half fully transparent green: no green may bleed into the
    // visible pixels.
    Image img = make_image(8, 2, 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) {
            // Bytes not set here are expected to be zero from make_image; the green half is
            // invisible because its alpha stays 0.
            std::uint8_t* p = &img.pixels[(y * 8 + x) * 4];
            if (x < 4)
                p[0] = 255, p[3] = 255;
            else
                p[1] = 255;
        }
    for (Filter f : {Filter::lanczos3, Filter::triangle, Filter::nearest}) {
        Image out = resize(img, 3, 1, f);
        ASSERT_EQ(out.channels, 4);
        // The first of three output pixels covers columns 0 to 2.67, all of them red. A Lanczos
        // filter widened for this reduction still reaches the green half, so unweighted colours
        // would show up here.
        EXPECT_EQ(out.pixels[1], 0) << int(f);
        EXPECT_EQ(out.pixels[0], 255) << int(f);
    }
}

// A part of a result, computed alone, is exactly that part of the whole result.
TEST(Resize, a_part_equals_the_same_part_of_the_whole) {
    const Image src = test::photo_image(97, 61);
    struct Case {
        std::uint32_t w, h, x, y, pw, ph;
    };
    for (const Case& c : {Case{300, 200, 40, 17, 101, 55}, Case{30, 20, 0, 0, 30, 20},
                          Case{211, 241, 200, 230, 50, 50}}) {
        const Image whole = resize(src, c.w, c.h, Filter::lanczos3);
        const Image part = resize_part(src, c.w, c.h, Filter::lanczos3, c.x, c.y, c.pw, c.ph);
        // A part reaching past the edge is clipped: at x = 200 in a width of 211, a request for 50
        // columns yields 11.
        const std::uint32_t pw = std::min(c.pw, c.w - c.x), ph = std::min(c.ph, c.h - c.y);
        ASSERT_EQ(part.width, pw);
        ASSERT_EQ(part.height, ph);
        // Rows are compared one at a time because the part and the whole have different row
        // lengths.
        for (std::uint32_t y = 0; y < ph; ++y)
            ASSERT_EQ(0, std::memcmp(part.pixels.data() + y * part.row_bytes(),
                                     whole.pixels.data() + (c.y + y) * whole.row_bytes() + c.x * 3,
                                     part.row_bytes()))
                << "row " << y;
    }
}

// 4000 * 2048 / 6000 is 1365.33 and becomes 1365. For 10000 × 1 the short side would be 0.128,
// which must end up as 1 and not 0.
TEST(Resize, fits_the_longer_side_with_halves_rounded_away_from_zero) {
    EXPECT_EQ(fit_longer_side({6000, 4000}, 2048).height, 1365u);
    EXPECT_EQ(fit_longer_side({6000, 4000}, 2048).width, 2048u);
    EXPECT_EQ(fit_longer_side({4000, 3000}, 1280).height, 960u);
    EXPECT_EQ(fit_longer_side({10000, 1}, 1280).height, 1u);
}

}  // namespace
}  // namespace qb::imageio
