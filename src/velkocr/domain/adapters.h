// Each recognition task wrapped around its model: the builder validates the task's settings and
// creates the model; `execute` runs it and names the adapter and settings in any failure.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velkocr/core/errors.h"
#include "velkocr/core/inference/ort_infer.h"
#include "velkocr/domain/geometry.h"
#include "velkocr/domain/image.h"
#include "velkocr/domain/tasks.h"
#include "velkocr/models/classification/pplcnet.h"
#include "velkocr/models/detection/db_model.h"
#include "velkocr/models/recognition/crnn.h"
#include "velkocr/models/rectification/uvdoc.h"

namespace qb::velkocr {

struct AdapterInfo {
    std::string name;
    std::string description;
    TaskType task_type;

    // Takes the type before the description, the reverse of the field order, so the braces below
    // reorder them.
    static AdapterInfo create(std::string name, TaskType type, std::string description) {
        return {std::move(name), std::move(description), type};
    }
};

template <class TaskConfig>
struct AdapterBuilderConfig {
    std::optional<OrtSessionConfig> session;
    TaskConfig task_config{};

    // Checks task_config and returns a ConfigError before anything is copied; session passes
    // through without a check here. Returning copies from a const method leaves the builder usable
    // for another build.
    Result<std::pair<TaskConfig, std::optional<OrtSessionConfig>>, ConfigError>
    into_validated_parts() const {
        TRY(ConfigValidator::validate(task_config));
        return std::pair{task_config, session};
    }
};

struct Detection {
    BoundingBox box;
    float score = 0.0f;
};

class TextDetectionAdapter {
  public:
    using Output = std::vector<std::vector<Detection>>;  // per image
    // The span borrows the images for the call, so a caller can pass part of a vector without
    // copying it. A config given here replaces the stored one for this call alone.
    Expected<Output> execute(std::span<const RgbImage> images,
                             const std::optional<TextDetectionConfig>& config = std::nullopt) const;
    Expected<Output> execute(
        const std::vector<RgbImage>& images,
        const std::optional<TextDetectionConfig>& config = std::nullopt) const {
        // The explicit span picks the other overload; passing images directly would match this one
        // again and recurse without end.
        return execute(std::span<const RgbImage>(images), config);
    }
    const AdapterInfo& info() const { return info_; }
    const TextDetectionConfig& config() const { return config_; }
    const DBModel& model() const { return model_; }

  private:
    friend class TextDetectionAdapterBuilder;
    TextDetectionAdapter(DBModel model, TextDetectionConfig config)
        : model_(std::move(model)), config_(config) {}
    DBModel model_;
    TextDetectionConfig config_;
    AdapterInfo info_ = AdapterInfo::create("text_detection", TaskType::TextDetection,
                                            "Detects text regions in images with bounding boxes");
};

class TextDetectionAdapterBuilder {
  public:
    AdapterBuilderConfig<TextDetectionConfig> config;
    // Compared with "seal" in build; when unset, it behaves like any other text and gets the
    // general defaults.
    std::optional<std::string> text_type;

    Expected<TextDetectionAdapter> build(const std::filesystem::path& model_path) const;
};

class TextRecognitionAdapter {
  public:
    using Output = RecognitionOutput;  // one entry per image
    Expected<Output> execute(
        const std::vector<RgbImage>& images,
        const std::optional<TextRecognitionConfig>& config = std::nullopt) const;
    const AdapterInfo& info() const { return info_; }
    const CRNNModel& model() const { return model_; }

  private:
    friend class TextRecognitionAdapterBuilder;
    TextRecognitionAdapter(CRNNModel model, TextRecognitionConfig config, bool word_box)
        : model_(std::move(model)), config_(config), return_word_box_(word_box) {}
    CRNNModel model_;
    TextRecognitionConfig config_;
    // Fixed at construction: a per-call config can change the score threshold but not this flag.
    bool return_word_box_;
    AdapterInfo info_ = AdapterInfo::create("text_recognition", TaskType::TextRecognition,
                                            "Recognizes text content from image regions");
};

class TextRecognitionAdapterBuilder {
  public:
    AdapterBuilderConfig<TextRecognitionConfig> config;
    std::array<std::size_t, 3> rec_image_shape{3, 48, 320};
    // Unset and empty differ: character_dict({}) still stores a list, and the model builder then
    // receives that empty list instead of nullopt.
    std::optional<std::vector<std::string>> characters;
    bool return_word_box = false;
    std::size_t crop_workers = 0;  // as in CRNNModelBuilder

    // Replaces any earlier list and returns the builder itself for chaining; pass the lines with
    // std::move to avoid a copy.
    TextRecognitionAdapterBuilder& character_dict(std::vector<std::string> lines) {
        characters = std::move(lines);
        return *this;
    }
    Expected<TextRecognitionAdapter> build(const std::filesystem::path& model_path) const;
};

// One ranked guess: class_index is the model's own id, and label is the name returned with it or,
// failing that, the angle in degrees as text.
struct Classification {
    std::size_t class_index = 0;
    float score = 0.0f;
    std::string label;
};

// Page orientation (0, 90, 180, 270) and text-line orientation (0, 180): one classifier, its
// labels and the step in degrees between classes.
template <class Config>
class OrientationAdapter {
  public:
    using Output = std::vector<std::vector<Classification>>;  // per classified image, best first
    Expected<Output> execute(const std::vector<RgbImage>& images,
                             const std::optional<Config>& config = std::nullopt) const;
    const AdapterInfo& info() const { return info_; }
    const std::vector<std::string>& labels() const { return labels_; }
    const PPLCNetModel& model() const { return model_; }

  private:
    // Befriends every specialisation of the builder, which needs both the private constructor and
    // direct access to labels_.
    template <class>
    friend class OrientationAdapterBuilder;
    OrientationAdapter(PPLCNetModel model, Config config, AdapterInfo info)
        : model_(std::move(model)), config_(config), info_(std::move(info)) {}
    PPLCNetModel model_;
    Config config_;
    AdapterInfo info_;
    // In class-id order: index 1 is "90" for pages and "180" for text lines. Filled by the builder
    // after construction.
    std::vector<std::string> labels_;
};

using DocumentOrientationAdapter = OrientationAdapter<DocumentOrientationConfig>;
using TextLineOrientationAdapter = OrientationAdapter<TextLineOrientationConfig>;

template <class Config>
class OrientationAdapterBuilder {
  public:
    AdapterBuilderConfig<Config> config;
    std::optional<std::string> adapter_name;
    // Both sizes start from the config type's defaults, 224 by 224 for pages and 80 high by 160
    // wide for text lines, and become the crop size when build runs, so change them before it.
    std::uint32_t input_height;
    std::uint32_t input_width;

    // Defined in adapters.cpp because the default sizes come from a template that is private to
    // that file.
    OrientationAdapterBuilder();
    Expected<OrientationAdapter<Config>> build(const std::filesystem::path& model_path) const;
};

using DocumentOrientationAdapterBuilder = OrientationAdapterBuilder<DocumentOrientationConfig>;
using TextLineOrientationAdapterBuilder = OrientationAdapterBuilder<TextLineOrientationConfig>;

// Holds no task config: the input shape is used up while building, so execute has no settings to
// override.
class UVDocRectifierAdapter {
  public:
    using Output = std::vector<RgbImage>;
    Expected<Output> execute(const std::vector<RgbImage>& images) const;
    const AdapterInfo& info() const { return info_; }
    const UVDocModel& model() const { return model_; }

  private:
    friend class UVDocRectifierAdapterBuilder;
    UVDocRectifierAdapter(UVDocModel model, AdapterInfo info)
        : model_(std::move(model)), info_(std::move(info)) {}
    UVDocModel model_;
    AdapterInfo info_;
};

class UVDocRectifierAdapterBuilder {
  public:
    AdapterBuilderConfig<DocumentRectificationConfig> config;
    // Changes the name in info(), which falls back to "uvdoc_rectifier"; failures still say
    // UVDocRectifierAdapter.
    std::optional<std::string> adapter_name;

    Expected<UVDocRectifierAdapter> build(const std::filesystem::path& model_path) const;
};

}  // namespace qb::velkocr
