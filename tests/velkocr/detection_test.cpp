// Text detection without a model: resize rules, box geometry and post-processing on hand-made
// probability maps (OpenCV serves as the oracle for the minimum-area rectangle).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

#include <opencv2/imgproc.hpp>

#include "velkocr/models/detection/db_model.h"
#include "velkocr/processors/db_postprocess.h"

namespace qb::velkocr {
namespace {

TEST(DetResize, sides_follow_the_limit_and_round_to_32) {
    struct Case {
        std::uint32_t w, h, out_w, out_h;
        float ratio_w, ratio_h;
    } cases[] = {
        {1000, 500, 960, 480, 0.96f, 0.96f},
        {100, 50, 96, 64, 0.96f, 1.28f},  // 50 rounds up to 64: stretched, not padded
        {300, 70, 288, 64, 0.96f, 64.0f / 70.0f},
    };
    DetResizeForTest resize(960, LimitType::Max, 4000, ResizeFilter::lanczos3);
    for (const Case& c : cases) {
        auto [images, infos] = resize.apply(std::vector<RgbImage>{RgbImage(c.w, c.h)});
        EXPECT_EQ(images[0].width, c.out_w) << c.w << "x" << c.h;
        EXPECT_EQ(images[0].height, c.out_h) << c.w << "x" << c.h;
        EXPECT_EQ(infos[0].src_w, float(c.w));
        EXPECT_EQ(infos[0].src_h, float(c.h));
        EXPECT_NEAR(infos[0].ratio_w, c.ratio_w, 1e-6);
        EXPECT_NEAR(infos[0].ratio_h, c.ratio_h, 1e-6);
        EXPECT_EQ(infos[0].map_w, 0.0f);  // no padding: the whole map is the image
        EXPECT_EQ(infos[0].map_h, 0.0f);
    }
    DetResizeForTest min(736, LimitType::Min, 4000, ResizeFilter::lanczos3);
    auto [big, info] = min.apply(std::vector<RgbImage>{RgbImage(100, 10000)});
    EXPECT_EQ(std::max(big[0].width, big[0].height), 4000u);  // max_side_limit
}

// A map of `w` × `h` with the given rectangles set to `value`.
Array4 map_with(std::size_t w, std::size_t h, std::vector<std::array<int, 4>> rects,
                float value = 1.0f);

TEST(DetResize, flat_images_are_padded_to_64_and_their_boxes_map_back_onto_the_text) {
    // A side that would round below 64 keeps its scaled length; the map around it is padding.
    struct Case {
        std::uint32_t w, h, map_w, map_h, image_w, image_h;
    } cases[] = {
        {990, 36, 960, 64, 960, 34},    // a one-line screenshot
        {1300, 64, 960, 64, 960, 47},   // a strip that shrinks below 48
        {1920, 90, 960, 64, 960, 45},   // a banner
        {6000, 100, 960, 64, 960, 16},  // used to be stretched to 960 × 32
        {300, 10, 288, 64, 288, 10},    // not padded to 32 first: w + h > 63
        {20, 20, 64, 64, 32, 32},       // the tiny image's 32 × 32 canvas, padded on
    };
    DetResizeForTest resize(960, LimitType::Max, 4000, ResizeFilter::lanczos3);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        auto [images, infos] = resize.apply(std::vector<RgbImage>{RgbImage(c.w, c.h)});
        EXPECT_EQ(images[0].width, c.map_w);
        EXPECT_EQ(images[0].height, c.map_h);
        EXPECT_EQ(infos[0].map_w, float(c.image_w));
        EXPECT_EQ(infos[0].map_h, float(c.image_h));

        if (c.w + c.h <= 63)
            continue;  // the tiny image's canvas has its own test below
        // A line across the middle of the resized image comes back across the middle of the
        // image.
        const int x0 = int(c.image_w) / 8, x1 = int(c.image_w) * 7 / 8;
        const int y0 = int(c.image_h) * 3 / 8, y1 = std::max(int(c.image_h) * 5 / 8, y0 + 4);
        auto found = DBPostProcess(DBPostProcess::Settings{})
                         .apply(map_with(c.map_w, c.map_h, {{x0, y0, x1, y1}}), infos);
        ASSERT_EQ(found[0].boxes.size(), 1u);
        float top = 1e9f, bottom = -1e9f, left = 1e9f;
        for (const Point& p : found[0].boxes[0].points) {
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
            left = std::min(left, p.x);
        }
        EXPECT_NEAR((top + bottom) / 2, float(c.h) / 2, float(c.h) * 0.1f);
        EXPECT_LE(bottom, float(c.h));
        EXPECT_NEAR(left, float(c.w) / 8, float(c.w) * 0.05f);
    }
}

TEST(DetResize, padding_takes_the_median_colour_of_the_image_edge) {
    // A light-grey strip with a dark line in it and one dark corner pixel on its edge.
    RgbImage strip(400, 30);
    for (std::uint32_t y = 0; y < strip.height; ++y)
        for (std::uint32_t x = 0; x < strip.width; ++x) {
            const bool dark = (y >= 10 && y < 20 && x >= 20 && x < 380) || (x == 0 && y == 0);
            std::uint8_t* p = strip.pixel(x, y);
            p[0] = dark ? 20 : 230;
            p[1] = dark ? 20 : 225;
            p[2] = dark ? 20 : 210;
        }
    DetResizeForTest resize(960, LimitType::Max, 4000, ResizeFilter::lanczos3);
    auto [images, infos] = resize.apply(std::vector<RgbImage>{strip});
    ASSERT_EQ(images[0].height, 64u);
    EXPECT_EQ(images[0].width, 416u);  // the width rounds as ever
    for (std::uint32_t y : {30u, 45u, 63u})
        for (std::uint32_t x : {0u, 208u, 415u}) {
            const std::uint8_t* p = images[0].pixel(x, y);
            EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{230, 225, 210}))
                << x << "," << y;
        }
    EXPECT_LT(images[0].pixel(208, 15)[0], 40);  // the image itself is kept
}

// A map of `w` × `h` with the given rectangles set to `value`.
Array4 map_with(std::size_t w, std::size_t h, std::vector<std::array<int, 4>> rects, float value) {
    Array4 m({1, 1, h, w}, 0.0f);
    for (auto [x0, y0, x1, y1] : rects)
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) m(0, 0, y, x) = value;
    return m;
}

std::vector<ImageScaleInfo> same_size(std::size_t w, std::size_t h) {
    return {{float(h), float(w), 1.0f, 1.0f}};
}

DBPostProcess post() {
    return DBPostProcess(DBPostProcess::Settings{});
}

TEST(DBPostProcess, thresholds_are_strict_for_pixels_and_inclusive_for_boxes) {
    auto at_threshold =
        post().apply(map_with(100, 60, {{10, 10, 80, 40}}, 0.3f), same_size(100, 60));
    EXPECT_TRUE(at_threshold[0].boxes.empty());  // exactly 0.3 is background
    auto at_box = post().apply(map_with(100, 60, {{10, 10, 80, 40}}, 0.6f), same_size(100, 60));
    ASSERT_EQ(at_box[0].boxes.size(), 1u);  // a mean of exactly 0.6 is kept
    EXPECT_FLOAT_EQ(at_box[0].scores[0], 0.6f);
}

TEST(DBPostProcess, a_rectangle_grows_by_the_unclip_distance_and_keeps_reading_order) {
    auto found = post().apply(map_with(200, 100, {{50, 40, 150, 60}}), same_size(200, 100));
    ASSERT_EQ(found[0].boxes.size(), 1u);
    const auto& p = found[0].boxes[0].points;
    // Contour 99 × 19 (pixel centres): d = A·r/L = 1881 · 2 / 236 ≈ 15.9, so 130.9 × 50.9.
    EXPECT_NEAR(p[1].x - p[0].x, 130.9, 1.0);
    EXPECT_NEAR(p[3].y - p[0].y, 50.9, 1.0);
    EXPECT_LT(p[0].x, 50.0f);
    EXPECT_LT(p[0].y, 40.0f);
}

TEST(DBPostProcess, boxes_of_a_padded_tiny_image_keep_their_place) {
    // A 20 × 20 image pasted on a 32 × 32 canvas (then padded to 64 × 64): its boxes are at
    // canvas scale, so a line reaching x = 14 on the map still reaches about x = 15 in the image
    // (not 15 · 20 / 32).
    DetResizeForTest resize(960, LimitType::Max, 4000, ResizeFilter::lanczos3);
    auto [images, infos] = resize.apply(std::vector<RgbImage>{RgbImage(20, 20)});
    auto found = post().apply(map_with(64, 64, {{2, 4, 14, 10}}), infos);
    ASSERT_EQ(found[0].boxes.size(), 1u);
    float max_x = 0;
    for (const Point& p : found[0].boxes[0].points) {
        max_x = std::max(max_x, p.x);
        EXPECT_LE(p.y, 20.0f);
    }
    EXPECT_GT(max_x, 13.0f);
    EXPECT_LE(max_x, 20.0f);
}

TEST(DBPostProcess, small_shapes_and_extra_contours_are_dropped) {
    // 2 px high: the shorter side is below 3 before scoring.
    EXPECT_TRUE(
        post().apply(map_with(100, 60, {{10, 10, 80, 12}}), same_size(100, 60))[0].boxes.empty());
    // 1200 separate blobs: only the first 1000 contours are examined.
    std::vector<std::array<int, 4>> blobs;
    for (int i = 0; i < 1200; ++i)
        blobs.push_back({(i % 40) * 12, (i / 40) * 12, (i % 40) * 12 + 8, (i / 40) * 12 + 8});
    auto many = post().apply(map_with(480, 360, blobs), same_size(480, 360));
    EXPECT_EQ(many[0].boxes.size(), 1000u);
}

TEST(DBPostProcess, unclip_of_a_rectangle_and_degenerate_paths) {
    std::vector<Point> r{{0, 0}, {100, 0}, {100, 20}, {0, 20}};
    auto grown = DBPostProcess::unclip(r, 2.0f);
    auto box = DBPostProcess::box_points_without_reorder(grown);
    ASSERT_TRUE(box);
    const MinAreaRect m = get_min_area_rect(grown);
    EXPECT_NEAR(std::max(m.width, m.height), 133.3, 0.1);
    EXPECT_NEAR(std::min(m.width, m.height), 53.3, 0.1);
    EXPECT_TRUE(DBPostProcess::unclip({{0, 0}, {10, 0}, {20, 0}}, 2.0f).empty());  // no area
    const float nan = std::nanf("");
    EXPECT_TRUE(DBPostProcess::unclip({{0, 0}, {nan, 0}, {5, 5}}, 2.0f).empty());
    EXPECT_TRUE(DBPostProcess::unclip({{0, 0}, {1e30f, 0}, {5, 5}}, 2.0f).empty());
    EXPECT_TRUE(DBPostProcess::unclip(r, 1e30f).empty());  // an offset beyond any image
    EXPECT_EQ(DBPostProcess::unclip({{1, 2}, {3, 4}}, 2.0f).size(), 2u);  // fewer than 3: as given
}

TEST(DBPostProcess, box_points_come_in_box_order) {
    // A 40 × 10 rectangle turned by 30°.
    const float a = 30.0f * float(M_PI) / 180.0f, c = std::cos(a), s = std::sin(a);
    std::vector<Point> pts;
    for (auto [dx, dy] : {std::pair{-20.f, -5.f}, {20.f, -5.f}, {20.f, 5.f}, {-20.f, 5.f}})
        pts.push_back({100 + dx * c - dy * s, 100 + dx * s + dy * c});
    auto box = DBPostProcess::box_points_without_reorder(pts);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->second, 10.0f, 1e-3);
    const auto& q = box->first;
    EXPECT_LT(q[0].x, q[1].x);  // top left, top right, bottom right, bottom left
    EXPECT_LT(q[3].x, q[2].x);
    EXPECT_LT(q[0].y, q[3].y);
    EXPECT_FALSE(DBPostProcess::box_points_without_reorder({{0, 0}, {1, 1}}));
}

TEST(Geometry, min_area_rect_matches_opencv_and_collinear_points_give_the_bounds) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(0.0f, 500.0f);
    for (int t = 0; t < 1000; ++t) {
        std::vector<Point> pts;
        std::vector<cv::Point2f> cv_pts;
        for (int i = 0; i < 12; ++i) {
            pts.push_back({coord(rng), coord(rng)});
            cv_pts.emplace_back(pts.back().x, pts.back().y);
        }
        const MinAreaRect ours = get_min_area_rect(pts);
        const cv::RotatedRect theirs = cv::minAreaRect(cv_pts);
        const double area = double(theirs.size.width) * theirs.size.height;
        EXPECT_NEAR(double(ours.width) * ours.height, area, std::max(1e-3 * area, 1e-2));
    }
    const MinAreaRect line = get_min_area_rect({{0, 0}, {5, 5}, {10, 10}});
    EXPECT_EQ(line.width, 10.0f);
    EXPECT_EQ(line.height, 10.0f);
    EXPECT_EQ(line.angle, 0.0f);
}

// The rectangle search written out plainly: every point sorted, every hull edge measured in full.
MinAreaRect plain_min_area_rect(const std::vector<Point>& points) {
    auto less = [](float a, float b) { return std::isnan(a) ? false : std::isnan(b) || a < b; };
    std::size_t pivot = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        if (less(points[i].y, points[pivot].y) ||
            (points[i].y == points[pivot].y && less(points[i].x, points[pivot].x)))
            pivot = i;
    struct Keyed {
        Point p;
        float angle, dist2;
    };
    std::vector<Keyed> rest;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (i != pivot) {
            const float dx = points[i].x - points[pivot].x, dy = points[i].y - points[pivot].y;
            rest.push_back({points[i], std::atan2(dy, dx), dx * dx + dy * dy});
        }
    std::sort(rest.begin(), rest.end(), [&](const Keyed& a, const Keyed& b) {
        return less(a.angle, b.angle) || (!less(b.angle, a.angle) && less(a.dist2, b.dist2));
    });
    std::vector<Point> hull{points[pivot]};
    for (const Keyed& k : rest) {
        while (hull.size() >= 2) {
            const Point &a = hull[hull.size() - 2], &b = hull.back();
            if ((b.x - a.x) * (k.p.y - a.y) - (b.y - a.y) * (k.p.x - a.x) > 0.0f)
                break;
            hull.pop_back();
        }
        hull.push_back(k.p);
    }
    MinAreaRect out;
    float best = std::numeric_limits<float>::max();
    bool found = false;
    for (std::size_t j = 0; j < hull.size(); ++j) {
        const Point b = hull[j], c = hull[(j + 1) % hull.size()];
        const float len = std::hypot(c.x - b.x, c.y - b.y);
        if (!(len >= 1.1920929e-7f))
            continue;
        const float ux = (c.x - b.x) / len, uy = (c.y - b.y) / len;
        float umin = std::numeric_limits<float>::max(), umax = -umin, vmin = umin, vmax = -umin;
        for (const Point& q : hull) {
            const float u = ux * (q.x - b.x) + uy * (q.y - b.y);
            const float v = ux * (q.y - b.y) - uy * (q.x - b.x);
            umin = u < umin ? u : umin;
            umax = u > umax ? u : umax;
            vmin = v < vmin ? v : vmin;
            vmax = v > vmax ? v : vmax;
        }
        const float area = (umax - umin) * (vmax - vmin);
        if (area < best || (!found && area == best)) {
            best = area;
            found = true;
            const float um = (umin + umax) * 0.5f, vm = (vmin + vmax) * 0.5f;
            out.center = {b.x + um * ux - vm * uy, b.y + um * uy + vm * ux};
            out.width = umax - umin;
            out.height = vmax - vmin;
            out.angle = std::atan2(uy, ux) * 180.0f / std::numbers::pi_v<float>;
        }
    }
    return out;
}

TEST(Geometry, min_area_rect_shortcuts_give_the_full_search_bit_for_bit) {
    // Grown boxes (convex, already in angle order either way round) take the shortcuts; clouds
    // of points, duplicates and collinear runs take the full sort.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(0.0f, 900.0f), side(3.0f, 300.0f), turn(-90, 90);
    auto same = [](const MinAreaRect& a, const MinAreaRect& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    for (int t = 0; t < 400; ++t) {
        const float cx = coord(rng), cy = coord(rng), w = side(rng), h = side(rng) / 4 + 2;
        const float a = (t % 4 == 0 ? 0.0f : turn(rng)) * std::numbers::pi_v<float> / 180.0f;
        std::vector<Point> box;
        for (auto [dx, dy] : {std::pair{-w, -h}, {w, -h}, {w, h}, {-w, h}})
            box.push_back({cx + dx * std::cos(a) - dy * std::sin(a),
                           cy + dx * std::sin(a) + dy * std::cos(a)});
        std::vector<Point> grown = DBPostProcess::unclip(box, 2.0f);
        ASSERT_GE(grown.size(), 4u);
        EXPECT_TRUE(same(get_min_area_rect(grown), plain_min_area_rect(grown))) << t;
        std::reverse(grown.begin(), grown.end());
        EXPECT_TRUE(same(get_min_area_rect(grown), plain_min_area_rect(grown))) << t;

        std::vector<Point> cloud;
        for (int i = 0; i < 30; ++i) cloud.push_back({coord(rng), coord(rng) / 8});
        cloud.push_back(cloud[3]);
        for (int i = 0; i < 5; ++i) cloud.push_back({10.0f * float(i), 5.0f * float(i)});
        EXPECT_TRUE(same(get_min_area_rect(cloud), plain_min_area_rect(cloud))) << t;
    }
}

TEST(Geometry, approx_poly_dp_keeps_the_corners_of_a_noisy_square) {
    std::vector<Point> pts{{0, 0},      {5, 0.1f}, {10, 0}, {10, 5},
                           {10.1f, 10}, {5, 10},   {0, 10}, {0, 5}};
    auto out = approx_poly_dp(pts, 0.5f);
    EXPECT_EQ(out, (std::vector<Point>{{0, 0}, {10, 0}, {10.1f, 10}, {0, 10}, {0, 5}}));
    EXPECT_EQ(BoundingBox::from_coords(0, 0, 3, 4).perimeter(), 14.0f);
    EXPECT_EQ(BoundingBox{}.perimeter(), 0.0f);
}

TEST(DBPostProcess, box_score_matches_a_brute_force_mean_at_pixel_centres) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> v(0.0f, 1.0f);
    const std::size_t w = 150, h = 120;
    std::vector<float> map(w * h);
    for (float& f : map) f = v(rng);
    const std::vector<Point> poly{
        {10.3f, 12.7f}, {130.2f, 20.1f}, {120.9f, 100.4f}, {15.5f, 90.2f}};
    double sum = 0;
    int count = 0;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            // Even-odd test at (x, y + 0.5) for the columns the half-open scanline rule takes.
            const float px = float(x), py = float(y) + 0.5f;
            bool in = false;
            for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
                const Point a = poly[i], b = poly[j];
                if ((a.y <= py) != (b.y <= py) && px < a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y))
                    in = !in;
            }
            if (in) {
                sum += map[y * w + x];
                ++count;
            }
        }
    // The scanline rule starts at floor(crossing), so it can take one more column per row.
    EXPECT_NEAR(DBPostProcess::box_score_fast(map.data(), w, h, poly), sum / count, 5e-3);
}

// The outline's corners in a fixed order, to compare point sets.
std::vector<std::pair<float, float>> corner_set(const std::vector<Point>& pts) {
    std::vector<std::pair<float, float>> out;
    for (const Point& p : pts) out.emplace_back(p.x, p.y);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(DBPostProcess, direct_convex_offset_gives_clippers_corners_and_rectangle) {
    // Boxes as the first stage makes them (turned rectangles, text-sized to page-sized) and
    // skewed convex quadrilaterals; ratios from the presets and beyond.
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> coord(0.0f, 2000.0f), side(3.0f, 400.0f),
        turn(-90.0f, 90.0f), skew(-0.3f, 0.3f);
    const float ratios[] = {1.5f, 2.0f, 0.5f, 3.7f};
    int direct = 0, total = 0;
    for (int t = 0; t < 4000; ++t) {
        const float cx = coord(rng), cy = coord(rng), w = side(rng), h = side(rng) / 5 + 1.5f;
        const float a = (t % 5 == 0 ? 0.0f : turn(rng)) * std::numbers::pi_v<float> / 180.0f;
        const float k = t % 3 == 0 ? skew(rng) : 0.0f;
        std::vector<Point> quad;
        for (auto [dx, dy] : {std::pair{-w, -h}, {w, -h}, {w, h}, {-w, h}}) {
            dx += k * dy;
            quad.push_back({cx + dx * std::cos(a) - dy * std::sin(a),
                            cy + dx * std::sin(a) + dy * std::cos(a)});
        }
        if (t % 2)
            std::reverse(quad.begin(), quad.end());
        const float ratio = ratios[t % 4];
        const std::vector<Point> clipper = DBPostProcess::unclip(quad, ratio);
        const auto fast = DBPostProcess::unclip_convex(quad, ratio);
        ++total;
        if (!fast)
            continue;
        ++direct;
        ASSERT_EQ(corner_set(*fast), corner_set(clipper)) << t;
        EXPECT_EQ(DBPostProcess::box_points_without_reorder(*fast),
                  DBPostProcess::box_points_without_reorder(clipper))
            << t;
    }
    EXPECT_GT(direct, total * 99 / 100);  // the union is rarely needed

    // Shapes the direct offset must leave to Clipper.
    EXPECT_FALSE(DBPostProcess::unclip_convex({{0, 0}, {50, 0}, {25, 5}, {50, 20}, {0, 20}}, 2.0f));
    EXPECT_FALSE(DBPostProcess::unclip_convex({{0, 0}, {10, 0}, {20, 0}}, 2.0f));
    EXPECT_FALSE(DBPostProcess::unclip_convex({{0, 0}, {100, 0}, {100, 20}, {0, 20}}, -2.0f));
    EXPECT_FALSE(DBPostProcess::unclip_convex({{0, 0}, {1e5f, 0}, {1e5f, 20}, {0, 20}}, 2.0f));
}

// A map of many small text-like blobs, some turned, with noisy values.
Array4 dense_map(std::size_t side, unsigned seed) {
    Array4 m({1, 1, side, side}, 0.0f);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> v(0.0f, 1.0f);
    for (std::size_t row = 0; row + 24 <= side; row += 24)
        for (std::size_t col = 0; col + 38 <= side; col += 38) {
            const float cx = float(col) + 19, cy = float(row) + 12;
            const float hw = 8.0f + float(rng() % 9), hh = 3.0f + float(rng() % 5);
            const float a = rng() % 3 == 0 ? (v(rng) - 0.5f) * 0.6f : 0.0f;
            const float c = std::cos(a), s = std::sin(a);
            for (std::size_t y = row; y < row + 24; ++y)
                for (std::size_t x = col; x < col + 38; ++x) {
                    const float dx = float(x) - cx, dy = float(y) - cy;
                    if (std::fabs(dx * c + dy * s) <= hw && std::fabs(dy * c - dx * s) <= hh)
                        m(0, 0, y, x) = 0.35f + 0.65f * v(rng);
                }
        }
    return m;
}

TEST(DBPostProcess, a_dense_map_gives_the_boxes_and_scores_it_always_gave) {
    // The digest of every box corner and score as the Clipper-only implementation found them.
    std::uint64_t digest = 1469598103934665603ull;
    auto eat = [&](const void* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            digest ^= static_cast<const unsigned char*>(data)[i];
            digest *= 1099511628211ull;
        }
    };
    std::size_t boxes = 0;
    for (const float ratio : {1.5f, 2.0f}) {
        DBPostProcess::Settings settings;
        settings.unclip_ratio = ratio;
        settings.max_candidates = 5000;
        const auto found =
            DBPostProcess(settings).apply(dense_map(960, 3), {{1300.0f, 1100.0f, 1.0f, 1.0f}});
        boxes += found[0].boxes.size();
        for (std::size_t i = 0; i < found[0].boxes.size(); ++i) {
            eat(found[0].boxes[i].points.data(), found[0].boxes[i].points.size() * sizeof(Point));
            eat(&found[0].scores[i], sizeof(float));
        }
    }
    EXPECT_EQ(boxes, 1868u);
    EXPECT_EQ(digest, 383989153196193099ull) << boxes;
}

}  // namespace
}  // namespace qb::velkocr
