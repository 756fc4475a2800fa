/*
 * Puts boxes in order by their smallest y and x. Both sorts reduce each box to a Keyed record,
 * sort the records stably and copy the boxes out through unwrap. The records point into the
 * caller's vector, which must stay unchanged until that copy is done.
 */
#include "velkocr/processors/sorting.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velkocr/utils/numeric.h"

namespace qb::velkocr {
namespace {

constexpr float kSameLine = 10.0f;

struct Keyed {
    float min_y;
    float min_x;
    const BoundingBox* box;
};

Keyed key(const BoundingBox& b) {
    // A box without points sorts as if it started at the origin.
    if (b.points.empty())
        return {0.0f, 0.0f, &b};
    float y = b.points[0].y, x = b.points[0].x;
    for (const Point& p : b.points) {
        y = nan_min(y, p.y);
        x = nan_min(x, p.x);
    }
    return {y, x, &b};
}

// Orders NaN after every number so the sort keeps a strict weak ordering.
bool less(float a, float b) {
    if (std::isnan(a))
        return false;
    return std::isnan(b) || a < b;
}

std::vector<BoundingBox> unwrap(const std::vector<Keyed>& keyed) {
    std::vector<BoundingBox> out;
    out.reserve(keyed.size());
    for (const Keyed& k : keyed) out.push_back(*k.box);
    return out;
}

}  // namespace

std::vector<BoundingBox> sort_quad_boxes(const std::vector<BoundingBox>& boxes) {
    if (boxes.size() <= 1)
        return boxes;
    std::vector<Keyed> k;
    for (const BoundingBox& b : boxes) k.push_back(key(b));
    std::stable_sort(k.begin(), k.end(), [](const Keyed& a, const Keyed& b) {
        if (less(a.min_y, b.min_y))
            return true;
        if (less(b.min_y, a.min_y))
            return false;
        return less(a.min_x, b.min_x);
    });
    // An insertion pass over the sorted keys: (y, x) = (100, 50), (105, 10) becomes (105, 10),
    // (100, 50). A box stops at the first neighbour that is 10 or more away in y or not further
    // right.
    for (std::size_t i = 0; i + 1 < k.size(); ++i) {
        // The test comes before the decrement, so j runs from i down to 0 without the unsigned
        // index wrapping.
        for (std::size_t j = i + 1; j-- > 0;) {
            if (std::fabs(k[j + 1].min_y - k[j].min_y) < kSameLine && k[j + 1].min_x < k[j].min_x)
                std::swap(k[j], k[j + 1]);
            else
                break;
        }
    }
    return unwrap(k);
}

std::vector<BoundingBox> sort_poly_boxes(const std::vector<BoundingBox>& boxes) {
    std::vector<Keyed> k;
    for (const BoundingBox& b : boxes) k.push_back(key(b));
    // Stability keeps boxes with equal top edges in input order.
    std::stable_sort(k.begin(), k.end(),
                     [](const Keyed& a, const Keyed& b) { return less(a.min_y, b.min_y); });
    return unwrap(k);
}

}  // namespace qb::velkocr
