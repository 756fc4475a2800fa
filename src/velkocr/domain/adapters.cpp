#include "velkocr/domain/adapters.h"

#include "common/text.h"

namespace qb::velkocr {

Expected<TextDetectionAdapter::Output> TextDetectionAdapter::execute(
    const std::vector<RgbImage>& images, const std::optional<TextDetectionConfig>& config) const {
    const TextDetectionConfig& c = config ? *config : config_;
    auto found = model_.forward(images, c.score_threshold, c.box_threshold, c.unclip_ratio);
    if (!found)
        return OCRError::adapter_execution_error(
            "TextDetectionAdapter",
            qb::fill("failed to detect text (score_threshold={}, box_threshold={}, "
                     "unclip_ratio={})",
                     float_text(c.score_threshold), float_text(c.box_threshold),
                     float_text(c.unclip_ratio)),
            found.error());
    Output out;
    for (DetectionBoxes& image : *found) {
        std::vector<Detection> detections;
        for (std::size_t i = 0; i < image.boxes.size(); ++i)
            detections.push_back({std::move(image.boxes[i]), image.scores[i]});
        out.push_back(std::move(detections));
    }
    return out;
}

Expected<TextDetectionAdapter> TextDetectionAdapterBuilder::build(
    const std::filesystem::path& model_path) const {
    auto parts = config.into_validated_parts();
    if (!parts)
        return OCRError::from(parts.error());
    auto [task, session] = std::move(parts).value();
    std::string lower = text_type.value_or("");
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    const bool exactly_seal = text_type && *text_type == "seal";
    DBModelSettings s;
    s.limit_side_len = task.limit_side_len.value_or(exactly_seal ? 736 : 960);
    s.limit_type = task.limit_type.value_or(exactly_seal ? LimitType::Min : LimitType::Max);
    s.max_side_limit = task.max_side_limit.value_or(4000);
    s.max_candidates = task.max_candidates;
    s.score_threshold = task.score_threshold;
    s.box_threshold = task.box_threshold;
    s.unclip_ratio = task.unclip_ratio;
    s.polygon = lower == "seal";
    s.session = session;
    return TextDetectionAdapter(TRY(DBModelBuilder::build(s, model_path)), task);
}

Expected<TextRecognitionAdapter::Output> TextRecognitionAdapter::execute(
    const std::vector<RgbImage>& images, const std::optional<TextRecognitionConfig>& config) const {
    const TextRecognitionConfig& c = config ? *config : config_;
    auto decoded = model_.forward(images, return_word_box_);
    if (!decoded)
        return OCRError::adapter_execution_error(
            "TextRecognitionAdapter",
            qb::fill("forward (batch_size={}, return_word_box={})", std::to_string(images.size()),
                     return_word_box_ ? "true" : "false"),
            decoded.error());
    Output out = std::move(decoded).value();
    for (std::size_t i = 0; i < out.texts.size(); ++i) {
        if (out.scores[i] >= c.score_threshold)
            continue;
        out.texts[i].clear();
        if (i < out.char_positions.size())
            out.char_positions[i].clear();
        if (i < out.char_positions_normalized.size())
            out.char_positions_normalized[i].clear();
    }
    return out;
}

Expected<TextRecognitionAdapter> TextRecognitionAdapterBuilder::build(
    const std::filesystem::path& model_path) const {
    auto parts = config.into_validated_parts();
    if (!parts)
        return OCRError::from(parts.error());
    auto [task, session] = std::move(parts).value();
    CRNNModelBuilder b;
    b.rec_image_shape = rec_image_shape;
    b.session = session;
    b.character_dict = characters;
    return TextRecognitionAdapter(TRY(b.build(model_path)), task, return_word_box);
}

}  // namespace qb::velkocr
