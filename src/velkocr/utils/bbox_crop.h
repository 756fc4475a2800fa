// The image region of a detected box, axis-aligned or rectified.
#pragma once

#include "velkocr/core/errors.h"
#include "velkocr/domain/geometry.h"
#include "velkocr/domain/image.h"

namespace qb::velkocr {

struct BBoxCrop {
    static Expected<RgbImage> crop_bounding_box(const RgbImage& image, const BoundingBox& box);
    static Expected<RgbImage> crop_rotated_bounding_box(const RgbImage& image,
                                                        const BoundingBox& box);
};

}  // namespace qb::velkocr
