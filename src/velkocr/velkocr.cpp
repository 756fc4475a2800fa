#include "velkocr/velkocr.h"

namespace qb::velkocr {

VELKOCRBuilder::VELKOCRBuilder(std::filesystem::path detection_model,
                               std::filesystem::path recognition_model,
                               std::filesystem::path dictionary)
    : det_(std::move(detection_model)),
      rec_(std::move(recognition_model)),
      dict_(std::move(dictionary)) {}

VELKOCRBuilder& VELKOCRBuilder::document_orientation_model(std::filesystem::path path) {
    doc_ori_ = std::move(path);
    return *this;
}
VELKOCRBuilder& VELKOCRBuilder::rectification_model(std::filesystem::path path) {
    rectify_ = std::move(path);
    return *this;
}
VELKOCRBuilder& VELKOCRBuilder::line_orientation_model(std::filesystem::path path) {
    line_ori_ = std::move(path);
    return *this;
}
VELKOCRBuilder& VELKOCRBuilder::session_config(OrtSessionConfig config) {
    session_ = std::move(config);
    return *this;
}
VELKOCRBuilder& VELKOCRBuilder::detection_config(TextDetectionConfig config) {
    det_config_ = config;
    return *this;
}
VELKOCRBuilder& VELKOCRBuilder::max_text_length(std::size_t n) {
    max_text_length_ = n;
    return *this;
}
VELKOCRBuilder& VELKOCRBuilder::recognition_score_threshold(float t) {
    rec_threshold_ = t;
    return *this;
}
VELKOCRBuilder& VELKOCRBuilder::image_batch_size(std::size_t n) {
    image_batch_ = n;
    return *this;
}
VELKOCRBuilder& VELKOCRBuilder::region_batch_size(std::size_t n) {
    region_batch_ = n;
    return *this;
}
VELKOCRBuilder& VELKOCRBuilder::text_type(std::string type) {
    text_type_ = std::move(type);
    return *this;
}
VELKOCRBuilder& VELKOCRBuilder::return_word_box(bool on) {
    word_box_ = on;
    return *this;
}

// The stages land separately; until then building reports that plainly.
Expected<VELKOCR> VELKOCRBuilder::build() const {
    return OCRError::config_error("recognition pipeline stages are not available in this build");
}

Expected<std::vector<VELKOCRResult>> VELKOCR::predict(std::vector<RgbImage> images) const {
    return OCRError::config_error("recognition pipeline stages are not available in this build");
}

}  // namespace qb::velkocr
