// Text detection with a Differentiable Binarization model: resize to multiples of 32, normalise,
// run the network, turn its probability map into boxes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "velkocr/core/errors.h"
#include "velkocr/core/inference/ort_infer.h"
#include "velkocr/domain/image.h"
#include "velkocr/domain/tasks.h"
#include "velkocr/processors/db_postprocess.h"
#include "velkocr/processors/normalization.h"
#include "velkocr/utils/resize.h"

namespace qb::velkocr {

// The scale records returned by apply belong to the images by position: DBPostProcess pairs map i
// with record i to bring boxes back to source pixels, so both vectors must keep the input order.
class DetResizeForTest {
  public:
    DetResizeForTest(std::uint32_t limit_side_len, LimitType limit_type,
                     std::uint32_t max_side_limit, ResizeFilter filter)
        : limit_(limit_side_len), type_(limit_type), max_side_(max_side_limit), filter_(filter) {}

    // Each image resized to sides that are multiples of 32 (tiny ones padded first).
    std::pair<std::vector<RgbImage>, std::vector<ImageScaleInfo>> apply(
        std::span<const RgbImage> images) const;

  private:
    std::uint32_t limit_;
    LimitType type_;
    std::uint32_t max_side_;
    ResizeFilter filter_;
};

struct DBModelSettings {
    std::optional<std::uint32_t> limit_side_len;  // absent: 736
    std::optional<LimitType> limit_type;          // absent: min
    std::optional<std::uint32_t> max_side_limit;  // absent: 4000
    // Caps the contours examined, in the order they were traced; it does not pick the best-scoring
    // ones.
    std::size_t max_candidates = 1000;
    // A map pixel counts as text only when its probability is strictly greater than this.
    float score_threshold = 0.3f;
    // Compared with a contour's mean score; a score exactly equal to it is kept.
    float box_threshold = 0.6f;
    // Growth is area × ratio / perimeter: at 2.0 a 100×20 box grows by 4000 / 240, about 16.7 map
    // pixels, on each side.
    float unclip_ratio = 2.0f;
    bool polygon = false;
    std::optional<OrtSessionConfig> session;
};

class DBModel {
  public:
    Expected<std::pair<Array4, std::vector<ImageScaleInfo>>> preprocess(
        std::span<const RgbImage> images) const;
    Expected<Array4> infer(const Array4& batch) const;
    // An absent threshold or ratio means the value fixed at build time; a present one applies to
    // this call alone.
    Expected<std::vector<DetectionBoxes>> forward(std::span<const RgbImage> images,
                                                  std::optional<float> score_threshold,
                                                  std::optional<float> box_threshold,
                                                  std::optional<float> unclip_ratio) const;

    const OrtInfer& session() const { return infer_; }

  private:
    friend struct DBModelBuilder;
    DBModel(OrtInfer infer, DetResizeForTest resize, NormalizeImage normalize, DBPostProcess post)
        : infer_(std::move(infer)), resize_(resize), normalize_(normalize), post_(post) {}
    OrtInfer infer_;
    DetResizeForTest resize_;
    NormalizeImage normalize_;
    DBPostProcess post_;
};

// DBModel's constructor is private, so a model is obtained here, and a failed build comes back as
// an error rather than a partly made object.
struct DBModelBuilder {
    static Expected<DBModel> build(const DBModelSettings& settings,
                                   const std::filesystem::path& model_path);
};

}  // namespace qb::velkocr
