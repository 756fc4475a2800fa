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
};

}  // namespace qb::velkocr
