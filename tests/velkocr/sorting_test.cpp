/*
 * Checks the order in which two sorting functions return text boxes. Each box carries its id as
 * its width, so the tests can sort boxes and read the resulting order back from the corners alone.
 * Quad boxes are ordered by line, then x; polygons by top edge alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "velkocr/processors/sorting.h"

namespace qb::velkocr {
namespace {

// An axis-aligned box with its top-left corner at (x, y); its id is its width.
BoundingBox box(float x, float y, float id) {
    return {{{x, y}, {x + id, y}, {x + id, y + 10}, {x, y + 10}}};
}

// Small whole-number coordinates keep the subtraction exact, so results can be compared with ==. A
// box without points reads as 0, an id no case uses.
std::vector<float> ids(const std::vector<BoundingBox>& boxes) {
    std::vector<float> out;
    for (const auto& b : boxes)
        out.push_back(b.points.empty() ? 0.0f : b.points[1].x - b.points[0].x);
    return out;
}

TEST(ReadingOrder, quad_boxes_follow_lines_left_to_right) {
    using V = std::vector<float>;
    const struct {
        const char* name;
        std::vector<BoundingBox> in;
        V order;
    } cases[] = {
        {"9 px apart: the one further left first", {box(100, 0, 1), box(0, 9, 2)}, V{2, 1}},
        {"10 px apart: the higher first", {box(100, 0, 1), box(0, 10, 2)}, V{1, 2}},
        {"a line given right to left", {box(200, 4, 1), box(100, 2, 2), box(0, 0, 3)}, V{3, 2, 1}},
        {"two lines", {box(50, 40, 1), box(0, 42, 2), box(60, 0, 3), box(5, 3, 4)}, V{4, 3, 2, 1}},
        {"equal tops ordered by x", {box(30, 5, 1), box(10, 5, 2)}, V{2, 1}},
        {"one box", {box(3, 3, 1)}, V{1}},
        {"none", {}, V{}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(sort_quad_boxes(c.in)), c.order) << c.name;
}

TEST(ReadingOrder, boxes_without_points_sort_as_origin) {
    auto out = sort_quad_boxes({box(5, 5, 1), BoundingBox{}});
    EXPECT_TRUE(out[0].points.empty());
}

TEST(ReadingOrder, nan_coordinates_neither_crash_nor_lose_boxes) {
    const float nan = std::nanf("");
    auto out = sort_quad_boxes({box(5, nan, 1), box(nan, 3, 2), box(0, 0, 3)});
    // NaN compares false with everything, so no order is expected here, only the count.
    EXPECT_EQ(out.size(), 3u);
}

TEST(ReadingOrder, polygons_sort_by_top_edge_only) {
    auto out = sort_poly_boxes({box(100, 5, 1), box(0, 9, 2), box(50, 5, 3), BoundingBox{}});
    // Boxes 1 and 3 share top 5 and keep their input order, although 3 lies further left.
    EXPECT_EQ(ids(out), (std::vector<float>{0, 1, 3, 2}));
}

}  // namespace
}  // namespace qb::velkocr
