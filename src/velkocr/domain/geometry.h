// Box geometry in image pixels, origin at the top left.
#pragma once

#include <vector>

namespace qb::velkocr {

struct Point {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Point&) const = default;
};

struct BoundingBox {
    std::vector<Point> points;  // four for text boxes, more for polygons
    bool operator==(const BoundingBox&) const = default;

    // (x1, y1), (x2, y1), (x2, y2), (x1, y2).
    static BoundingBox from_coords(float x1, float y1, float x2, float y2);
    // Closed perimeter; 0 without points.
    float perimeter() const;
};

struct MinAreaRect {
    Point center;
    float width = 0.0f;
    float height = 0.0f;
    float angle = 0.0f;  // degrees
};

// The smallest rectangle around the points (convex hull, one edge of it flush with a side);
// collinear points give their axis-aligned bounds.
MinAreaRect get_min_area_rect(const std::vector<Point>& points);
// The same; `order_free` tells whether the points gave distinct sort keys round the lowest point,
// so that any rotation or reversal of the same outline gives this rectangle bit for bit.
MinAreaRect get_min_area_rect(const std::vector<Point>& points, bool& order_free);

// Douglas–Peucker simplification of a closed contour, iterative with a bound on the work.
std::vector<Point> approx_poly_dp(const std::vector<Point>& points, float epsilon);

}  // namespace qb::velkocr
