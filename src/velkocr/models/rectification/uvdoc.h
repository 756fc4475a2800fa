// Page rectification with a UVDoc unwarping model: the page scaled to the model's input, its
// output turned back into an RGB image of the page's own size.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "velkocr/core/errors.h"
#include "velkocr/core/inference/ort_infer.h"
#include "velkocr/domain/image.h"
#include "velkocr/processors/normalization.h"

namespace qb::velkocr {

struct UVDocPostProcess {
    float scale = 255.0f;
    // N RGB images of W × H from an N × 3 × H × W output (channels B, G, R).
    Expected<std::vector<RgbImage>> apply_batch(const Array4& output) const;
};

class UVDocModel {
  public:
    Expected<std::vector<RgbImage>> forward(const std::vector<RgbImage>& images) const;
    // The batch tensor and each image's own width and height.
    Expected<std::pair<Array4, std::vector<std::pair<std::uint32_t, std::uint32_t>>>> preprocess(
        const std::vector<RgbImage>& images) const;
    Expected<Array4> infer(const Array4& batch) const;
    Expected<std::vector<RgbImage>> postprocess(
        const Array4& output,
        const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes) const;

    const OrtInfer& session() const { return infer_; }

  private:
    friend struct UVDocModelBuilder;
    UVDocModel(OrtInfer infer, NormalizeImage normalize, std::array<std::size_t, 3> shape)
        : infer_(std::move(infer)), normalize_(normalize), shape_(shape) {}
    OrtInfer infer_;
    NormalizeImage normalize_;
    std::array<std::size_t, 3> shape_;  // channels, height, width
    UVDocPostProcess post_;
};

struct UVDocModelBuilder {
    static Expected<UVDocModel> build(const std::optional<OrtSessionConfig>& session,
                                      std::array<std::size_t, 3> input_shape,
                                      const std::filesystem::path& model_path);
};

}  // namespace qb::velkocr
