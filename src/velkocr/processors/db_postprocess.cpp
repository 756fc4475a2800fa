/*
 * Turns a text probability map into scored boxes in source-image pixels. apply walks the batch and
 * apply_one thresholds each map, traces contours and takes each through boxing, scoring, growing
 * and scaling, dropping it at the first test it fails. Growing first tries a direct offset for
 * convex outlines and falls back to Clipper when that refuses. UnclipScratch carries the outline
 * and buffers between those steps: offset_path must fill its path before either offsetter reads
 * it, and threads must not share one.
 */
#include "velkocr/processors/db_postprocess.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <opencv2/imgproc.hpp>
#include <polyclipping/clipper.hpp>

#include "common/text.h"
#include "velkocr/core/errors.h"
#include "velkocr/utils/logging.h"
#include "velkocr/utils/numeric.h"

namespace qb::velkocr {
namespace {

constexpr float kEps = 1.1920929e-7f;
constexpr double kEps64 = 2.220446049250313e-16;
// Offsets and coordinates in hundredths of a pixel: a million pixels is beyond any image.
constexpr double kMaxCoord = 1e8;

int sign(int v) {
    return (v > 0) - (v < 0);
}

// Drops the points inside straight runs: those whose steps in and out point the same way.
std::vector<Point> simplify(const std::vector<cv::Point>& c) {
    std::vector<Point> all;
    all.reserve(c.size());
    for (const cv::Point& p : c) all.push_back({float(p.x), float(p.y)});
    const std::size_t n = c.size();
    if (n <= 2)
        return all;
    std::vector<Point> kept;
    for (std::size_t i = 0; i < n; ++i) {
        const cv::Point prev = c[(i + n - 1) % n], cur = c[i], next = c[(i + 1) % n];
        // Comparing signs is enough because untruncated contours step one pixel at a time. Of
        // (0,0), (1,0), (2,0) the middle point goes; a step back along the same line has the
        // opposite sign and stays.
        const bool straight = sign(cur.x - prev.x) == sign(next.x - cur.x) &&
                              sign(cur.y - prev.y) == sign(next.y - cur.y);
        if (!straight)
            kept.push_back(all[i]);
    }
    // A thin line keeps just its two ends, too few for a rectangle, so the full contour is handed
    // back instead.
    return kept.size() < 3 ? all : kept;
}

// The mean of the map at the contour's own pixels.
float contour_score(const float* map, std::size_t mw, std::size_t mh,
                    const std::vector<cv::Point>& contour) {
    double sum = 0.0;
    std::size_t count = 0;
    for (const cv::Point& p : contour) {
        if (p.x >= 0 && p.y >= 0 && std::size_t(p.x) < mw && std::size_t(p.y) < mh) {
            sum += map[std::size_t(p.y) * mw + std::size_t(p.x)];
            ++count;
        }
    }
    return count ? float(sum / double(count)) : 0.0f;
}

// Expects size to be at least 1, as the clamp needs an upper bound not below 0. With size 10, 12
// becomes 9 and -3 becomes 0.
std::int64_t clamp_index(float v, std::size_t size) {
    if (std::isnan(v))
        return 0;
    return std::clamp<std::int64_t>(sat_cast<std::int64_t>(v), 0, std::int64_t(size) - 1);
}

// Scales a box corner back to the source image, halves rounded away from zero.
Point scale_point(Point p, float fx, float fy, float src_w, float src_h) {
    auto one = [](float v, float f, float limit) {
        // The limit is the image's size, not its last pixel index, so a corner may lie exactly on
        // the right or bottom edge. At a factor of 3.125, 10 becomes 31.25 and then 31.
        return std::clamp(float(sat_cast<std::int64_t>(std::round(v * f))), 0.0f, limit);
    };
    return {one(p.x, fx, src_w), one(p.y, fy, src_h)};
}

// The rectangle's corners in box order (left pair by y, then right pair), and its shorter side.
std::optional<std::pair<std::array<Point, 4>, float>> box_of(const MinAreaRect& r) {
    const float side = std::fmin(r.width, r.height);
    // Written as a negated comparison so that a NaN side is refused along with zero and negative
    // ones.
    if (!(side > 0.0f) || !std::isfinite(side))
        return std::nullopt;
    const float t = r.angle * std::numbers::pi_v<float> / 180.0f;
    const float c = std::cos(t), s = std::sin(t);
    const float hw = r.width / 2.0f, hh = r.height / 2.0f;
    std::array<Point, 4> p;
    const float offsets[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    for (int i = 0; i < 4; ++i) {
        const float dx = offsets[i][0], dy = offsets[i][1];
        p[i] = {r.center.x + dx * c - dy * s, r.center.y + dx * s + dy * c};
    }
    // After sorting by x, the first two points are the left pair and the last two the right pair.
    // Sorted (0,5), (0,0), (10,0), (10,5) gives the box (0,0), (10,0), (10,5), (0,5): clockwise on
    // screen from the upper left.
    std::stable_sort(p.begin(), p.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    const bool left = p[1].y > p[0].y;
    const bool right = p[3].y > p[2].y;
    std::array<Point, 4> box{left ? p[0] : p[1], right ? p[2] : p[3], right ? p[3] : p[2],
                             left ? p[1] : p[0]};
    return std::pair{box, side};
}

}  // namespace

// Mean map value inside the polygon, found by scan lines: for each row of the clamped bounding box
// the edges' crossings are sorted and the pixels between each pair are summed.
float DBPostProcess::box_score_fast(const float* map, std::size_t mw, std::size_t mh,
                                    const std::vector<Point>& polygon) {
    if (polygon.empty() || mw == 0 || mh == 0)
        return 0.0f;
    float minx = polygon[0].x, maxx = minx, miny = polygon[0].y, maxy = miny;
    for (const Point& p : polygon) {
        minx = nan_min(minx, p.x);
        maxx = nan_max(maxx, p.x);
        miny = nan_min(miny, p.y);
        maxy = nan_max(maxy, p.y);
    }
    const std::int64_t x0 = clamp_index(std::floor(minx), mw);
    const std::int64_t x1 = clamp_index(std::ceil(maxx), mw);
    const std::int64_t y0 = clamp_index(std::floor(miny), mh);
    const std::int64_t y1 = clamp_index(std::ceil(maxy), mh);
    if (x1 < x0 || y1 < y0)
        return 0.0f;

    const std::size_t rows = std::size_t(y1 - y0 + 1);
    // One row's sum and pixel count; `xs` is scratch for its crossings.
    auto scan = [&](std::size_t r, std::vector<float>& xs) {
        const std::int64_t y = y0 + std::int64_t(r);
        const float s = float(y) + 0.5f;
        xs.clear();
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const Point p = polygon[i], q = polygon[(i + 1) % polygon.size()];
            // The half-open test gives a corner lying exactly on the scan line to one side only,
            // so crossings stay paired, and a horizontal edge never crosses.
            const bool crosses = (p.y <= s && s < q.y) || (q.y <= s && s < p.y);
            if (!crosses || !(std::fabs(q.y - p.y) > kEps))
                continue;
            // An edge from (0,0) to (10,10) meets the line at 2.5 in x = 2.5.
            xs.push_back(p.x + (s - p.y) * (q.x - p.x) / (q.y - p.y));
        }
        std::sort(xs.begin(), xs.end());
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            // Both ends are rounded down and the right one is excluded: crossings at 2.3 and 5.7
            // cover columns 2, 3 and 4. The x1 + 1 bound lets the last column be included.
            const float a = std::floor(nan_max(xs[k], float(x0)));
            const float b = std::floor(nan_min(xs[k + 1], float(x1 + 1)));
            const std::int64_t from = sat_cast<std::int64_t>(a), to = sat_cast<std::int64_t>(b);
            const float* row = map + std::size_t(y) * mw;
            for (std::int64_t c = std::max(from, x0); c < to && c <= x1; ++c) {
                sum += row[c];
                ++count;
            }
        }
        return std::pair{sum, count};
    };
    double sum = 0.0;
    std::size_t count = 0;
    // A bounding box of 100×80 = 8000 pixels is the smallest that is shared among threads.
    if (rows * std::size_t(x1 - x0 + 1) > 7999) {
        std::vector<std::pair<double, std::size_t>> per_row(rows);
        tbb::parallel_for(std::size_t(0), rows, [&](std::size_t r) {
            std::vector<float> xs;
            per_row[r] = scan(r, xs);
        });
        // Row sums are added in row order, as in the serial branch, so both branches give the same
        // floating-point result.
        for (const auto& [s, c] : per_row) {
            sum += s;
            count += c;
        }
    } else {
        std::vector<float> xs;
        xs.reserve(polygon.size());
        for (std::size_t r = 0; r < rows; ++r) {
            const auto [s, c] = scan(r, xs);
            sum += s;
            count += c;
        }
    }
    return count ? float(sum / double(count)) : 0.0f;
}

// Clipper's offsetter and the paths around it, kept across the boxes of one image, and the
// buffers of the direct offset.
struct DBPostProcess::UnclipScratch {
    ClipperLib::ClipperOffset offset;
    // The outline in hundredths of a pixel, written by offset_path and only read by both
    // offsetters, so the second can run after the first has given up.
    ClipperLib::Path path;
    ClipperLib::Paths out;
    ClipperLib::Path src;
    ClipperLib::Path ring;
    std::vector<std::pair<double, double>> normals;
    // Result of convex_offset, meaningful only after it has returned true.
    std::vector<Point> grown;
};

namespace {

// The outline in hundredths of a pixel, and the offset distance in the same units; nullopt when
// the outline is degenerate or far beyond any image.
std::optional<double> offset_path(const std::vector<Point>& points, float ratio,
                                  ClipperLib::Path& path) {
    // The buffer is reused from one box to the next, so the last outline must go first.
    path.clear();
    for (const Point& p : points) {
        const double x = double(p.x) * 100.0, y = double(p.y) * 100.0;
        // Far beyond any image: a broken box, and its round joins would take millions of points.
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > kMaxCoord ||
            std::fabs(y) > kMaxCoord)
            return std::nullopt;
        path.emplace_back(ClipperLib::cInt(std::llround(x)), ClipperLib::cInt(std::llround(y)));
    }
    // Clipper's area is in squared hundredths, hence the 10,000, and its sign depends on
    // orientation, hence the absolute value.
    const double area = std::fabs(ClipperLib::Area(path)) / 10000.0;
    if (!(area > kEps64))
        return std::nullopt;
    double length = 0.0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto& a = path[i];
        const auto& b = path[(i + 1) % path.size()];
        length += std::hypot(double(b.X - a.X) / 100.0, double(b.Y - a.Y) / 100.0);
    }
    if (!(length > kEps64))
        return std::nullopt;
    // A 100×20 box at ratio 2 has area 2000 and perimeter 240, so it grows by 4000 / 240 = 16.67
    // pixels, returned as about 1667.
    const double distance = area * double(ratio) / length;
    // Also refuses a zero ratio and a NaN; a negative distance passes and is left for Clipper,
    // since convex_offset takes positive ones only.
    if (!(std::fabs(distance) > kEps64) || std::fabs(distance * 100.0) > kMaxCoord)
        return std::nullopt;
    return distance * 100.0;
}

// The arc step that a tolerance of zero picks in Clipper2 (log10(2 + δ) · 0.25).
double arc_tolerance(double delta) {
    // For a delta of 998 this is log10(1000) · 0.25 = 0.75 hundredths.
    return std::log10(2.0 + std::fabs(delta)) * 0.25;
}

// Halves go away from zero, 2.5 to 3 and -2.5 to -3, because the cast cuts toward zero after the
// shift.
ClipperLib::cInt clipper_round(double v) {
    return v < 0 ? ClipperLib::cInt(v - 0.5) : ClipperLib::cInt(v + 0.5);
}

// Outward offset of a convex outline with round joins, the arithmetic of Clipper 1's offsetter
// step for step, without the union that follows it: that union only cleans up self-overlaps, and
// when the offset ring turns one way exactly once there are none, so it hands back the ring's
// own corners less repeats and collinear points. False where that does not hold.
bool convex_offset(const ClipperLib::Path& path, double delta, DBPostProcess::UnclipScratch& s);

}  // namespace

std::vector<Point> DBPostProcess::unclip(const std::vector<Point>& points, float ratio) {
    UnclipScratch scratch;
    return unclip(points, ratio, scratch);
}

// Fewer than three points come back unchanged, while an empty result means the outline was
// degenerate or could not be grown into one polygon.
std::vector<Point> DBPostProcess::unclip(const std::vector<Point>& points, float ratio,
                                         UnclipScratch& scratch) {
    if (points.size() < 3)
        return points;
    const std::optional<double> delta = offset_path(points, ratio, scratch.path);
    if (!delta)
        return {};
    return clipper_unclip(*delta, scratch);
}

std::vector<Point> DBPostProcess::clipper_unclip(double delta, UnclipScratch& scratch) {
    ClipperLib::Paths& out = scratch.out;
    try {
        ClipperLib::ClipperOffset& offset = scratch.offset;
        // The offsetter is reused and would otherwise still hold the previous box's path.
        offset.Clear();
        offset.ArcTolerance = arc_tolerance(delta);
        offset.AddPath(scratch.path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        offset.Execute(out, delta);
    } catch (...) {
        // A failure inside Clipper costs this one outline, not the whole image.
        return {};
    }
    // None means the outline vanished and several mean it split or gained a hole; neither can be
    // returned as one box.
    if (out.size() != 1)
        return {};
    std::vector<Point> grown;
    grown.reserve(out[0].size());
    for (const auto& p : out[0])
        grown.push_back({float(double(p.X) / 100.0), float(double(p.Y) / 100.0)});
    // A closing point that repeats the first is removed so that it does not count toward the three
    // needed.
    if (grown.size() > 1 && std::fabs(grown.back().x - grown.front().x) <= kEps &&
        std::fabs(grown.back().y - grown.front().y) <= kEps)
        grown.pop_back();
    if (grown.size() < 3)
        return {};
    return grown;
}

// The direct offset alone, without falling back: nullopt says that the outline was unusable or
// that convex_offset declined it.
std::optional<std::vector<Point>> DBPostProcess::unclip_convex(const std::vector<Point>& points,
                                                               float ratio) {
    UnclipScratch scratch;
    if (points.size() < 3)
        return std::nullopt;
    const std::optional<double> delta = offset_path(points, ratio, scratch.path);
    if (!delta || !convex_offset(scratch.path, *delta, scratch))
        return std::nullopt;
    return scratch.grown;
}

// Minimum-area rectangle of the grown outline. The direct result is used only when the rectangle
// does not depend on where the corner list starts; otherwise the outline is offset again through
// Clipper.
std::optional<MinAreaRect> DBPostProcess::grown_rect(const std::vector<Point>& points, float ratio,
                                                     UnclipScratch& scratch) {
    if (points.size() < 3)
        return std::nullopt;
    const std::optional<double> delta = offset_path(points, ratio, scratch.path);
    if (!delta)
        return std::nullopt;
    if (convex_offset(scratch.path, *delta, scratch)) {
        // Clipper lists the same corners from another start, maybe the other way round: the
        // rectangle is the same unless two corners tie in the hull's sort.
        bool order_free = false;
        const MinAreaRect r = get_min_area_rect(scratch.grown, order_free);
        if (order_free)
            return r;
    }
    // scratch.path still holds the outline, as convex_offset works on its own copy in src.
    const std::vector<Point> grown = clipper_unclip(*delta, scratch);
    if (grown.empty())
        return std::nullopt;
    return get_min_area_rect(grown);
}

namespace {

bool convex_offset(const ClipperLib::Path& path, double delta, DBPostProcess::UnclipScratch& s) {
    using ClipperLib::cInt;
    using ClipperLib::IntPoint;
    // Beyond this the corners' float coordinates could meet, which Clipper's path handles.
    constexpr cInt kLimit = 1000000;
    // Shrinking is left to Clipper; the negated test also turns away a NaN.
    if (!(delta > 0.0))
        return false;

    // The offsetter's own clean-up: no repeated closing point, no repeats, positive orientation.
    ClipperLib::Path& src = s.src;
    src.clear();
    std::size_t high = path.size();
    while (high > 1 && path[0] == path[high - 1]) --high;
    for (std::size_t i = 0; i < high; ++i)
        if (src.empty() || !(src.back() == path[i]))
            src.push_back(path[i]);
    if (src.size() < 3)
        return false;
    // The normals below point outward only for this orientation, so the ring would otherwise grow
    // inward.
    if (!ClipperLib::Orientation(src))
        std::reverse(src.begin(), src.end());

    constexpr double kPi = 3.141592653589793238, kTwoPi = kPi * 2;
    const double tolerance = arc_tolerance(delta);
    double y = tolerance;
    if (tolerance <= 0.0)
        y = 0.25;
    else if (tolerance > std::fabs(delta) * 0.25)
        y = std::fabs(delta) * 0.25;
    // Steps per full circle such that each chord strays from the arc by at most y. A delta of 1667
    // gives a tolerance near 0.81 and about 101 steps, so a right-angled corner takes 25.
    double steps = kPi / std::acos(1 - y / std::fabs(delta));
    // Caps the count for small offsets so that arc points stay about two units apart.
    if (steps > std::fabs(delta) * kPi)
        steps = std::fabs(delta) * kPi;
    const double step_sin = std::sin(kTwoPi / steps), step_cos = std::cos(kTwoPi / steps);
    const double steps_per_rad = steps / kTwoPi;

    const std::size_t n = src.size();
    auto& normals = s.normals;
    normals.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        const IntPoint a = src[j], b = src[(j + 1) % n];
        if (a == b) {
            normals[j] = {0.0, 0.0};
            continue;
        }
        double dx = double(b.X - a.X), dy = double(b.Y - a.Y);
        const double f = 1.0 / std::sqrt(dx * dx + dy * dy);
        dx *= f;
        dy *= f;
        // The unit edge direction turned by a quarter: the edge (0,0) to (10,0) of a square lying
        // below it on screen gets (0,-1), which points away from the square.
        normals[j] = {dy, -dx};
    }

    ClipperLib::Path& ring = s.ring;
    ring.clear();
    auto push = [&](const IntPoint& p, double nx, double ny) {
        ring.emplace_back(clipper_round(double(p.X) + nx * delta),
                          clipper_round(double(p.Y) + ny * delta));
    };
    // Edge k ends at corner j and edge j starts there, so the first corner pairs with the last
    // edge.
    std::size_t k = n - 1;
    for (std::size_t j = 0; j < n; ++j) {
        const auto [kx, ky] = normals[k];
        const auto [jx, jy] = normals[j];
        const IntPoint p = src[j];
        // The cross product of two unit normals is the sine of the turn between them; the dot
        // product used below is its cosine.
        double sin_a = kx * jy - jx * ky;
        // The two offset points would be less than one unit apart, so a single point serves if the
        // path runs forward. A near reversal also has a tiny sine, but its negative cosine sends
        // it on to the arc.
        if (std::fabs(sin_a * delta) < 1.0) {
            if (kx * jx + jy * ky > 0) {
                push(p, kx, ky);  // straight on; the previous edge's normal stays in force
                continue;
            }
        } else if (sin_a > 1.0) {
            // Rounding can push the product of unit vectors slightly past 1.
            sin_a = 1.0;
        } else if (sin_a < -1.0) {
            sin_a = -1.0;
        }
        if (sin_a * delta < 0)
            return false;  // a reflex corner: the ring doubles back on itself
        const double a = std::atan2(sin_a, kx * jx + ky * jy);
        const int arc_steps = std::max(int(clipper_round(steps_per_rad * std::fabs(a))), 1);
        double x = kx, yy = ky;
        for (int i = 0; i < arc_steps; ++i) {
            // Each pass places a point and then rotates the normal by one fixed step, which avoids
            // a sine and cosine per point.
            push(p, x, yy);
            const double x2 = x;
            x = x * step_cos - step_sin * yy;
            yy = x2 * step_sin + yy * step_cos;
        }
        // Ends the arc exactly on the next edge's normal, so rounding gathered in the rotation
        // does not reach the next corner.
        push(p, jx, jy);
        k = j;
    }

    // Repeats out; then every turn must go the same way (straight on counts, doubling back does
    // not) and the direction must swing round exactly once: x steps change sign twice.
    std::size_t m = 0;
    // Compacts the ring in place; m never passes i, so no point is overwritten before it is read.
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const IntPoint& p = ring[i];
        // The limit is 10,000 pixels, where neighbouring floats are about 0.001 apart, still finer
        // than the 0.01 grid.
        if (p.X > kLimit || p.X < -kLimit || p.Y > kLimit || p.Y < -kLimit)
            return false;
        if (m == 0 || !(ring[m - 1] == p))
            ring[m++] = p;
    }
    while (m > 1 && ring[m - 1] == ring[0]) --m;
    ring.resize(m);
    if (m < 3)
        return false;
    std::vector<Point>& grown = s.grown;
    grown.clear();
    int sign_changes = 0, last_sign = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const IntPoint a = ring[(i + m - 1) % m], b = ring[i], c = ring[(i + 1) % m];
        const cInt ux = b.X - a.X, uy = b.Y - a.Y, vx = c.X - b.X, vy = c.Y - b.Y;
        const cInt cross = ux * vy - uy * vx;
        // Zero cross with a positive dot product is straight on; with a negative one the ring
        // doubles back.
        if (cross < 0 || (cross == 0 && ux * vx + uy * vy <= 0))
            return false;
        // Vertical steps have no x direction and leave the last sign in force.
        if (vx != 0) {
            const int sign = vx > 0 ? 1 : -1;
            sign_changes += last_sign != 0 && sign != last_sign;
            last_sign = sign;
        }
        // Points on a straight stretch pass the turn test but are not corners, so they are left
        // out of the result.
        if (cross > 0)
            grown.push_back({float(double(b.X) / 100.0), float(double(b.Y) / 100.0)});
    }
    // The closing change, from the last x step back to the first.
    for (std::size_t i = 0; i < m; ++i) {
        const cInt vx = ring[(i + 1) % m].X - ring[i].X;
        if (vx != 0) {
            sign_changes += (vx > 0 ? 1 : -1) != last_sign;
            break;
        }
    }
    // A single loop runs right and then left, giving one change inside the list and one at its
    // closing; a ring wound twice would give four.
    return sign_changes == 2 && grown.size() >= 3;
}

}  // namespace

std::optional<std::pair<std::array<Point, 4>, float>> DBPostProcess::box_points_without_reorder(
    const std::vector<Point>& points) {
    if (points.size() < 3)
        return std::nullopt;
    return box_of(get_min_area_rect(points));
}

DetectionBoxes DBPostProcess::apply_one(const float* map, std::size_t mw, std::size_t mh,
                                        const ImageScaleInfo& info, float thresh, float box_thresh,
                                        float unclip_ratio) const {
    DetectionBoxes out;
    std::vector<std::vector<cv::Point>> contours;
    try {
        // The matrix wraps the map without copying it. The const_cast is sound because the
        // comparison writes its result to a new matrix.
        cv::Mat prob(int(mh), int(mw), CV_32F, const_cast<float*>(map));
        cv::Mat bitmap = prob > thresh;  // strictly greater: 255 or 0
        // Spreads each text pixel to its eight neighbours, which can join regions separated by a
        // narrow gap.
        if (s_.use_dilation)
            cv::dilate(bitmap, bitmap, cv::Mat::ones(3, 3, CV_8U));
        // RETR_LIST also returns the borders of holes, which go through the same tests. Every
        // border pixel is needed, by contour_score for its mean and by simplify for its unit
        // steps.
        cv::findContours(bitmap, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
    } catch (const std::exception& e) {
        log_warn(qb::fill("DBPostProcess: contour tracing failed: {}", e.what()));
        return out;
    }
    // A padded image lies 1:1 at the canvas's top left, so the canvas scale applies, not the
    // image's own (which would pull every box toward the origin).
    const bool padded =
        info.src_w + info.src_h <= 63.0f && (info.src_w < 32.0f || info.src_h < 32.0f);
    // A 40×20 image counts as padded, since 60 is at most 63 and 20 is under 32, so its canvas is
    // 40×32. With a map 32 high fy is then 1 rather than 20 / 32.
    const float canvas_w = padded ? std::fmax(info.src_w, 32.0f) : info.src_w;
    const float canvas_h = padded ? std::fmax(info.src_h, 32.0f) : info.src_h;
    // A record without a map size falls back to the map's real width; a 1000-pixel image with a
    // 320-wide map scales by 3.125.
    const float fx = canvas_w / (info.map_w > 0.0f ? info.map_w : float(mw));
    const float fy = canvas_h / (info.map_h > 0.0f ? info.map_h : float(mh));
    // The cap takes the first contours found, before any is scored or dropped.
    const std::size_t n = std::min(contours.size(), s_.max_candidates);

    // One contour's box and score; nullopt when it is dropped.
    auto box_of_contour =
        [&](std::size_t k, UnclipScratch& scratch) -> std::optional<std::pair<BoundingBox, float>> {
        const std::vector<cv::Point>& contour = contours[k];
        std::vector<Point> shape;
        float score = 0.0f;
        if (!s_.polygon) {
            auto box = box_points_without_reorder(simplify(contour));
            if (!box || box->second < s_.min_size)
                return std::nullopt;
            shape.assign(box->first.begin(), box->first.end());
            // Fast averages the inside of the fitted box; the other mode averages only the
            // contour's own pixels.
            score = s_.score_mode == ScoreMode::Fast ? box_score_fast(map, mw, mh, shape)
                                                     : contour_score(map, mw, mh, contour);
        } else {
            if (contour.size() <= 3)
                return std::nullopt;
            std::vector<Point> pts;
            for (const cv::Point& p : contour) pts.push_back({float(p.x), float(p.y)});
            // Points may stray by 0.2% of the perimeter: one pixel for an outline 500 pixels long.
            shape = approx_poly_dp(pts, 0.002f * BoundingBox{pts}.perimeter());
            if (shape.size() <= 3)
                return std::nullopt;
            score = box_score_fast(map, mw, mh, shape);
        }
        if (score < box_thresh)
            return std::nullopt;
        std::vector<Point> grown;
        std::optional<std::pair<std::array<Point, 4>, float>> second;
        if (s_.polygon) {
            grown = unclip(shape, unclip_ratio, scratch);
            if (grown.empty())
                return std::nullopt;
            // In polygon mode this rectangle only serves the size test below; the grown outline is
            // what is returned.
            second = box_points_without_reorder(grown);
        } else if (const auto rect = grown_rect(shape, unclip_ratio, scratch)) {
            second = box_of(*rect);
        }
        // The grown box has to be two map pixels wider on its short side than the minimum asked of
        // the first one.
        if (!second || second->second < s_.min_size + 2.0f)
            return std::nullopt;
        std::vector<Point> final_points =
            s_.polygon ? grown : std::vector<Point>(second->first.begin(), second->first.end());
        for (Point& p : final_points) p = scale_point(p, fx, fy, info.src_w, info.src_h);
        return std::pair{BoundingBox{std::move(final_points)}, score};
    };
    // Called from the calling thread only, in contour order, so boxes and scores stay paired and
    // need no lock.
    auto keep = [&](std::optional<std::pair<BoundingBox, float>>&& found) {
        if (!found)
            return;
        out.boxes.push_back(std::move(found->first));
        out.scores.push_back(found->second);
    };

    // Contours are independent: a dense page's are shared among threads in blocks, and kept in
    // their own order.
    constexpr std::size_t kBlock = 64;
    if (n > kBlock) {
        // One slot per contour, set up beforehand, lets threads write without touching each
        // other's results or the output lists.
        std::vector<std::optional<std::pair<BoundingBox, float>>> found(n);
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, kBlock),
                          [&](const tbb::blocked_range<std::size_t>& range) {
                              // One scratch per block, since its buffers are overwritten for each
                              // box.
                              UnclipScratch scratch;
                              for (std::size_t k = range.begin(); k < range.end(); ++k)
                                  found[k] = box_of_contour(k, scratch);
                          });
        for (auto& f : found) keep(std::move(f));
    } else {
        UnclipScratch scratch;
        for (std::size_t k = 0; k < n; ++k) keep(box_of_contour(k, scratch));
    }
    log_debug(qb::fill("DBPostProcess: pred {}x{}, src {}x{} (dest dimensions)", std::to_string(mh),
                       std::to_string(mw), float_text(info.src_h), float_text(info.src_w)));
    return out;
}

// Returns one entry for each map that has a scale record, so the shorter of the two inputs sets
// the length.
std::vector<DetectionBoxes> DBPostProcess::apply(const Array4& pred,
                                                 const std::vector<ImageScaleInfo>& infos,
                                                 std::optional<float> thresh,
                                                 std::optional<float> box_thresh,
                                                 std::optional<float> unclip_ratio) const {
    const auto [n, channels, mh, mw] = pred.shape;
    std::vector<DetectionBoxes> out;
    for (std::size_t i = 0; i < n && i < infos.size(); ++i) {
        // An empty map still adds an empty entry, which keeps later results at their image's
        // index.
        if (channels == 0 || mh == 0 || mw == 0) {
            out.emplace_back();
            continue;
        }
        // Steps over all channels of the earlier items, so only channel 0 of each item is read as
        // the map.
        const float* map = pred.data.data() + i * channels * mh * mw;
        out.push_back(apply_one(map, mw, mh, infos[i], thresh.value_or(s_.thresh),
                                box_thresh.value_or(s_.box_thresh),
                                unclip_ratio.value_or(s_.unclip_ratio)));
    }
    return out;
}

}  // namespace qb::velkocr
