/*
 * Turns a four-point text box into an upright crop. get_rotate_crop_image cuts out the surrounding
 * region, orders the corners, solves the homography from them to a rectangle and inverts it. The
 * warp then walks the output pixels, maps each one back into the region and samples it there.
 * Output rows are independent, so they are filled in parallel. A tall result is finally turned on
 * its side.
 */
#include "velkocr/utils/transform.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <tbb/parallel_for.h>

#include "common/text.h"
#include "velkocr/utils/logging.h"
#include "velkocr/utils/numeric.h"

namespace qb::velkocr {
namespace {

constexpr float kZeroZ = 1.1920929e-7f;

float cubic(float d) {
    d = std::fabs(d);
    if (d <= 1.0f)
        return 1.5f * d * d * d - 2.5f * d * d + 1.0f;
    if (d < 2.0f)
        return -0.5f * d * d * d + 2.5f * d * d - 4.0f * d + 2.0f;
    return 0.0f;
}

// Tap positions clamped to [0, size) and their weights for one axis.
struct Taps {
    std::int64_t at[4];
    float w[4];
};

// Splits the coordinate into a whole part and a fraction: 5.25 uses pixels 4 to 7 with weights of
// about -0.070, 0.867, 0.227 and -0.023, which sum to 1. The size must be at least 1, or the clamp
// has no valid range.
Taps taps(float v, std::uint32_t size) {
    Taps t;
    const float f = std::floor(v);
    const float frac = v - f;
    const std::int64_t base = sat_cast<std::int32_t>(f) - 1;
    const std::int64_t last = std::int64_t(size) - 1;
    if (base >= 0 && base + 3 <= last) {
        for (int i = 0; i < 4; ++i) t.at[i] = base + i;
    } else {
        for (int i = 0; i < 4; ++i) t.at[i] = std::clamp<std::int64_t>(base + i, 0, last);
    }
    // k(frac + 1) and k(frac − 2) take the outer branch, k(frac) and k(frac − 1) the inner one.
    const float d0 = frac + 1.0f, d1 = frac, d2 = 1.0f - frac, d3 = 2.0f - frac;
    if (frac >= 0.0f && frac < 1.0f) {
        t.w[0] = ((-0.5f * d0 + 2.5f) * d0 - 4.0f) * d0 + 2.0f;
        t.w[1] = (1.5f * d1 - 2.5f) * d1 * d1 + 1.0f;
        t.w[2] = (1.5f * d2 - 2.5f) * d2 * d2 + 1.0f;
        t.w[3] = ((-0.5f * d3 + 2.5f) * d3 - 4.0f) * d3 + 2.0f;
    } else {  // NaN or an infinite coordinate
        // A NaN fraction fails both comparisons in cubic, so all weights are 0 and the sample is
        // black. A tiny negative coordinate also lands here: -1e-9 floors to -1 and its fraction
        // rounds to 1.0, giving weights 0, 0, 1, 0, which is pixel 0.
        for (int i = 0; i < 4; ++i) t.w[i] = cubic(frac + 1.0f - float(i));
    }
    return t;
}

// The negative outer weights can push a sum below 0 or above 255 beside sharp edges, so it is
// clamped before narrowing.
std::uint8_t to_byte(float v) {
    return static_cast<std::uint8_t>(
        sat_cast<std::int32_t>(std::clamp(std::round(v), 0.0f, 255.0f)));
}

float distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace

// Sums each of four rows horizontally, then combines the rows with the vertical weights. At whole
// coordinates the weights are 0, 1, 0, 0, so the pixel itself comes back. The image must not be
// empty.
std::array<std::uint8_t, 3> sample_bicubic(const RgbImage& image, float x, float y) {
    Taps tx = taps(x, image.width), ty = taps(y, image.height);
    float sum[3] = {0.0f, 0.0f, 0.0f};
    const std::size_t stride = std::size_t(image.width) * 3;
    const std::uint8_t* base = image.data.data();
    for (int j = 0; j < 4; ++j) {
        const std::uint8_t* row = base + std::size_t(ty.at[j]) * stride;
        float rs[3] = {0.0f, 0.0f, 0.0f};
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t* p = row + tx.at[i] * 3;
            rs[0] += tx.w[i] * float(p[0]);
            rs[1] += tx.w[i] * float(p[1]);
            rs[2] += tx.w[i] * float(p[2]);
        }
        sum[0] += ty.w[j] * rs[0];
        sum[1] += ty.w[j] * rs[1];
        sum[2] += ty.w[j] * rs[2];
    }
    return {to_byte(sum[0]), to_byte(sum[1]), to_byte(sum[2])};
}

std::optional<Matrix3> solve_perspective(const std::array<Point, 4>& from,
                                         const std::array<Point, 4>& to) {
    double a[8][9];  // augmented
    // Each pair gives two equations, from u = (h0·x + h1·y + h2) / (h6·x + h7·y + 1) and its
    // counterpart for v, multiplied out to be linear. The ninth coefficient is fixed at 1, which
    // leaves eight unknowns.
    for (int i = 0; i < 4; ++i) {
        const double x = from[i].x, y = from[i].y, u = to[i].x, v = to[i].y;
        double r0[9] = {x, y, 1, 0, 0, 0, -x * u, -y * u, u};
        double r1[9] = {0, 0, 0, x, y, 1, -x * v, -y * v, v};
        std::copy(r0, r0 + 9, a[2 * i]);
        std::copy(r1, r1 + 9, a[2 * i + 1]);
    }
    // LU with partial pivoting; an exactly zero pivot means no unique solution.
    for (int col = 0; col < 8; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 8; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        // Written as a negated comparison so that a NaN pivot is refused as well.
        if (!(std::fabs(a[pivot][col]) > 0.0))
            return std::nullopt;
        if (pivot != col)
            std::swap(a[pivot], a[col]);
        for (int r = col + 1; r < 8; ++r) {
            const double f = a[r][col] / a[col][col];
            for (int c = col; c < 9; ++c) a[r][c] -= f * a[col][c];
        }
    }
    double h[8];
    // Back substitution from the last row up; column 8 holds the right-hand side.
    for (int r = 7; r >= 0; --r) {
        double s = a[r][8];
        for (int c = r + 1; c < 8; ++c) s -= a[r][c] * h[c];
        h[r] = s / a[r][r];
    }
    // A tiny but nonzero pivot can still overflow the results, so they are checked before use.
    for (double v : h)
        if (!std::isfinite(v))
            return std::nullopt;
    return Matrix3{h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], 1.0};
}

std::optional<Matrix3> invert3(const Matrix3& m) {
    // These cofactors of the first row serve twice: they give the determinant and, scaled, the
    // first column of the inverse.
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    if (det == 0.0 || !std::isfinite(det))
        return std::nullopt;
    const double k = 1.0 / det;
    return Matrix3{c00 * k, (m[2] * m[7] - m[1] * m[8]) * k, (m[1] * m[5] - m[2] * m[4]) * k,
                   c01 * k, (m[0] * m[8] - m[2] * m[6]) * k, (m[2] * m[3] - m[0] * m[5]) * k,
                   c02 * k, (m[1] * m[6] - m[0] * m[7]) * k, (m[0] * m[4] - m[1] * m[3]) * k};
}

// Takes the inverse matrix because it starts from output pixels; mapping source pixels forward
// could leave holes. Only the given rows are written, so calls with disjoint ranges can share one
// output.
void warp_perspective(const RgbImage& src, const Matrix3& inv, RgbImage& out,
                      std::uint32_t row_begin, std::uint32_t row_end) {
    const std::uint8_t* corner = src.pixel(0, 0);
    for (std::uint32_t r = row_begin; r < row_end; ++r) {
        std::uint8_t* dst = out.pixel(0, r);
        for (std::uint32_t c = 0; c < out.width; ++c, dst += 3) {
            const double X = inv[0] * c + inv[1] * r + inv[2];
            const double Y = inv[3] * c + inv[4] * r + inv[5];
            const double Z = inv[6] * c + inv[7] * r + inv[8];
            // A divisor this close to zero has no usable source point, so the pixel takes the
            // region's top-left colour.
            if (std::fabs(Z) > kZeroZ) {
                auto px = sample_bicubic(src, float(X / Z), float(Y / Z));
                dst[0] = px[0];
                dst[1] = px[1];
                dst[2] = px[2];
            } else {
                dst[0] = corner[0];
                dst[1] = corner[1];
                dst[2] = corner[2];
            }
        }
    }
}

Expected<RgbImage> get_rotate_crop_image(const RgbImage& image, const std::vector<Point>& box) {
    if (box.size() != 4)
        return OCRError::image_processing_error("Box must contain exactly 4 points");

    float min_x = box[0].x, max_x = box[0].x, min_y = box[0].y, max_y = box[0].y;
    for (const Point& p : box) {
        min_x = nan_min(min_x, p.x);
        max_x = nan_max(max_x, p.x);
        min_y = nan_min(min_y, p.y);
        max_y = nan_max(max_y, p.y);
    }
    const auto x0 = sat_cast<std::uint32_t>(std::floor(nan_max(min_x, 0.0f)));
    const auto y0 = sat_cast<std::uint32_t>(std::floor(nan_max(min_y, 0.0f)));
    const auto x1 = sat_cast<std::uint32_t>(std::floor(nan_min(max_x, float(image.width))));
    const auto y1 = sat_cast<std::uint32_t>(std::floor(nan_min(max_y, float(image.height))));
    // Ordering is checked before the subtractions below, which would wrap in unsigned arithmetic.
    if (!(x1 > x0 && y1 > y0) || x1 > image.width || y1 > image.height)
        return OCRError::image_processing_error("Invalid crop region");
    const RgbImage region = sub_image(image, x0, y0, x1 - x0, y1 - y0);

    std::array<Point, 4> pts;
    // Corners move into the region's coordinates but are not clamped. A corner at x = -3 stays at
    // -3, which keeps the box's shape, and the sampler repeats the edge pixels there.
    for (int i = 0; i < 4; ++i) pts[i] = {box[i].x - float(x0), box[i].y - float(y0)};
    // Stable insertion sort by x; written out so a NaN coordinate cannot break the ordering.
    for (int i = 1; i < 4; ++i)
        for (int j = i; j > 0 && pts[j].x < pts[j - 1].x; --j) std::swap(pts[j], pts[j - 1]);
    // After the sort the first two points form the left side and the last two the right; the
    // smaller y of each pair is the top. Corners (50,30), (10,27), (10,5), (50,8) give tl (10,5),
    // tr (50,8), br (50,30), bl (10,27).
    const bool left_swap = pts[1].y < pts[0].y;
    const Point tl = left_swap ? pts[1] : pts[0], bl = left_swap ? pts[0] : pts[1];
    const bool right_swap = pts[3].y < pts[2].y;
    const Point tr = right_swap ? pts[3] : pts[2], br = right_swap ? pts[2] : pts[3];

    // The longer of two opposite edges sets the size, so the longer side is not shrunk.
    const auto width =
        sat_cast<std::uint32_t>(std::round(nan_max(distance(tl, tr), distance(bl, br))));
    const auto height =
        sat_cast<std::uint32_t>(std::round(nan_max(distance(tl, bl), distance(tr, br))));
    // A crop far larger than any line of text comes from a broken box; refusing it keeps a bad
    // box from exhausting memory.
    if (width == 0 || height == 0 || std::uint64_t(width) * height > kMaxCropPixels)
        return OCRError::image_processing_error("Invalid crop dimensions");

    const float w = float(width), h = float(height);
    // The corners and targets must be listed in the same order, clockwise from the top left, or
    // the crop comes out twisted or mirrored.
    auto forward = solve_perspective({tl, tr, br, bl}, {Point{0, 0}, {w, 0}, {w, h}, {0, h}});
    if (!forward)
        return OCRError::image_processing_error("Cannot solve perspective transformation");
    auto inverse = invert3(*forward);
    if (!inverse)
        return OCRError::image_processing_error("Cannot invert transformation matrix");

    RgbImage out(width, height);
    if (height >= 2) {
        // Each task writes its own row of the preallocated image, so no locking is needed.
        tbb::parallel_for(std::uint32_t(0), height, [&](std::uint32_t r) {
            warp_perspective(region, *inverse, out, r, r + 1);
        });
    } else {
        warp_perspective(region, *inverse, out, 0, height);
    }

    return turn_tall_crop(std::move(out));
}

RgbImage turn_tall_crop(RgbImage crop) {
    // A 40 × 60 crop is exactly at the limit and becomes 60 × 40; 40 × 59 stays as it is.
    if (float(crop.height) >= 1.5f * float(crop.width)) {
        log_debug(qb::fill("Rotating image due to aspect ratio: {}x{}", std::to_string(crop.width),
                           std::to_string(crop.height)));
        return rotate90_ccw(crop);
    }
    return crop;
}

}  // namespace qb::velkocr
