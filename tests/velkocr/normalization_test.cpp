/*
 * Turns batches of RGB images into four-dimensional float arrays and checks settings, values,
 * layouts and batch shapes. Each byte becomes scale / std * byte - mean / std, with two switches
 * for channel order and for where the channel axis stands. Expected values come from that formula,
 * from the other layout, or from the same image run alone.
 */
#include <gtest/gtest.h>

#include "fixtures.h"

#include "velkocr/processors/normalization.h"

namespace qb::velkocr {
namespace {

// The three empty options leave scale, mean and std at their defaults, which the exact-value test
// below pins down.
NormalizeImage make(bool channel_last, bool bgr) {
    auto n = NormalizeImage::with_color_order(std::nullopt, std::nullopt, std::nullopt,
                                              channel_last, bgr);
    EXPECT_TRUE(n.ok());
    return std::move(n).value();
}

TEST(NormalizeImage, settings_are_checked_in_order) {
    using V = std::vector<float>;
    // Where several settings are bad, the expected text names the one checked first. The first
    // case breaks all three and reports the scale; the third has two means and one std and reports
    // the mean.
    const struct {
        std::optional<float> scale;
        std::optional<V> mean, std;
        const char* display;
    } cases[] = {
        {0.0f, V{1, 2}, V{1}, "configuration: Scale must be greater than 0"},
        {-1.0f, std::nullopt, std::nullopt, "configuration: Scale must be greater than 0"},
        {std::nullopt, V{0.5f, 0.5f}, V{1},
         "configuration: Mean must have exactly 3 elements (3-channel normalization)"},
        {std::nullopt, std::nullopt, V{1, 1, 1, 1},
         "configuration: Std must have exactly 3 elements (3-channel normalization)"},
        {std::nullopt, std::nullopt, V{0.229f, 0.0f, 0.225f},
         "configuration: Standard deviation at index 1 must be greater than 0, got 0"},
        {std::nullopt, std::nullopt, V{0.229f, 0.224f, -0.5f},
         "configuration: Standard deviation at index 2 must be greater than 0, got -0.5"},
    };
    for (const auto& c : cases) {
        auto n = NormalizeImage::with_color_order(c.scale, c.mean, c.std, false, false);
        ASSERT_FALSE(n.ok()) << c.display;
        EXPECT_EQ(n.error().kind(), OCRError::Kind::ConfigError);
        EXPECT_EQ(n.error().display(), c.display);
    }
}

TEST(NormalizeImage, pure_red_gives_exact_values_in_each_channel_order) {
    RgbImage red = solid(2, 1, 255, 0, 0);
    // Detection reads B, G, R.
    auto bgr = make(false, true).normalize_batch_to({red});
    ASSERT_TRUE(bgr.ok());
    const float scale = 1.0f / 255.0f;
    // Grouped as one factor and one offset so that the result can match bit for bit; the same
    // formula grouped otherwise may differ in the last place.
    auto v = [&](float byte, float mean, float std) { return scale / std * byte + -mean / std; };
    // Mean and std follow the output position, not the colour: channel 0 holds blue here, byte 0,
    // and still uses 0.485 and 0.229.
    EXPECT_EQ((*bgr)(0, 0, 0, 0), v(0, 0.485f, 0.229f));
    EXPECT_NEAR((*bgr)(0, 0, 0, 0), -2.1179f, 1e-4f);
    // Red lands in channel 2 and takes 0.406 and 0.225, so 255 gives (1 - 0.406) / 0.225 = 2.64.
    EXPECT_EQ((*bgr)(0, 2, 0, 1), v(255, 0.406f, 0.225f));
    EXPECT_NEAR((*bgr)(0, 2, 0, 1), 2.64f, 1e-4f);

    auto rgb = make(false, false).normalize_batch_to({red});
    ASSERT_TRUE(rgb.ok());
    // Red is now in channel 0: 0.515 / 0.229 is about 2.249. The grouping differs from the factor
    // and offset above, hence the tolerance.
    EXPECT_NEAR((*rgb)(0, 0, 0, 0), (1.0f - 0.485f) / 0.229f, 1e-5f);
    EXPECT_NEAR((*rgb)(0, 2, 0, 0), -0.406f / 0.225f, 1e-5f);
}

TEST(NormalizeImage, channel_last_and_first_hold_the_same_values) {
    RgbImage img(3, 2);
    // The 18 bytes run from 0 to 221 without wrapping, so all differ and a swapped axis shows.
    for (std::size_t i = 0; i < img.data.size(); ++i) img.data[i] = std::uint8_t(i * 13);
    auto chw = make(false, true).normalize_batch_to({img});
    auto hwc = make(true, true).normalize_batch_to({img});
    ASSERT_TRUE(chw.ok() && hwc.ok());
    // Width 3 and height 2 give batch, channel, height, width here, and batch, height, width,
    // channel below.
    EXPECT_EQ(chw->shape, (std::array<std::size_t, 4>{1, 3, 2, 3}));
    EXPECT_EQ(hwc->shape, (std::array<std::size_t, 4>{1, 2, 3, 3}));
    for (std::size_t y = 0; y < 2; ++y)
        for (std::size_t x = 0; x < 3; ++x)
            for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ((*chw)(0, c, y, x), (*hwc)(0, y, x, c));
}

TEST(NormalizeImage, a_batch_equals_its_images_one_by_one) {
    std::vector<RgbImage> images;
    for (int k = 0; k < 5; ++k) {
        RgbImage img(7, 4);
        // The k term shifts each image by 31, so a block copied from the wrong image would not
        // compare equal.
        for (std::size_t i = 0; i < img.data.size(); ++i)
            img.data[i] = std::uint8_t(i * 7 + k * 31);
        images.push_back(img);
    }
    NormalizeImage n = make(false, true);
    auto batch = n.normalize_batch_to(images);
    ASSERT_TRUE(batch.ok());
    // One image fills 84 floats, so image 2 starts at offset 168.
    const std::size_t block = 3 * 7 * 4;
    for (std::size_t k = 0; k < images.size(); ++k) {
        auto one = n.normalize_batch_to({images[k]});
        ASSERT_TRUE(one.ok());
        EXPECT_TRUE(
            std::equal(one->data.begin(), one->data.end(), batch->data.begin() + k * block));
    }
}

TEST(NormalizeImage, batch_shape_problems_are_refused) {
    NormalizeImage n = make(false, false);
    // A batch without images is a success with an all-zero shape, not an error.
    auto empty = n.normalize_batch_to({});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->shape, (std::array<std::size_t, 4>{0, 0, 0, 0}));

    // Each image is held against image 0, and the text names the one that differs, with width
    // before height.
    auto mixed = n.normalize_batch_to({RgbImage(32, 32), RgbImage(32, 32), RgbImage(32, 64)});
    ASSERT_FALSE(mixed.ok());
    EXPECT_EQ(mixed.error().display(),
              "invalid input: All images in batch must have the same dimensions. Image 0: 32x32, "
              "Image 2: 32x64");

    // These agree with one another, so the refusal comes from their zero size.
    auto zero = n.normalize_batch_to({RgbImage(0, 0), RgbImage(0, 0), RgbImage(0, 0)});
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error().kind(), OCRError::Kind::InvalidInput);
}

}  // namespace
}  // namespace qb::velkocr
