/*
 * Checks the settings of each task against fixed limits and reports the first broken rule as a
 * ConfigError with a readable message. The checks run in order and stop at the first failure, so a
 * config with several mistakes names just one of them.
 */
#include "velkocr/domain/tasks.h"

#include <cmath>

#include "common/text.h"

namespace qb::velkocr {
namespace {

using Check = Result<void, ConfigError>;

Check fail(std::string message) {
    return ConfigError::invalid_config(std::move(message));
}

// A NaN is outside every range.
Check unit_range(const char* field, float v) {
    // Written as a positive test because a NaN fails both comparisons and so falls through to the
    // error.
    if (v >= 0.0f && v <= 1.0f)
        return {};
    return fail(
        qb::fill("{} must be between {} and {}", field, float_text(0.0f), float_text(1.0f)));
}

// Works for both orientation configs because it needs nothing but their score_threshold and topk
// fields.
template <class Config>
Check orientation(const Config& c) {
    TRY(unit_range("score_threshold", c.score_threshold));
    if (c.topk < 1)
        return fail("topk must be at least 1");
    return {};
}

}  // namespace

Check ConfigValidator::validate(const TextDetectionConfig& c) {
    TRY(unit_range("score_threshold", c.score_threshold));
    TRY(unit_range("box_threshold", c.box_threshold));
    if (c.unclip_ratio < 0.0f)  // NaN passes
        return fail(qb::fill("unclip_ratio must be at least {}", float_text(0.0f)));
    if (c.max_candidates < 1)
        return fail("max_candidates must be at least 1");
    return {};
}

Check ConfigValidator::validate(const TextRecognitionConfig& c) {
    TRY(unit_range("score_threshold", c.score_threshold));
    if (c.max_text_length < 1)
        return fail("max_text_length must be at least 1");
    return {};
}

Check ConfigValidator::validate(const DocumentOrientationConfig& c) {
    return orientation(c);
}

Check ConfigValidator::validate(const TextLineOrientationConfig& c) {
    return orientation(c);
}

Check ConfigValidator::validate(const DocumentRectificationConfig& c) {
    const auto [channels, height, width] = c.rec_image_shape;
    if (channels == 0)
        return fail("rec_image_shape channels must be greater than 0");
    // Compares "is zero" on both sides: 512 × 512 and 0 × 0 pass, 512 × 0 fails.
    if ((height == 0) != (width == 0))
        return fail("rec_image_shape height and width must both be set or both be zero");
    return {};
}

}  // namespace qb::velkocr
