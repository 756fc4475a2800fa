/*
 * Cuts one crop per box out of an image, using the rotated crop only when rotated_crop_ is set and
 * the box has four points.
 */
#include "velkocr/processors/text_cropping.h"

#include "velkocr/utils/bbox_crop.h"

namespace qb::velkocr {

std::vector<std::optional<RgbImage>> TextCroppingProcessor::process(
    const RgbImage& image, const std::vector<BoundingBox>& boxes) const {
    std::vector<std::optional<RgbImage>> crops;
    crops.reserve(boxes.size());
    for (const BoundingBox& box : boxes) {
        auto crop = rotated_crop_ && box.points.size() == 4
                        ? BBoxCrop::crop_rotated_bounding_box(image, box)
                        : BBoxCrop::crop_bounding_box(image, box);
        // A failed crop leaves an empty slot, so crops[i] still belongs to boxes[i].
        if (crop)
            crops.emplace_back(std::move(crop).value());
        else
            crops.emplace_back(std::nullopt);
    }
    return crops;
}

}  // namespace qb::velkocr
