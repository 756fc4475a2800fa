/*
 * Checks the image geometry around the inpaint model, following the order in which an erase uses
 * it. Regions become a mask, the mask is dilated and boxed, and the box is widened to a window
 * that is fitted into a 512 × 512 canvas. The model's answer is turned back into pixels, scaled to
 * the window and blended into the image through a feathered alpha. Most steps are pinned by small
 * worked examples, while hostile input and the shortcut of building a partial mask have tests of
 * their own.
 */
#include "inpaint/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qb::inpaint {
namespace {

// Counts a pixel as masked from 128 upwards, so a test can compare areas without caring about
// exact mask values.
std::size_t count_masked(const Mask& m) {
    std::size_t n = 0;
    for (auto v : m.pixels) n += v >= 128;
    return n;
}

InpaintRegion rect(float x, float y, float w, float h) {
    return InpaintRegion{x, y, w, h, std::nullopt};
}

// A 10 × 10 rectangle in a 1000 × 800 image, through mask, dilation, box, window and fit.
TEST(InpaintGeometry, window_and_fit_follow_the_edge_settings) {
    // The rectangle is 0.01 × 1000 = 10 wide and 0.0125 × 800 = 10 high. Edge boost dilates it by
    // 2 on each side, giving 14. The window then adds 48 on each side: 10 + 96 = 106 and 14 + 96 =
    // 110.
    struct Case {
        bool edge_boost;
        std::uint32_t box_side, window_side;
    };
    for (const Case& c : {Case{false, 10, 106}, Case{true, 14, 110}}) {
        SCOPED_TRACE(c.edge_boost);
        const auto edge = edge_settings(c.edge_boost);
        const InpaintRegion r = rect(0.5f, 0.5f, 0.01f, 0.0125f);
        const Mask mask = dilate_mask(build_mask(1000, 800, {&r, 1}), edge.dilation);
        auto box = mask_bbox(mask);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->w, c.box_side);
        EXPECT_EQ(box->h, c.box_side);
        const Box window = expand_bbox(*box, 1000, 800, edge.pad_factor);
        EXPECT_EQ(window.w, c.window_side);
        EXPECT_EQ(window.h, c.window_side);
        const auto fitted = fit_rgb_to_512(imageio::make_image(window.w, window.h, 3));
        // A square window fills the canvas, so it needs no offset in either direction.
        EXPECT_EQ(fitted.placement.scaled_w, 512u);
        EXPECT_EQ(fitted.placement.offset_x, 0u);
        EXPECT_EQ(fitted.placement.offset_y, 0u);
    }
}

TEST(InpaintGeometry, a_window_near_the_edge_is_clamped_to_the_image) {
    // A pad of 0.2 × 10 would be just 2 pixels, so the smallest margin of 48 applies. On x, 5 - 48
    // is cut to 0 and the right side is 5 + 10 + 48 = 63. On y, 790 - 48 = 742, and the bottom is
    // cut at 800, leaving 58.
    const Box w = expand_bbox(Box{5, 790, 10, 10}, 1000, 800, 0.2);
    EXPECT_EQ(w.x, 0u);
    EXPECT_EQ(w.y, 742u);
    EXPECT_EQ(w.w, 63u);
    EXPECT_EQ(w.h, 58u);
}

TEST(InpaintGeometry, a_wide_window_is_letterboxed_on_grey) {
    imageio::Image window = imageio::make_image(600, 200, 3);
    std::fill(window.pixels.begin(), window.pixels.end(), 200);
    const auto fitted = fit_rgb_to_512(window);
    EXPECT_EQ(fitted.placement.scaled_w, 512u);
    // The longer side decides the scale: 200 × 512 / 600 = 170.67, rounded to 171. The 341 rows
    // left over are split, with 170 above.
    EXPECT_EQ(fitted.placement.scaled_h, 171u);
    EXPECT_EQ(fitted.placement.offset_x, 0u);
    EXPECT_EQ(fitted.placement.offset_y, 170u);
    EXPECT_EQ(fitted.canvas.pixels[0], 127);                      // above the window
    EXPECT_EQ(fitted.canvas.pixels[(256 * 512 + 256) * 3], 200);  // inside it

    Mask m = imageio::make_image(600, 200, 1);
    std::fill(m.pixels.begin(), m.pixels.end(), 255);
    // The mask takes the placement of the image. If it worked out its own, the two could drift
    // apart and the model would fill the wrong pixels.
    const Mask canvas = fit_mask_to_512(m, fitted.placement);
    EXPECT_EQ(count_masked(canvas), 512u * 171u);
    const auto tensor = to_nchw_mask(canvas);
    // Row 169 is the last one above the window and row 170 the first inside, so an offset wrong by
    // one row fails here. Mask values reach the model as 0 and 1, not 0 and 255.
    EXPECT_EQ(tensor[169 * 512], 0.0f);
    EXPECT_EQ(tensor[170 * 512], 1.0f);

    // Back from the model's answer to the window's own size.
    const auto back = unfit_rgb_from_512(fitted.canvas, fitted.placement);
    EXPECT_EQ(back.width, 600u);
    EXPECT_EQ(back.height, 200u);
    // Scaling down and up again may round, so one step of difference is allowed.
    EXPECT_NEAR(back.pixels[(100 * 600 + 300) * 3], 200, 1);
}

TEST(InpaintGeometry, strokes_stamp_discs_along_the_path) {
    // Two points 100 px apart with r = 10 (step 4.5): one disc, then 23 more.
    const InpaintPoint pts[] = {{0.1f, 0.5f}, {0.2f, 0.5f}};
    auto centres = stroke_centres(1000, 1000, pts, 10.0);
    // 100 / 4.5 = 22.2 is rounded up to 23 steps, which are then spread evenly so that the last
    // disc sits exactly on the end point.
    ASSERT_EQ(centres.size(), 24u);
    EXPECT_EQ(centres.front(), std::make_pair(100L, 500L));
    EXPECT_EQ(centres.back(), std::make_pair(200L, 500L));

    // radiusNorm 0 on a 400-px-wide image: r = 1, a plus-shaped disc of 5 pixels.
    InpaintRegion r = rect(0, 0, 0, 0);
    r.brush = InpaintBrush{{{0.5f, 0.5f}}, 0.0f};
    EXPECT_EQ(count_masked(build_mask(400, 300, {&r, 1})), 5u);

    // An empty stroke falls back to the rectangle.
    InpaintRegion empty = rect(0, 0, 0.5f, 0.5f);
    empty.brush = InpaintBrush{{}, 0.1f};
    EXPECT_EQ(count_masked(build_mask(100, 100, {&empty, 1})), 2500u);
}

TEST(InpaintGeometry, hostile_coordinates_never_hang_or_escape_the_image) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        InpaintRegion region;
        // An exact count, except that 1 means any number above zero; the loop below treats it that
        // way.
        std::size_t masked;
    };
    // The path is about 1e30 long, so stepping along it without a bound would not end. The radius
    // is as large, and the result is the whole image.
    InpaintRegion huge_brush = rect(0, 0, 0, 0);
    huge_brush.brush = InpaintBrush{{{0.5f, 0.5f}, {1e30f, -1e30f}}, 1e30f};
    InpaintRegion negative = rect(0, 0, 0, 0);
    negative.brush = InpaintBrush{{{-5.0f, 7.0f}}, -3.0f};
    InpaintRegion nan_brush = rect(0, 0, 0, 0);
    nan_brush.brush = InpaintBrush{{{nan, nan}}, nan};
    const Case cases[] = {
        {"wholly right of the image", rect(1.5f, 0.2f, 0.3f, 0.3f), 0},
        {"wholly above", rect(0.2f, -2.0f, 0.3f, 0.5f), 0},
        {"zero size", rect(0.5f, 0.5f, 0.0f, 0.0f), 0},
        {"infinite", rect(-1e30f, -1e30f, inf, inf), 64u * 48u},
        {"NaN rectangle", rect(nan, nan, nan, nan), 0},
        {"huge brush", huge_brush, 64u * 48u},
        {"negative radius", negative, 1},
        {"NaN brush", nan_brush, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Mask m = build_mask(64, 48, {&c.region, 1});
        const std::size_t n = count_masked(m);
        if (c.masked == 1)
            EXPECT_GT(n, 0u);
        else
            EXPECT_EQ(n, c.masked);
        // An empty mask has no box, so callers must check for one before they widen it to a
        // window.
        EXPECT_EQ(mask_bbox(m).has_value(), n > 0);
    }

    // A 100,000-point zigzag stays quick: every disc is clipped to the image.
    InpaintRegion zigzag = rect(0, 0, 0, 0);
    // The points run through the four corners over and over, which makes nearly every segment span
    // the image. The stroke is long in total although the image is small.
    zigzag.brush = InpaintBrush{{}, 0.01f};
    for (int i = 0; i < 100'000; ++i)
        zigzag.brush->points.push_back({float(i % 2), float((i / 2) % 2)});
    EXPECT_GT(count_masked(build_mask(200, 100, {&zigzag, 1})), 0u);
}

// The mask built only where a region reaches is the whole image's mask, window for window.
TEST(InpaintGeometry, a_mask_built_within_its_reach_equals_the_whole_mask) {
    // The regions touch or cross the image border on purpose, where the reach has to be cut off.
    // The stroke also has discs that hang over the edge.
    InpaintRegion stroke = rect(0, 0, 0, 0);
    stroke.brush = InpaintBrush{{{0.02f, 0.97f}, {0.3f, 0.6f}, {0.99f, 0.99f}}, 0.03f};
    const InpaintRegion regions[] = {rect(0.0f, 0.0f, 0.1f, 0.2f), rect(0.93f, 0.5f, 0.5f, 0.1f),
                                     stroke};
    for (int dilation : {0, 2})
        for (const auto& region : regions) {
            const Mask whole = dilate_mask(build_mask(300, 200, {&region, 1}), dilation);
            // The reach must include the dilation, or pixels added by it would fall outside the
            // partial mask and be lost.
            const Box reach = region_reach(300, 200, region, dilation);
            const Mask part =
                dilate_mask(build_mask_within(300, 200, {&region, 1}, reach), dilation);
            EXPECT_EQ(count_masked(part), count_masked(whole));
            const Box window = expand_bbox(*mask_bbox(whole), 300, 200, 0.5);
            // The partial mask has its origin at the reach, so crop_placed needs that box to find
            // the window's pixels. The plain crop works on image coordinates.
            EXPECT_EQ(crop_placed(part, reach, window).pixels, crop(whole, window).pixels);
        }
}

TEST(InpaintGeometry, the_feather_fades_by_smoothstep_outside_the_mask) {
    Mask m = imageio::make_image(20, 1, 1);
    for (int x = 0; x < 5; ++x) m.pixels[x] = 255;
    const Mask alpha = feather_alpha(m, 4);
    // With t = 1 - d / 4, the alpha is 255 × (3t² - 2t³). At d = 1, t = 0.75 gives 0.84375 and so
    // 215; at d = 2 it is half, 128; at d = 3 it is 0.15625, so 40. From d = 4 on it is 0.
    const std::uint8_t expected[] = {255, 215, 128, 40, 0, 0};
    for (int d = 0; d <= 5; ++d) EXPECT_EQ(alpha.pixels[4 + d], expected[d]) << "d = " << d;
    // Without feather the blend weight is the mask itself.
    const Mask hard = feather_alpha(m, 0);
    EXPECT_EQ(hard.pixels[4], 255);
    EXPECT_EQ(hard.pixels[5], 0);
}

TEST(InpaintGeometry, model_output_is_clamped_truncated_and_nan_is_zero) {
    std::vector<float> values(kImageValues, 0.0f);
    // The model's output holds one colour plane after another, while the image stores three bytes
    // per pixel. The first four red values therefore land at pixels 0, 3, 6 and 9, and the first
    // green value at pixel 1.
    values[0] = -5.0f;
    values[1] = 300.0f;
    values[2] = 12.9f;
    values[3] = std::numeric_limits<float>::quiet_NaN();
    values[kMaskValues] = 77.7f;  // green plane, first pixel
    auto rgb = output_to_rgb(values);
    ASSERT_TRUE(rgb.ok());
    EXPECT_EQ(rgb->pixels[0], 0);
    EXPECT_EQ(rgb->pixels[3], 255);
    EXPECT_EQ(rgb->pixels[6], 12);
    EXPECT_EQ(rgb->pixels[9], 0);
    EXPECT_EQ(rgb->pixels[1], 77);

    // One value too few is answered with an error, so the conversion does not read past the end.
    values.resize(kImageValues - 1);
    EXPECT_FALSE(output_to_rgb(values).ok());
}

TEST(InpaintGeometry, blending_keeps_pixels_the_alpha_does_not_reach) {
    imageio::Image image = imageio::make_image(30, 30, 3);
    std::fill(image.pixels.begin(), image.pixels.end(), 10);
    imageio::Image patch = imageio::make_image(10, 10, 3);
    std::fill(patch.pixels.begin(), patch.pixels.end(), 250);
    Mask m = imageio::make_image(10, 10, 1);
    // The masked pixel is (5, 5) in the patch. Placed at (10, 10), it becomes (15, 15) in the
    // image, from which the distances below are counted.
    m.pixels[5 * 10 + 5] = 255;
    composite_crop(image, patch, m, 10, 10, 4);
    auto at = [&](int x, int y) { return image.pixels[(y * 30 + x) * 3]; };
    EXPECT_EQ(at(15, 15), 250);
    EXPECT_EQ(at(16, 15), 212);  // alpha 215: round(40/255 · 10 + 215/255 · 250)
    EXPECT_EQ(at(19, 15), 10);   // d = 4
    EXPECT_EQ(at(0, 0), 10);
}

}  // namespace
}  // namespace qb::inpaint
