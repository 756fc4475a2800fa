#include "velkocr/processors/db_postprocess.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
        const bool straight = sign(cur.x - prev.x) == sign(next.x - cur.x) &&
                              sign(cur.y - prev.y) == sign(next.y - cur.y);
        if (!straight)
            kept.push_back(all[i]);
    }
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

std::int64_t clamp_index(float v, std::size_t size) {
    if (std::isnan(v))
        return 0;
    return std::clamp<std::int64_t>(sat_cast<std::int64_t>(v), 0, std::int64_t(size) - 1);
}

// Scales a box corner back to the source image, halves rounded away from zero.
Point scale_point(Point p, float fx, float fy, float src_w, float src_h) {
    auto one = [](float v, float f, float limit) {
        return std::clamp(float(sat_cast<std::int64_t>(std::round(v * f))), 0.0f, limit);
    };
    return {one(p.x, fx, src_w), one(p.y, fy, src_h)};
}

}  // namespace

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
            const bool crosses = (p.y <= s && s < q.y) || (q.y <= s && s < p.y);
            if (!crosses || !(std::fabs(q.y - p.y) > kEps))
                continue;
            xs.push_back(p.x + (s - p.y) * (q.x - p.x) / (q.y - p.y));
        }
        std::sort(xs.begin(), xs.end());
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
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
    if (rows * std::size_t(x1 - x0 + 1) > 7999) {
        std::vector<std::pair<double, std::size_t>> per_row(rows);
        tbb::parallel_for(std::size_t(0), rows, [&](std::size_t r) {
            std::vector<float> xs;
            per_row[r] = scan(r, xs);
        });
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

// Clipper's offsetter and the paths around it, kept across the boxes of one image.
struct DBPostProcess::UnclipScratch {
    ClipperLib::ClipperOffset offset;
    ClipperLib::Path path;
    ClipperLib::Paths out;
};

std::vector<Point> DBPostProcess::unclip(const std::vector<Point>& points, float ratio) {
    UnclipScratch scratch;
    return unclip(points, ratio, scratch);
}

std::vector<Point> DBPostProcess::unclip(const std::vector<Point>& points, float ratio,
                                         UnclipScratch& scratch) {
    if (points.size() < 3)
        return points;
    ClipperLib::Path& path = scratch.path;
    path.clear();
    for (const Point& p : points) {
        const double x = double(p.x) * 100.0, y = double(p.y) * 100.0;
        // Far beyond any image: a broken box, and its round joins would take millions of points.
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > kMaxCoord ||
            std::fabs(y) > kMaxCoord)
            return {};
        path.emplace_back(ClipperLib::cInt(std::llround(x)), ClipperLib::cInt(std::llround(y)));
    }
    const double area = std::fabs(ClipperLib::Area(path)) / 10000.0;
    if (!(area > kEps64))
        return {};
    double length = 0.0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto& a = path[i];
        const auto& b = path[(i + 1) % path.size()];
        length += std::hypot(double(b.X - a.X) / 100.0, double(b.Y - a.Y) / 100.0);
    }
    if (!(length > kEps64))
        return {};
    const double distance = area * double(ratio) / length;
    if (!(std::fabs(distance) > kEps64) || std::fabs(distance * 100.0) > kMaxCoord)
        return {};
    ClipperLib::Paths& out = scratch.out;
    try {
        ClipperLib::ClipperOffset& offset = scratch.offset;
        offset.Clear();
        // The arc step that a tolerance of zero picks in Clipper2 (log10(2 + δ) · 0.25).
        offset.ArcTolerance = std::log10(2.0 + std::fabs(distance * 100.0)) * 0.25;
        offset.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        offset.Execute(out, distance * 100.0);
    } catch (...) {
        return {};
    }
    if (out.size() != 1)
        return {};
    std::vector<Point> grown;
    grown.reserve(out[0].size());
    for (const auto& p : out[0])
        grown.push_back({float(double(p.X) / 100.0), float(double(p.Y) / 100.0)});
    if (grown.size() > 1 && std::fabs(grown.back().x - grown.front().x) <= kEps &&
        std::fabs(grown.back().y - grown.front().y) <= kEps)
        grown.pop_back();
    if (grown.size() < 3)
        return {};
    return grown;
}

std::optional<std::pair<std::array<Point, 4>, float>> DBPostProcess::box_points_without_reorder(
    const std::vector<Point>& points) {
    if (points.size() < 3)
        return std::nullopt;
    const MinAreaRect r = get_min_area_rect(points);
    const float side = std::fmin(r.width, r.height);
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
    std::stable_sort(p.begin(), p.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    const bool left = p[1].y > p[0].y;
    const bool right = p[3].y > p[2].y;
    std::array<Point, 4> box{left ? p[0] : p[1], right ? p[2] : p[3], right ? p[3] : p[2],
                             left ? p[1] : p[0]};
    return std::pair{box, side};
}

DetectionBoxes DBPostProcess::apply_one(const float* map, std::size_t mw, std::size_t mh,
                                        const ImageScaleInfo& info, float thresh, float box_thresh,
                                        float unclip_ratio) const {
    DetectionBoxes out;
    std::vector<std::vector<cv::Point>> contours;
    try {
        cv::Mat prob(int(mh), int(mw), CV_32F, const_cast<float*>(map));
        cv::Mat bitmap = prob > thresh;  // strictly greater: 255 or 0
        if (s_.use_dilation)
            cv::dilate(bitmap, bitmap, cv::Mat::ones(3, 3, CV_8U));
        cv::findContours(bitmap, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
    } catch (const std::exception& e) {
        log_warn(qb::fill("DBPostProcess: contour tracing failed: {}", e.what()));
        return out;
    }
    // A padded image lies 1:1 at the canvas's top left, so the canvas scale applies, not the
    // image's own (which would pull every box toward the origin).
    const bool padded =
        info.src_w + info.src_h <= 63.0f && (info.src_w < 32.0f || info.src_h < 32.0f);
    const float canvas_w = padded ? std::fmax(info.src_w, 32.0f) : info.src_w;
    const float canvas_h = padded ? std::fmax(info.src_h, 32.0f) : info.src_h;
    const float fx = canvas_w / (info.map_w > 0.0f ? info.map_w : float(mw));
    const float fy = canvas_h / (info.map_h > 0.0f ? info.map_h : float(mh));
    const std::size_t n = std::min(contours.size(), s_.max_candidates);
    UnclipScratch scratch;

    for (std::size_t k = 0; k < n; ++k) {
        const std::vector<cv::Point>& contour = contours[k];
        std::vector<Point> shape;
        float score = 0.0f;
        if (!s_.polygon) {
            auto box = box_points_without_reorder(simplify(contour));
            if (!box || box->second < s_.min_size)
                continue;
            shape.assign(box->first.begin(), box->first.end());
            score = s_.score_mode == ScoreMode::Fast ? box_score_fast(map, mw, mh, shape)
                                                     : contour_score(map, mw, mh, contour);
        } else {
            if (contour.size() <= 3)
                continue;
            std::vector<Point> pts;
            for (const cv::Point& p : contour) pts.push_back({float(p.x), float(p.y)});
            shape = approx_poly_dp(pts, 0.002f * BoundingBox{pts}.perimeter());
            if (shape.size() <= 3)
                continue;
            score = box_score_fast(map, mw, mh, shape);
        }
        if (score < box_thresh)
            continue;
        std::vector<Point> grown = unclip(shape, unclip_ratio, scratch);
        if (grown.empty())
            continue;
        auto second = box_points_without_reorder(grown);
        if (!second || second->second < s_.min_size + 2.0f)
            continue;
        std::vector<Point> final_points =
            s_.polygon ? grown : std::vector<Point>(second->first.begin(), second->first.end());
        for (Point& p : final_points) p = scale_point(p, fx, fy, info.src_w, info.src_h);
        out.boxes.push_back(BoundingBox{std::move(final_points)});
        out.scores.push_back(score);
    }
    log_debug(qb::fill("DBPostProcess: pred {}x{}, src {}x{} (dest dimensions)", std::to_string(mh),
                       std::to_string(mw), float_text(info.src_h), float_text(info.src_w)));
    return out;
}

std::vector<DetectionBoxes> DBPostProcess::apply(const Array4& pred,
                                                 const std::vector<ImageScaleInfo>& infos,
                                                 std::optional<float> thresh,
                                                 std::optional<float> box_thresh,
                                                 std::optional<float> unclip_ratio) const {
    const auto [n, channels, mh, mw] = pred.shape;
    std::vector<DetectionBoxes> out;
    for (std::size_t i = 0; i < n && i < infos.size(); ++i) {
        if (channels == 0 || mh == 0 || mw == 0) {
            out.emplace_back();
            continue;
        }
        const float* map = pred.data.data() + i * channels * mh * mw;
        out.push_back(apply_one(map, mw, mh, infos[i], thresh.value_or(s_.thresh),
                                box_thresh.value_or(s_.box_thresh),
                                unclip_ratio.value_or(s_.unclip_ratio)));
    }
    return out;
}

}  // namespace qb::velkocr
