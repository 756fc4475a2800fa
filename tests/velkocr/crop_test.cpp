/*
 * Checks how text boxes are cut out of an image, from the plain bounding rectangle through the
 * perspective warp to the processor that picks between them for a list of boxes. Synthetic images
 * make the results checkable: one stores each pixel's position as its colour, the other imitates a
 * printed page and is warped by OpenCV for comparison. Failures are compared by their full message
 * text, so rewording an error breaks these tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <opencv2/imgproc.hpp>

#include "velkocr/processors/text_cropping.h"
#include "velkocr/utils/bbox_crop.h"
#include "velkocr/utils/transform.h"

namespace qb::velkocr {
namespace {

// Every pixel encodes its position, so a crop shows where it came from.
RgbImage coordinates(std::uint32_t w, std::uint32_t h) {
    // The position is stored in one byte per axis, so it is unambiguous only up to 256 pixels a
    // side; the tests here stay at 100 or less.
    RgbImage img(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            img.pixel(x, y)[0] = std::uint8_t(x);
            img.pixel(x, y)[1] = std::uint8_t(y);
            img.pixel(x, y)[2] = 7;
        }
    return img;
}

// Dark strokes on a light, slightly textured page: what text crops look like.
RgbImage page(std::uint32_t w, std::uint32_t h) {
    RgbImage img(w, h);
    // The seed is fixed and the standard defines the output of mt19937 exactly, so the page is the
    // same on every run and platform.
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < img.data.size(); ++i) img.data[i] = std::uint8_t(225 + rng() % 30);
    for (int k = 0; k < 400; ++k) {
        // Both sides must be larger than 12. A stroke starts at w - 13 at most and is at most 11
        // long, so it ends at w - 3 and never leaves the image.
        std::uint32_t x = rng() % (w - 12), y = rng() % (h - 12), len = 3 + rng() % 9;
        bool across = rng() % 2;
        std::uint8_t ink[3] = {std::uint8_t(rng() % 60), std::uint8_t(rng() % 60),
                               std::uint8_t(rng() % 90)};
        // Draws a bar len pixels long and 2 thick; across swaps which axis gets the length.
        for (std::uint32_t t = 0; t < len; ++t)
            for (std::uint32_t s = 0; s < 2; ++s)
                std::copy(ink, ink + 3, img.pixel(across ? x + t : x + s, across ? y + s : y + t));
    }
    return img;
}

// Corners run clockwise from the top left with y pointing down, the same order turned() gives, so
// the first edge is the width and the second the height.
BoundingBox rect(float x0, float y0, float x1, float y1) {
    return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
}

// A box of the given sides centred at (cx, cy), turned by `deg`, corners clockwise from the
// top left.
std::vector<Point> turned(float cx, float cy, float w, float h, float deg) {
    // With y pointing down, a positive angle turns the box clockwise as seen on screen: at 90
    // degrees the right edge's middle moves to the bottom.
    const float a = deg * float(M_PI) / 180.0f, c = std::cos(a), s = std::sin(a);
    std::vector<Point> pts;
    for (auto [dx, dy] :
         {std::pair{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}})
        pts.push_back({cx + dx * c - dy * s, cy + dx * s + dy * c});
    return pts;
}

// Success becomes the text "ok", so that one table can hold boxes that pass and boxes that fail.
std::string error_of(const Expected<RgbImage>& r) {
    return r.ok() ? "ok" : r.error().display();
}

TEST(BBoxCrop, fractional_box_crops_the_same_rectangle_both_ways) {
    RgbImage img = coordinates(100, 50);
    // The expected crop fits edges rounded down, with the far edge left out: 10.7 to 30.9 becomes
    // columns 10 to 29, 20 wide, and 5.2 to 20.0 becomes rows 5 to 19, 15 high. The box is level
    // and not tall, so the rotated path must give the same pixels.
    BoundingBox b{{{10.7f, 5.2f}, {30.9f, 5.2f}, {30.9f, 20.0f}, {10.7f, 20.0f}}};
    for (auto crop :
         {BBoxCrop::crop_bounding_box(img, b), BBoxCrop::crop_rotated_bounding_box(img, b)}) {
        ASSERT_TRUE(crop.ok()) << error_of(crop);
        EXPECT_EQ(crop->width, 20u);
        EXPECT_EQ(crop->height, 15u);
        EXPECT_EQ(crop->pixel(0, 0)[0], 10);
        EXPECT_EQ(crop->pixel(0, 0)[1], 5);
        EXPECT_EQ(crop->pixel(19, 14)[0], 29);
        EXPECT_EQ(crop->pixel(19, 14)[1], 19);
    }
}

TEST(BBoxCrop, bad_boxes_give_their_texts) {
    RgbImage img = coordinates(100, 50);
    const float nan = std::nanf("");
    // The crops are made while the table is filled. For "wholly left" both x edges, -30 and -10,
    // are clamped to 0, which leaves no width, and the message shows the clamped numbers. The NaN
    // row has three points and passes, so the plain crop needs no fixed count, while the rotated
    // one insists on four. The huge box must be clamped to the image rather than overflow an
    // integer.
    const struct {
        const char* name;
        Expected<RgbImage> result;
        const char* display;
    } cases[] = {
        {"empty", BBoxCrop::crop_bounding_box(img, {}),
         "image processing failed: Empty bounding box"},
        {"wholly left", BBoxCrop::crop_bounding_box(img, rect(-30, 5, -10, 20)),
         "image processing failed: Invalid crop region: (0, 5) to (0, 20)"},
        {"three points", BBoxCrop::crop_rotated_bounding_box(img, {{{0, 0}, {5, 0}, {5, 5}}}),
         "image processing failed: Bounding box must have exactly 4 points, got 3"},
        {"NaN ignored", BBoxCrop::crop_bounding_box(img, {{{nan, nan}, {2, 3}, {12, 13}}}), "ok"},
        {"huge", BBoxCrop::crop_bounding_box(img, rect(-1e30f, -1e30f, 1e30f, 1e30f)), "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.result), c.display) << c.name;
}

TEST(RotateCrop, matches_opencv_cubic_warp_on_text_like_content) {
    RgbImage img = page(400, 200);
    // The Mat borrows the image's buffer without copying, so img must outlive it. Channel order
    // doesn't matter, since each channel is interpolated by itself.
    cv::Mat src(int(img.height), int(img.width), CV_8UC3, img.data.data());
    for (float deg : {-20.0f, -7.0f, 4.0f, 12.0f, 33.0f}) {
        std::vector<Point> box = turned(200, 100, 180, 40, deg);
        auto crop = get_rotate_crop_image(img, box);
        ASSERT_TRUE(crop.ok()) << error_of(crop);

        // The oracle warps the same bounding rectangle with the same corner order.
        float min_x = 1e9f, min_y = 1e9f;
        for (Point p : box) {
            min_x = std::min(min_x, p.x);
            min_y = std::min(min_y, p.y);
        }
        // The origin is rounded down to a whole pixel so it can start a cv::Rect; the fraction
        // stays in the shifted corners. Without it the oracle would sample up to a pixel off.
        const float ox = std::floor(min_x), oy = std::floor(min_y);
        std::vector<cv::Point2f> from;
        for (Point p : box) from.emplace_back(p.x - ox, p.y - oy);
        // The size comes from the crop under test, so both images can be compared pixel by pixel;
        // the checks on 180 and 40 below keep a wrong size from passing unnoticed.
        const float w = float(crop->width), h = float(crop->height);
        // The corners map to w and h, not w - 1 and h - 1. The other convention would stretch the
        // picture slightly and shift every sample.
        std::vector<cv::Point2f> to{{0, 0}, {w, 0}, {w, h}, {0, h}};
        // The matrix leads from source to crop, and warpPerspective inverts it itself unless told
        // otherwise.
        cv::Mat m = cv::getPerspectiveTransform(from, to);
        cv::Mat expected;
        cv::warpPerspective(
            src(cv::Rect(int(ox), int(oy), int(img.width - ox), int(img.height - oy))), expected, m,
            cv::Size(int(w), int(h)), cv::INTER_CUBIC, cv::BORDER_REPLICATE);
        // Bounded by the box's own extent in the real function; compare away from the border.
        double sum = 0;
        int worst = 0, n = 0;
        // A cubic kernel reaches two pixels to either side, hence the margin of 2. The sum is on
        // the left because the sizes are unsigned and height - 2 would wrap for a tiny crop.
        for (std::uint32_t y = 2; y + 2 < crop->height; ++y)
            for (std::uint32_t x = 2; x + 2 < crop->width; ++x)
                for (int c = 0; c < 3; ++c) {
                    int d = std::abs(int(crop->pixel(x, y)[c]) -
                                     int(expected.at<cv::Vec3b>(int(y), int(x))[c]));
                    sum += d;
                    worst = std::max(worst, d);
                    ++n;
                }
        EXPECT_EQ(crop->width, 180u) << deg;
        EXPECT_EQ(crop->height, 40u) << deg;
        // Exact equality can't be asked for, as OpenCV rounds sample positions to a fixed fraction
        // of a pixel. On a stroke's edge such a shift can change one value a lot, so the single
        // worst difference gets far more room than the mean over 176 × 36 × 3 values.
        EXPECT_LT(sum / n, 1.5) << deg;
        EXPECT_LE(worst, 40) << deg;
    }
}

TEST(RotateCrop, sizes_round_and_tall_crops_turn) {
    RgbImage img = page(400, 400);
    // The sides of a turned box come from sines and cosines and may land just under 320, where
    // cutting off the fraction would give 319. In the last row 20.2 and 10.2 round to 20 and 10. A
    // crop is turned once its height reaches 1.5 times its width.
    const struct {
        std::vector<Point> box;
        std::uint32_t w, h;
    } cases[] = {
        {turned(200, 200, 320, 48, 17), 320, 48},       {turned(200, 200, 320, 48, 0.5f), 320, 48},
        {rect(10, 10, 30, 40).points, 30, 20},  // 20 × 30: turned
        {rect(10, 10, 30, 39).points, 20, 29},  // 20 × 29: kept
        {rect(10.4f, 10, 30.6f, 20.2f).points, 20, 10},
    };
    for (const auto& c : cases) {
        auto crop = get_rotate_crop_image(img, c.box);
        ASSERT_TRUE(crop.ok()) << error_of(crop);
        EXPECT_EQ(crop->width, c.w);
        EXPECT_EQ(crop->height, c.h);
    }
}

TEST(RotateCrop, turning_is_counter_clockwise) {
    RgbImage img = coordinates(100, 100);
    // The box is 20 wide and 30 high, just tall enough to be turned, so the crop is 30 × 20 and
    // its last pixel is (29, 19). A clockwise turn would put the source's bottom left pixel, (10,
    // 39), at the top left instead.
    auto crop = get_rotate_crop_image(img, rect(10, 10, 30, 40).points);
    ASSERT_TRUE(crop.ok());
    // The source's top-right pixel (29, 10) ends at the top left.
    EXPECT_EQ(crop->pixel(0, 0)[0], 29);
    EXPECT_EQ(crop->pixel(0, 0)[1], 10);
    EXPECT_EQ(crop->pixel(29, 19)[0], 10);
    EXPECT_EQ(crop->pixel(29, 19)[1], 39);
}

TEST(RotateCrop, degenerate_boxes_give_their_texts) {
    RgbImage img = page(100, 100);
    const float nan = std::nanf("");
    // The texts show which check stops a box. A width of 0.4 rounds to 0 although the region
    // itself holds pixels. The enormous box overlaps the image, but its sides are refused before a
    // crop of that size is allocated. With two corners on one point the region and size are
    // acceptable, yet one source point would have to map to two crop corners, which no
    // transformation can do.
    const struct {
        const char* name;
        std::vector<Point> box;
        const char* display;
    } cases[] = {
        {"three points", {{0, 0}, {5, 0}, {5, 5}}, "Box must contain exactly 4 points"},
        {"outside", rect(200, 200, 240, 230).points, "Invalid crop region"},
        {"corners coincide", {{5, 5}, {5, 5}, {5, 5}, {5, 5}}, "Invalid crop region"},
        {"edges under half a pixel", rect(0.8f, 0, 1.2f, 10).points, "Invalid crop dimensions"},
        {"NaN corners", {{nan, nan}, {nan, 10}, {10, nan}, {20, 20}}, "Invalid crop dimensions"},
        {"enormous", {{0, 0}, {1e9f, 0}, {1e9f, 1e9f}, {0, 1e9f}}, "Invalid crop dimensions"},
        {"two corners on one point",
         {{0, 0}, {10, 0}, {10, 10}, {10, 10}},
         "Cannot solve perspective transformation"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(get_rotate_crop_image(img, c.box)),
                  std::string("image processing failed: ") + c.display)
            << c.name;
}

TEST(RotateCrop, a_box_partly_outside_keeps_its_full_size) {
    RgbImage img = coordinates(100, 50);
    // The right end lies near x = 110, past the last column, 99. The width still comes from the
    // box's sides, not from the part inside the image.
    auto crop = get_rotate_crop_image(img, turned(95, 25, 30, 10, 10));
    ASSERT_TRUE(crop.ok()) << error_of(crop);
    EXPECT_EQ(crop->width, 30u);
    EXPECT_EQ(crop->height, 10u);
    EXPECT_EQ(crop->pixel(29, 5)[0], 99);  // the edge repeats
}

TEST(RotateCrop, bicubic_sampling_rounds_halves_away_from_zero) {
    // The test counts on a new image being black: the row reads 0, 0, 255, 255.
    RgbImage img(4, 1);
    for (int c = 0; c < 3; ++c) {
        img.pixel(2, 0)[c] = 255;
        img.pixel(3, 0)[c] = 255;
    }
    // Halfway between pixels 1 and 2 the kernel is symmetric, so the two white pixels hold half
    // the weight: 127.5, which cutting off would turn into 127. At a whole position only that
    // pixel counts. Positions far outside take the nearest end, and NaN gives 0 instead of an
    // undefined conversion to an index.
    EXPECT_EQ(sample_bicubic(img, 1.5f, 0)[0], 128);  // 127.5 exactly
    EXPECT_EQ(sample_bicubic(img, 2.0f, 0)[0], 255);
    EXPECT_EQ(sample_bicubic(img, 1.0f, 0)[0], 0);
    EXPECT_EQ(sample_bicubic(img, -50.0f, 0)[0], 0);
    EXPECT_EQ(sample_bicubic(img, 1e30f, 0)[0], 255);
    EXPECT_EQ(sample_bicubic(img, std::nanf(""), 0)[0], 0);
    // Overshoot next to the edge is clamped rather than wrapped.
    EXPECT_EQ(sample_bicubic(img, 2.25f, 0)[0], 255);
}

TEST(TextCropping, failed_boxes_leave_gaps_in_box_order) {
    RgbImage img = coordinates(100, 50);
    // In order: a plain box, one outside the image, a tilted one and a polygon of five points
    // spanning x from 60 to 85.
    std::vector<BoundingBox> boxes{rect(0, 0, 20, 10),
                                   rect(300, 300, 320, 310),
                                   {turned(50, 25, 30, 10, 20)},
                                   {{{60, 5}, {80, 5}, {85, 15}, {70, 20}, {60, 15}}}};
    auto crops = TextCroppingProcessor(true).process(img, boxes);
    // The result keeps one entry per box, with an empty one for a failure, so a crop can be
    // matched to its box by index. ASSERT guards the indexing that follows.
    ASSERT_EQ(crops.size(), 4u);
    EXPECT_TRUE(crops[0].has_value());
    EXPECT_FALSE(crops[1].has_value());
    ASSERT_TRUE(crops[2].has_value());
    EXPECT_EQ(crops[2]->width, 30u);
    ASSERT_TRUE(crops[3].has_value());  // a polygon takes the axis-aligned crop
    EXPECT_EQ(crops[3]->width, 25u);

    auto plain = TextCroppingProcessor(false).process(img, boxes);
    ASSERT_TRUE(plain[2].has_value());
    // The bounding rectangle is about 30 × cos 20° + 10 × sin 20° = 31.6 wide, so a width of 30
    // would mean the box was straightened despite the flag.
    EXPECT_NE(plain[2]->width, 30u);  // the rotated box's bounding rectangle
}

TEST(BBoxCrop, an_axis_aligned_tall_box_turns_like_a_warped_one) {
    RgbImage img = coordinates(100, 50);
    // 20 wide and 35 high is over the 1.5 limit, so the sides swap to 35 × 20 even though a level
    // box needs no warp.
    auto tall = BBoxCrop::crop_rotated_bounding_box(img, rect(10, 5, 30, 40));
    ASSERT_TRUE(tall.ok());
    EXPECT_EQ(tall->width, 35u);
    EXPECT_EQ(tall->height, 20u);
    auto wide = BBoxCrop::crop_rotated_bounding_box(img, rect(10, 5, 30, 34));  // 29 < 1.5 × 20
    ASSERT_TRUE(wide.ok());
    EXPECT_EQ(wide->width, 20u);
}

}  // namespace
}  // namespace qb::velkocr
