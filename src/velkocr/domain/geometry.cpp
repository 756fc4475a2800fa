#include "velkocr/domain/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace qb::velkocr {
namespace {

constexpr float kEps = 1.1920929e-7f;

// Orders floats totally (NaN after everything), so sorting never breaks on bad input.
bool total_less(float a, float b) {
    if (std::isnan(a))
        return false;
    if (std::isnan(b))
        return true;
    return a < b;
}

}  // namespace

BoundingBox BoundingBox::from_coords(float x1, float y1, float x2, float y2) {
    return BoundingBox{{{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}};
}

float BoundingBox::perimeter() const {
    float sum = 0.0f;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % points.size()];
        sum += std::hypot(b.x - a.x, b.y - a.y);
    }
    return sum;
}

MinAreaRect get_min_area_rect(const std::vector<Point>& points) {
    bool order_free = false;
    return get_min_area_rect(points, order_free);
}

MinAreaRect get_min_area_rect(const std::vector<Point>& points, bool& order_free) {
    order_free = false;
    if (points.size() < 3)
        return {};
    // Graham scan from the lowest point (smallest y, then smallest x).
    std::size_t pivot_at = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Point &p = points[i], &q = points[pivot_at];
        if (total_less(p.y, q.y) || (p.y == q.y && total_less(p.x, q.x)))
            pivot_at = i;
    }
    const Point pivot = points[pivot_at];
    // Angle and squared distance to the pivot, computed once per point.
    struct Keyed {
        Point p;
        float angle, dist2;
    };
    std::vector<Keyed> rest;
    rest.reserve(points.size() - 1);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i == pivot_at)
            continue;
        const float dx = points[i].x - pivot.x, dy = points[i].y - pivot.y;
        rest.push_back({points[i], std::atan2(dy, dx), dx * dx + dy * dy});
    }
    auto less = [](const Keyed& a, const Keyed& b) {
        if (total_less(a.angle, b.angle))
            return true;
        if (total_less(b.angle, a.angle))
            return false;
        return total_less(a.dist2, b.dist2);
    };
    // A convex outline (a grown box) already comes in angle order from the pivot on, one way or
    // the other. Strictly increasing keys are exactly what sorting would give; otherwise the
    // points go back to their own order and are sorted.
    auto strictly_sorted = [&] {
        return std::adjacent_find(rest.begin(), rest.end(), [&](const Keyed& a, const Keyed& b) {
                   return !less(a, b);
               }) == rest.end();
    };
    const auto after_pivot = std::ptrdiff_t(pivot_at);
    std::rotate(rest.begin(), rest.begin() + after_pivot, rest.end());
    if (!strictly_sorted()) {
        std::reverse(rest.begin(), rest.end());
        if (!strictly_sorted()) {
            std::reverse(rest.begin(), rest.end());
            std::rotate(rest.begin(), rest.end() - after_pivot, rest.end());
            std::sort(rest.begin(), rest.end(), less);
        }
    }
    order_free = strictly_sorted();
    std::vector<Point> hull{pivot};
    for (const Keyed& k : rest) {
        const Point p = k.p;
        while (hull.size() >= 2) {
            const Point& a = hull[hull.size() - 2];
            const Point& b = hull.back();
            const float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
            if (cross <= 0.0f)
                hull.pop_back();
            else
                break;
        }
        hull.push_back(p);
    }

    if (hull.size() < 3) {
        float x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
        for (const Point& p : points) {
            x0 = std::fmin(x0, p.x);
            x1 = std::fmax(x1, p.x);
            y0 = std::fmin(y0, p.y);
            y1 = std::fmax(y1, p.y);
        }
        return {{(x0 + x1) * 0.5f, (y0 + y1) * 0.5f}, x1 - x0, y1 - y0, 0.0f};
    }

    float best = std::numeric_limits<float>::max();
    MinAreaRect out;
    bool found = false;
    // Hull points extreme along the previous edge: walked forward round the hull while they
    // improve, they bound this edge's rectangle from below, so an edge that cannot win is dropped
    // without measuring every point. Only full measurements decide, so the result is exact.
    std::array<std::size_t, 4> seeds{};
    const std::size_t n = hull.size();
    for (std::size_t j = 0; j < hull.size(); ++j) {
        const Point b = hull[j], c = hull[(j + 1) % hull.size()];
        const float len = std::hypot(c.x - b.x, c.y - b.y);
        if (!(len >= kEps))
            continue;
        const float ux = (c.x - b.x) / len, uy = (c.y - b.y) / len;
        float umin = std::numeric_limits<float>::max(), umax = -umin, vmin = umin, vmax = -umin;
        std::array<std::size_t, 4> at{};
        auto measure = [&](std::size_t i) {
            const Point& q = hull[i];
            const float u = ux * (q.x - b.x) + uy * (q.y - b.y);
            const float v = ux * (q.y - b.y) - uy * (q.x - b.x);
            // Plain comparisons: a NaN never replaces a bound.
            if (u < umin)
                umin = u, at[0] = i;
            if (u > umax)
                umax = u, at[1] = i;
            if (v < vmin)
                vmin = v, at[2] = i;
            if (v > vmax)
                vmax = v, at[3] = i;
        };
        // The ranges only widen as points are added, so once the partial area reaches the best
        // the edge cannot replace it (only a strictly smaller area does).
        auto beaten = [&] {
            return found && umax >= umin && vmax >= vmin && (umax - umin) * (vmax - vmin) >= best;
        };
        bool lost = false;
        if (found) {
            // The previous edge's extremes first: next to a winning edge they often settle it.
            for (std::size_t k = 0; k < 4; ++k) measure(seeds[k]);
            lost = beaten();
            for (std::size_t k = 0; k < 4 && !lost; ++k) {
                float* const bound[4] = {&umin, &umax, &vmin, &vmax};
                for (std::size_t step = 0; step < n; ++step) {
                    const float before = *bound[k];
                    measure((at[k] + 1) % n);
                    if (before == *bound[k])
                        break;
                }
                seeds[k] = at[k];
                lost = beaten();
            }
        }
        if (lost)
            continue;
        for (std::size_t i = 0; i < n; ++i) measure(i);
        seeds = at;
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

std::vector<Point> approx_poly_dp(const std::vector<Point>& points, float epsilon) {
    const std::size_t n = points.size();
    if (n < 3)
        return points;
    std::vector<bool> keep(n, false);
    keep[0] = keep[n - 1] = true;
    std::vector<std::pair<std::size_t, std::size_t>> stack{{0, n - 1}};
    std::size_t popped = 0;
    while (!stack.empty()) {
        const auto [b, c] = stack.back();
        stack.pop_back();
        if (++popped > 10000) {
            for (std::size_t i = b; i <= c; ++i) keep[i] = true;
            continue;
        }
        if (c <= b + 1)
            continue;
        const Point pb = points[b], pc = points[c];
        const float dx = pc.x - pb.x, dy = pc.y - pb.y;
        const float len = std::hypot(dx, dy);
        float far = -1.0f;
        std::size_t k = b + 1;
        for (std::size_t i = b + 1; i < c; ++i) {
            const Point p = points[i];
            const float d = len > 0.0f
                                ? std::fabs(dy * p.x - dx * p.y + pc.x * pb.y - pc.y * pb.x) / len
                                : 0.0f;
            if (d > far) {
                far = d;
                k = i;
            }
        }
        if (far > epsilon) {
            keep[k] = true;
            if (k > b + 1)
                stack.emplace_back(b, k);
            if (c > k + 1)
                stack.emplace_back(k, c);
        }
    }
    std::vector<Point> out;
    for (std::size_t i = 0; i < n; ++i)
        if (keep[i])
            out.push_back(points[i]);
    return out;
}

}  // namespace qb::velkocr
