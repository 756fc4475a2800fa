// Reading order of detected boxes.
#pragma once

#include <vector>

#include "velkocr/domain/geometry.h"

namespace qb::velkocr {

// Top to bottom, then left to right; a box starting further left on nearly the same line (top
// edges less than 10 px apart) moves before its neighbours.
std::vector<BoundingBox> sort_quad_boxes(const std::vector<BoundingBox>& boxes);

// By top edge only.
std::vector<BoundingBox> sort_poly_boxes(const std::vector<BoundingBox>& boxes);

}  // namespace qb::velkocr
