// The settings of each recognition task and the rules they must pass before a model is built.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/result.h"
#include "velkocr/core/errors.h"

namespace qb::velkocr {

// How DetResizeForTest picks its scale: Min enlarges when the shorter side is below the limit, Max
// shrinks when the longer side is above it, and ResizeLong brings the longer side to the limit in
// either direction.
enum class LimitType { Min, Max, ResizeLong };

enum class TaskType : std::uint8_t {
    TextDetection = 0,
    TextRecognition = 1,
    DocumentOrientation = 2,
    TextLineOrientation = 3,
    DocumentRectification = 4,
};

struct TextDetectionConfig {
    std::optional<std::uint32_t> limit_side_len;
    std::optional<std::uint32_t> max_side_limit;
    // Must be at least 1, or validation fails.
    std::size_t max_candidates = 1000;
    float score_threshold = 0.3f;
    float box_threshold = 0.6f;
    // Negative values are refused; there is no upper limit.
    float unclip_ratio = 2.0f;
    std::optional<LimitType> limit_type;
};

struct TextRecognitionConfig {
    std::size_t max_text_length = 25;
    float score_threshold = 0.0f;
};

struct DocumentOrientationConfig {
    std::size_t topk = 4;
    float score_threshold = 0.5f;
};

struct TextLineOrientationConfig {
    std::size_t topk = 2;
    float score_threshold = 0.5f;
};

struct DocumentRectificationConfig {
    // Height and width may both be zero, but not just one of them; channels may not be zero.
    std::array<std::size_t, 3> rec_image_shape{3, 512, 512};  // channels, height, width
};

// The overload is picked by the config's type; the defaults above pass their own checks.
struct ConfigValidator {
    static Result<void, ConfigError> validate(const TextDetectionConfig& c);
    static Result<void, ConfigError> validate(const TextRecognitionConfig& c);
    static Result<void, ConfigError> validate(const DocumentOrientationConfig& c);
    static Result<void, ConfigError> validate(const TextLineOrientationConfig& c);
    static Result<void, ConfigError> validate(const DocumentRectificationConfig& c);
};

}  // namespace qb::velkocr
