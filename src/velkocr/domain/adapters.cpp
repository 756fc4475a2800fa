/*
 * Runs the detection, recognition, orientation and rectification models and turns their results
 * into one entry per image. Each build validates its settings first, then creates the model and
 * wraps it in the adapter, so a bad setting ends the build before model creation is tried. Each
 * execute hands the whole batch to the model's forward, reports a failure under the adapter's name
 * with the values in use, and otherwise regroups, filters or passes on the result. The two
 * orientation adapters share one template body and take their differences from OrientationKind.
 */
#include "velkocr/domain/adapters.h"

#include "common/text.h"

namespace qb::velkocr {
namespace {

// The task settings and session options, or the validation failure as an engine error.
template <class Config>
Expected<std::pair<Config, std::optional<OrtSessionConfig>>> validated(
    const AdapterBuilderConfig<Config>& config) {
    auto parts = config.into_validated_parts();
    if (!parts)
        return OCRError::from(parts.error());
    return std::move(parts).value();
}

}  // namespace

Expected<TextDetectionAdapter::Output> TextDetectionAdapter::execute(
    std::span<const RgbImage> images, const std::optional<TextDetectionConfig>& config) const {
    // A per-call config replaces the stored one as a whole; fields are not merged. Just the three
    // thresholds are read here, so side limits and max_candidates in an override have no effect:
    // those were fixed when the model was built.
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
    // An image without boxes still gets an empty list, so positions in the output match those in
    // the model's result. Boxes are moved out, while scores is read by the same index and must be
    // at least as long as boxes.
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
    auto [task, session] = TRY(validated(config));
    std::string lower = text_type.value_or("");
    // The cast matters: std::tolower has undefined behaviour for a negative char, which a
    // non-ASCII byte gives where char is signed.
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    // The side-limit defaults need the exact spelling, while polygon below ignores case: "seal"
    // gives 736, Min and polygon true; "Seal" gives 960, Max and polygon true. Each default yields
    // on its own to a value set in the task config.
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
    // Results below the threshold are emptied, not erased, so index i keeps its place and its
    // score. With a threshold of 0.5, a score of 0.5 keeps its text and 0.49 loses it; a NaN score
    // fails the comparison and loses it too.
    for (std::size_t i = 0; i < out.texts.size(); ++i) {
        if (out.scores[i] >= c.score_threshold)
            continue;
        out.texts[i].clear();
        // The position lists may be shorter than texts, so each is checked before indexing.
        if (i < out.char_positions.size())
            out.char_positions[i].clear();
        if (i < out.char_positions_normalized.size())
            out.char_positions_normalized[i].clear();
    }
    return out;
}

Expected<TextRecognitionAdapter> TextRecognitionAdapterBuilder::build(
    const std::filesystem::path& model_path) const {
    auto [task, session] = TRY(validated(config));
    CRNNModelBuilder b;
    b.rec_image_shape = rec_image_shape;
    b.session = session;
    b.character_dict = characters;
    b.crop_workers = crop_workers;
    return TextRecognitionAdapter(TRY(b.build(model_path)), task, return_word_box);
}

namespace {

// Declared without a body, so a config type that lacks a specialisation fails to compile.
template <class Config>
struct OrientationKind;

template <>
struct OrientationKind<DocumentOrientationConfig> {
    static constexpr const char* name = "document_orientation";
    static constexpr const char* description =
        "Classifies document image orientation (0°, 90°, 180°, 270°)";
    static constexpr const char* type_name = "DocumentOrientationAdapter";
    static constexpr const char* context = "failed to classify document orientation (topk={})";
    static constexpr TaskType task = TaskType::DocumentOrientation;
    // Degrees per class: id 3 gives 3 * 90 = 270. The entries of labels() must stay in id order to
    // agree with this.
    static constexpr unsigned step = 90;
    static std::vector<std::string> labels() { return {"0", "90", "180", "270"}; }
    static constexpr std::uint32_t height = 224, width = 224;
};

template <>
struct OrientationKind<TextLineOrientationConfig> {
    static constexpr const char* name = "text_line_orientation";
    static constexpr const char* description = "Classifies text line orientation (0° or 180°)";
    static constexpr const char* type_name = "TextLineOrientationAdapter";
    static constexpr const char* context = "failed to classify text line orientation (topk={})";
    static constexpr TaskType task = TaskType::TextLineOrientation;
    static constexpr unsigned step = 180;
    static std::vector<std::string> labels() { return {"0", "180"}; }
    static constexpr std::uint32_t height = 80, width = 160;
};

}  // namespace

template <class Config>
Expected<typename OrientationAdapter<Config>::Output> OrientationAdapter<Config>::execute(
    const std::vector<RgbImage>& images, const std::optional<Config>& config) const {
    using Kind = OrientationKind<Config>;
    const Config& c = config ? *config : config_;
    auto classified = model_.forward(images, labels_, c.topk);
    if (!classified)
        return OCRError::adapter_execution_error(
            Kind::type_name, qb::fill(Kind::context, std::to_string(c.topk)), classified.error());
    Output out;
    for (std::size_t i = 0; i < classified->class_ids.size(); ++i) {
        std::vector<Classification> records;
        const auto& ids = classified->class_ids[i];
        for (std::size_t k = 0; k < ids.size(); ++k) {
            // The name list is optional and may be short at either level; the tests run left to
            // right so that no missing entry is indexed. Without a name the angle stands in: id 1
            // becomes "90" for documents and "180" for text lines.
            const bool named = classified->label_names && i < classified->label_names->size() &&
                               k < (*classified->label_names)[i].size();
            records.push_back(
                {ids[k], classified->scores[i][k],
                 named ? (*classified->label_names)[i][k] : std::to_string(ids[k] * Kind::step)});
        }
        out.push_back(std::move(records));
    }
    return out;
}

template <class Config>
OrientationAdapterBuilder<Config>::OrientationAdapterBuilder()
    : input_height(OrientationKind<Config>::height), input_width(OrientationKind<Config>::width) {}

template <class Config>
Expected<OrientationAdapter<Config>> OrientationAdapterBuilder<Config>::build(
    const std::filesystem::path& model_path) const {
    using Kind = OrientationKind<Config>;
    auto [task, session] = TRY(validated(config));
    PPLCNetPreprocessConfig pre;
    pre.crop_height = input_height;
    pre.crop_width = input_width;
    PPLCNetModel model = TRY(PPLCNetModelBuilder::build(session, pre, model_path));
    // A custom adapter_name changes just what info() reports; errors from execute keep
    // Kind::type_name.
    OrientationAdapter<Config> adapter(
        std::move(model), task,
        AdapterInfo::create(adapter_name.value_or(Kind::name), Kind::task, Kind::description));
    // The constructor leaves labels_ empty and execute hands it to the model, so it is filled
    // before the adapter leaves this function.
    adapter.labels_ = Kind::labels();
    return adapter;
}

// The template bodies live in this file, so other files can link only against the types
// instantiated here. A further config type needs an OrientationKind specialisation plus an adapter
// and a builder line, placed after the member definitions.
template class OrientationAdapter<DocumentOrientationConfig>;
template class OrientationAdapter<TextLineOrientationConfig>;
template class OrientationAdapterBuilder<DocumentOrientationConfig>;
template class OrientationAdapterBuilder<TextLineOrientationConfig>;

Expected<UVDocRectifierAdapter::Output> UVDocRectifierAdapter::execute(
    const std::vector<RgbImage>& images) const {
    auto rectified = model_.forward(images);
    if (!rectified)
        return OCRError::adapter_execution_error(
            "UVDocRectifierAdapter",
            qb::fill("model forward (batch_size={})", std::to_string(images.size())),
            rectified.error());
    return std::move(rectified).value();
}

Expected<UVDocRectifierAdapter> UVDocRectifierAdapterBuilder::build(
    const std::filesystem::path& model_path) const {
    auto [task, session] = TRY(validated(config));
    UVDocModel model = TRY(UVDocModelBuilder::build(session, task.rec_image_shape, model_path));
    return UVDocRectifierAdapter(
        std::move(model), AdapterInfo::create(adapter_name.value_or("uvdoc_rectifier"),
                                              TaskType::DocumentRectification,
                                              "Corrects geometric distortions in document images"));
}

}  // namespace qb::velkocr
