// The recognition engine as one object: RGB images in, per image the text lines in reading order
// with their polygons, texts and confidences.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velkocr/core/errors.h"
#include "velkocr/core/inference/ort_infer.h"
#include "velkocr/domain/geometry.h"
#include "velkocr/domain/image.h"
#include "velkocr/domain/tasks.h"

namespace qb::velkocr {

struct TextRegion {
    BoundingBox bounding_box;
    BoundingBox dt_poly;   // the detection polygon
    BoundingBox rec_poly;  // the recognition polygon (the same polygon here)
    std::optional<std::vector<BoundingBox>> word_boxes;
    std::optional<std::string> text;  // always present, possibly empty
    std::optional<float> confidence;  // always present
    std::optional<float> orientation_angle;
};

struct VELKOCRResult {
    std::size_t index = 0;
    std::string input_path;  // "image_{index}"
    std::shared_ptr<const RgbImage> input_img;
    std::vector<TextRegion> text_regions;  // reading order
    std::optional<float> orientation_angle;
    std::shared_ptr<const RgbImage> rectified_img;  // only when rectification ran
};

struct PreprocessResult {
    RgbImage image;  // the image to detect on
    bool rotated = false;
    std::optional<float> angle;
    std::shared_ptr<const RgbImage> rectified;
};

struct CroppedTextRegion {
    RgbImage crop;
    BoundingBox box;
    std::size_t box_index = 0;
    std::optional<float> orientation_angle;
    float aspect_ratio = 0.0f;  // width / max(height, 1)
};

class VELKOCR;

class VELKOCRBuilder {
  public:
    VELKOCRBuilder(std::filesystem::path detection_model, std::filesystem::path recognition_model,
                   std::filesystem::path dictionary);

    VELKOCRBuilder& document_orientation_model(std::filesystem::path path);
    VELKOCRBuilder& rectification_model(std::filesystem::path path);
    VELKOCRBuilder& line_orientation_model(std::filesystem::path path);
    VELKOCRBuilder& session_config(OrtSessionConfig config);
    // The recognition session's own settings; absent: the session_config's.
    VELKOCRBuilder& recognition_session_config(OrtSessionConfig config);
    VELKOCRBuilder& detection_config(TextDetectionConfig config);
    VELKOCRBuilder& max_text_length(std::size_t n);
    VELKOCRBuilder& recognition_score_threshold(float t);
    VELKOCRBuilder& image_batch_size(std::size_t n);
    // Crops per recognition call; absent: 8. Every crop of a call is padded to the widest one, so
    // large batches of mixed widths cost time and memory.
    VELKOCRBuilder& region_batch_size(std::size_t n);
    // Recognises up to n crops of a batch at once, each in a run of its own, with the same
    // results; absent: one run per batch.
    VELKOCRBuilder& crop_workers(std::size_t n);
    VELKOCRBuilder& text_type(std::string type);  // "general", "seal" or "table"
    VELKOCRBuilder& return_word_box(bool on);

    Expected<VELKOCR> build() const;

  private:
    friend class VELKOCR;
    std::filesystem::path det_, rec_, dict_;
    std::optional<std::filesystem::path> doc_ori_, rectify_, line_ori_;
    std::optional<OrtSessionConfig> session_, rec_session_;
    std::optional<TextDetectionConfig> det_config_;
    std::optional<std::size_t> max_text_length_;
    std::optional<float> rec_threshold_;
    std::optional<std::size_t> image_batch_, region_batch_, crop_workers_;
    std::optional<std::string> text_type_;
    bool word_box_ = false;
};

class VELKOCR {
  public:
    // One result per image in input order; any stage failure fails the whole call.
    Expected<std::vector<VELKOCRResult>> predict(std::vector<RgbImage> images) const;

    // The boxes of one image in reading order (polygons by top edge for the "seal" text type).
    std::vector<BoundingBox> sort_result_boxes(const std::vector<BoundingBox>& boxes) const;
    Expected<PreprocessResult> preprocess_image(const RgbImage& image) const;

    // Wall time the engine's models have spent inside the runtime so far; the rest of `predict`
    // is the engine's own work.
    std::chrono::nanoseconds inference_time() const;

    struct Stages;

  private:
    friend class VELKOCRBuilder;
    VELKOCR() = default;
    Expected<PreprocessResult> prepare(RgbImage image) const;
    std::shared_ptr<const Stages> stages_;
};

}  // namespace qb::velkocr
