// Line recognition: crops resized to height 48, packed into one tensor padded on the right, run
// through the model and decoded by greedy CTC.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velkocr/core/errors.h"
#include "velkocr/core/inference/ort_infer.h"
#include "velkocr/domain/image.h"
#include "velkocr/processors/ctc_decode.h"

namespace qb::velkocr {

class CRNNModel {
  public:
    Expected<RecognitionOutput> forward(const std::vector<RgbImage>& images,
                                        bool return_positions) const;
    // N × 3 × 48 × batch width; the batch width follows the widest crop (320 to 3200).
    Array4 preprocess(std::span<const RgbImage> images) const;
    std::size_t batch_width(std::span<const RgbImage> images) const;
    Expected<Array3> infer(const Array4& batch) const;
    RecognitionOutput postprocess(const Array3& preds, bool return_positions) const;

    const CTCLabelDecode& decoder() const { return decoder_; }

    const OrtInfer& session() const { return infer_; }

  private:
    friend struct CRNNModelBuilder;
    CRNNModel(OrtInfer infer, std::array<std::size_t, 3> shape, CTCLabelDecode decoder,
              std::size_t crop_workers)
        : infer_(std::move(infer)),
          shape_(shape),
          decoder_(std::move(decoder)),
          crop_workers_(crop_workers) {}
    Expected<RecognitionOutput> run(std::span<const RgbImage> images, bool return_positions) const;
    Expected<RecognitionOutput> run_each(std::span<const RgbImage> images,
                                         bool return_positions) const;
    void fill(const RgbImage& image, std::size_t batch_w, float* block) const;
    OrtInfer infer_;
    std::array<std::size_t, 3> shape_;  // channels, height, width
    std::size_t max_batch_width_ = 3200;
    CTCLabelDecode decoder_;
    std::size_t crop_workers_;
};

struct CRNNModelBuilder {
    std::array<std::size_t, 3> rec_image_shape{3, 48, 320};
    std::optional<OrtSessionConfig> session;
    std::optional<std::vector<std::string>> character_dict;
    // 0: one run per batch. Otherwise every crop of a batch runs on its own, padded to the
    // batch's width, up to this many at once on the session's shared threads: the model's small
    // operators scale poorly inside one run, and a lone crop keeps those threads to itself.
    std::size_t crop_workers = 0;

    // Refuses a model whose declared class count differs from the character list.
    Expected<CRNNModel> build(const std::filesystem::path& model_path) const;
};

}  // namespace qb::velkocr
