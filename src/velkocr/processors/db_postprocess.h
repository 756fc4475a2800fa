// Turns a detection model's probability map into text boxes: binarise, trace contours, fit
// minimum-area rectangles, score them on the map, grow them outward, scale them to the image.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "velkocr/core/array.h"
#include "velkocr/domain/geometry.h"

namespace qb::velkocr {

struct ImageScaleInfo {
    float src_h = 0.0f;
    float src_w = 0.0f;  // before any padding
    float ratio_h = 0.0f;
    float ratio_w = 0.0f;  // resized size / padded size
    // The resized image inside the map, at its top left; the rest is padding that lifts a flat
    // image to the detector's minimum side. 0: the whole map.
    float map_h = 0.0f;
    float map_w = 0.0f;
};

enum class ScoreMode { Fast, Contour };

struct DetectionBoxes {
    std::vector<BoundingBox> boxes;
    std::vector<float> scores;
};

class DBPostProcess {
  public:
    struct Settings {
        float thresh = 0.3f;
        float box_thresh = 0.6f;
        std::size_t max_candidates = 1000;
        float unclip_ratio = 2.0f;
        bool use_dilation = false;
        ScoreMode score_mode = ScoreMode::Fast;
        bool polygon = false;
        float min_size = 3.0f;
    };

    explicit DBPostProcess(Settings settings) : s_(settings) {}

    // `pred` is N × C × H × W (channel 0 is the probability map); a call's thresholds replace the
    // stored ones. One entry per image.
    std::vector<DetectionBoxes> apply(const Array4& pred, const std::vector<ImageScaleInfo>& infos,
                                      std::optional<float> thresh = std::nullopt,
                                      std::optional<float> box_thresh = std::nullopt,
                                      std::optional<float> unclip_ratio = std::nullopt) const;

    // Mean of the map over the pixels whose centres the polygon covers (scanlines, half-open).
    static float box_score_fast(const float* map, std::size_t mw, std::size_t mh,
                                const std::vector<Point>& polygon);
    // The polygon grown outward by area × ratio / perimeter with round joins; empty when
    // degenerate.
    static std::vector<Point> unclip(const std::vector<Point>& points, float ratio);
    // The four corners of the minimum-area rectangle in box order, and its shorter side.
    static std::optional<std::pair<std::array<Point, 4>, float>> box_points_without_reorder(
        const std::vector<Point>& points);

    // `unclip` for a convex outline without Clipper's union: the same corners, from another start
    // and perhaps the other way round; nullopt where the union would have work to do.
    static std::optional<std::vector<Point>> unclip_convex(const std::vector<Point>& points,
                                                           float ratio);

    const Settings& settings() const { return s_; }

    struct UnclipScratch;

  private:
    static std::vector<Point> unclip(const std::vector<Point>& points, float ratio,
                                     UnclipScratch& scratch);
    static std::vector<Point> clipper_unclip(double delta, UnclipScratch& scratch);
    // The minimum-area rectangle of the grown outline; nullopt when unclipping drops it.
    static std::optional<MinAreaRect> grown_rect(const std::vector<Point>& points, float ratio,
                                                 UnclipScratch& scratch);
    Settings s_;
    DetectionBoxes apply_one(const float* map, std::size_t mw, std::size_t mh,
                             const ImageScaleInfo& info, float thresh, float box_thresh,
                             float unclip_ratio) const;
};

}  // namespace qb::velkocr
