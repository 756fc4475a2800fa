// The PP-LCNet image classifier of the page- and line-orientation stages: short side scaled,
// centre cut, RGB normalised, scores ranked by Topk.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velkocr/core/errors.h"
#include "velkocr/core/inference/ort_infer.h"
#include "velkocr/domain/image.h"
#include "velkocr/processors/normalization.h"
#include "velkocr/processors/topk.h"
#include "velkocr/utils/resize.h"

namespace qb::velkocr {

struct PPLCNetPreprocessConfig {
    std::array<float, 3> mean{0.485f, 0.456f, 0.406f};
    std::array<float, 3> std{0.229f, 0.224f, 0.225f};
    std::optional<std::uint32_t> resize_short = 256;
    std::uint32_t crop_height = 224;
    std::uint32_t crop_width = 224;
    float scale = 1.0f / 255.0f;
    bool channel_last = false;
    ResizeFilter filter = ResizeFilter::triangle;
};

struct ClassifierOutput {
    std::vector<std::vector<std::size_t>> class_ids;  // per image, best first
    std::vector<std::vector<float>> scores;
    std::optional<std::vector<std::vector<std::string>>> label_names;
};

class PPLCNetModel {
  public:
    // Images of zero width or height are left out, so the output can hold fewer entries.
    Expected<ClassifierOutput> forward(const std::vector<RgbImage>& images,
                                       const std::optional<std::vector<std::string>>& labels,
                                       std::size_t topk) const;
    Expected<Array4> preprocess(const std::vector<RgbImage>& images) const;
    Expected<Array2> infer(const Array4& batch) const;
    ClassifierOutput postprocess(const Array2& scores,
                                 const std::optional<std::vector<std::string>>& labels,
                                 std::size_t topk) const;

    // The resized and centre-cut image the classifier sees.
    RgbImage prepare(const RgbImage& image) const;

    const OrtInfer& session() const { return infer_; }

  private:
    friend struct PPLCNetModelBuilder;
    PPLCNetModel(OrtInfer infer, NormalizeImage normalize, PPLCNetPreprocessConfig config)
        : infer_(std::move(infer)), normalize_(normalize), config_(config) {}
    OrtInfer infer_;
    NormalizeImage normalize_;
    PPLCNetPreprocessConfig config_;
    Topk topk_;
};

struct PPLCNetModelBuilder {
    static Expected<PPLCNetModel> build(const std::optional<OrtSessionConfig>& session,
                                        const PPLCNetPreprocessConfig& config,
                                        const std::filesystem::path& model_path);
};

}  // namespace qb::velkocr
