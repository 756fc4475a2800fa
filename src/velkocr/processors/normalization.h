// Turns a batch of same-sized images into a model's float tensor: v × scale / std − mean / std
// per channel.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "velkocr/core/array.h"
#include "velkocr/core/errors.h"
#include "velkocr/domain/image.h"

namespace qb::velkocr {

class NormalizeImage {
  public:
    // Unset values take scale 1/255 and the ImageNet mean and std.
    static Expected<NormalizeImage> with_color_order(std::optional<float> scale,
                                                     std::optional<std::vector<float>> mean,
                                                     std::optional<std::vector<float>> std,
                                                     bool channel_last, bool bgr_order);

    // N × 3 × H × W, or N × H × W × 3 with the channel-last layout. No images → all dimensions 0.
    Expected<Array4> normalize_batch_to(const std::vector<RgbImage>& images) const;

  private:
    std::array<float, 3> alpha_{};
    std::array<float, 3> beta_{};
    bool channel_last_ = false;
    bool bgr_order_ = false;

    void fill_image(const RgbImage& image, float* block) const;
};

}  // namespace qb::velkocr
