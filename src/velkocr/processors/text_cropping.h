// Cuts each detected box out of the image as an upright line image.
#pragma once

#include <optional>
#include <vector>

#include "velkocr/domain/geometry.h"
#include "velkocr/domain/image.h"

namespace qb::velkocr {

class TextCroppingProcessor {
  public:
    explicit TextCroppingProcessor(bool rotated_crop) : rotated_crop_(rotated_crop) {}

    // One crop per box in box order; a box whose crop fails has none.
    std::vector<std::optional<RgbImage>> process(const RgbImage& image,
                                                 const std::vector<BoundingBox>& boxes) const;

  private:
    bool rotated_crop_;
};

}  // namespace qb::velkocr
