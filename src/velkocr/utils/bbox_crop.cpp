/*
 * Cuts the region of a detected box out of an image. One entry point takes the bounding rectangle
 * of the points; the other expects four corners and produces an upright crop. Both measure the
 * points with extent. The rotated path copies pixels directly when the edges lie exactly along the
 * axes, and otherwise hands the corners to get_rotate_crop_image.
 */
#include "velkocr/utils/bbox_crop.h"

#include <algorithm>

#include "common/text.h"
#include "velkocr/utils/numeric.h"
#include "velkocr/utils/transform.h"

namespace qb::velkocr {
namespace {

struct Extent {
    float min_x, max_x, min_y, max_y;
};

// Reads pts[0] to seed the bounds, so callers must check for an empty list first.
Extent extent(const std::vector<Point>& pts) {
    Extent e{pts[0].x, pts[0].x, pts[0].y, pts[0].y};
    for (const Point& p : pts) {
        e.min_x = nan_min(e.min_x, p.x);
        e.max_x = nan_max(e.max_x, p.x);
        e.min_y = nan_min(e.min_y, p.y);
        e.max_y = nan_max(e.max_y, p.y);
    }
    return e;
}

}  // namespace

Expected<RgbImage> BBoxCrop::crop_bounding_box(const RgbImage& image, const BoundingBox& box) {
    if (box.points.empty())
        return OCRError::image_processing_error("Empty bounding box");
    const Extent e = extent(box.points);
    const std::uint32_t w = image.width, h = image.height;
    // An image of zero width gets a start of 0 instead of w - 1 wrapping around; x2 is then 0 too
    // and the check below rejects it.
    const std::uint32_t x1 =
        std::min(sat_cast<std::uint32_t>(nan_max(e.min_x, 0.0f)), w ? w - 1 : 0);
    const std::uint32_t y1 =
        std::min(sat_cast<std::uint32_t>(nan_max(e.min_y, 0.0f)), h ? h - 1 : 0);
    const std::uint32_t x2 = std::min(sat_cast<std::uint32_t>(e.max_x), w);
    const std::uint32_t y2 = std::min(sat_cast<std::uint32_t>(e.max_y), h);
    // Coordinates were truncated, so a box from 10.2 to 10.9 has both ends at 10 and is refused.
    if (!(x1 < x2 && y1 < y2))
        return OCRError::image_processing_error(
            qb::fill("Invalid crop region: ({}, {}) to ({}, {})", std::to_string(x1),
                     std::to_string(y1), std::to_string(x2), std::to_string(y2)));
    return sub_image(image, x1, y1, std::min(x2 - x1, w - x1), std::min(y2 - y1, h - y1));
}

Expected<RgbImage> BBoxCrop::crop_rotated_bounding_box(const RgbImage& image,
                                                       const BoundingBox& box) {
    const auto& p = box.points;
    if (p.size() != 4)
        return OCRError::image_processing_error(
            qb::fill("Bounding box must have exactly 4 points, got {}", std::to_string(p.size())));
    // The two alternatives cover a first edge that is horizontal and one that is vertical. The
    // comparison is exact, so a corner off by a fraction goes through the warp.
    const bool aligned =
        (p[0].y == p[1].y && p[2].y == p[3].y && p[0].x == p[3].x && p[1].x == p[2].x) ||
        (p[0].x == p[1].x && p[2].x == p[3].x && p[3].y == p[0].y && p[2].y == p[1].y);
    if (aligned) {
        const Extent e = extent(p);
        const std::uint32_t w = image.width, h = image.height;
        const auto x1 = sat_cast<std::uint32_t>(nan_max(e.min_x, 0.0f));
        const auto y1 = sat_cast<std::uint32_t>(nan_max(e.min_y, 0.0f));
        const auto x2 = sat_cast<std::uint32_t>(nan_min(e.max_x, float(w)));
        const auto y2 = sat_cast<std::uint32_t>(nan_min(e.max_y, float(h)));
        // An empty rectangle is not an error here: it falls through to the warp, whose own checks
        // decide.
        if (x1 < x2 && y1 < y2) {
            const std::uint32_t x = std::min(x1, w), y = std::min(y1, h);
            const std::uint32_t cw = std::min(x2 - x1, w - x), ch = std::min(y2 - y1, h - y);
            // Turned like the warped crops, so a vertical line reads the same whether or not its
            // box came out exactly axis-aligned.
            if (cw > 0 && ch > 0)
                return turn_tall_crop(sub_image(image, x, y, cw, ch));
        }
    }
    return get_rotate_crop_image(image, p);
}

}  // namespace qb::velkocr
