// The recognition engine's error values: one OCRError per failure, a one-line English display,
// and the lower-level cause kept as a source chain.
#pragma once

#include <cassert>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"

namespace qb::velkocr {

// One link of a source chain.
class ErrorNode {
  public:
    virtual ~ErrorNode() = default;
    // A single message for this link alone. To show the causes as well, a caller walks source()
    // until it returns null.
    virtual std::string display() const = 0;
    virtual std::string debug() const = 0;
    // Null ends the chain. The message-only nodes keep this default, and OCRError overrides it.
    virtual std::shared_ptr<const ErrorNode> source() const { return nullptr; }
};

using ErrorSource = std::shared_ptr<const ErrorNode>;

// An error that is only a message.
class OpaqueError : public ErrorNode {
  public:
    explicit OpaqueError(std::string message) : message_(std::move(message)) {}
    std::string display() const override { return message_; }
    std::string debug() const override;

  private:
    std::string message_;
};

// A foreign error known only by its message: ONNX Runtime's status, the image decoder's error, an
// array-shape error. `type_name` names it in the debug form.
class ForeignError : public ErrorNode {
  public:
    ForeignError(std::string type_name, std::string message)
        : type_name_(std::move(type_name)), message_(std::move(message)) {}
    std::string display() const override { return message_; }
    std::string debug() const override;

  private:
    std::string type_name_;
    std::string message_;
};

// Each wrapper returns a non-null node whose own source() is null, so it forms the last link of a
// chain. They differ only in the type name shown by debug().
ErrorSource ort_error(std::string message);
ErrorSource decoder_error(std::string message);
ErrorSource shape_error(std::string message);
ErrorSource io_error(std::error_code code);

enum class ProcessingStage {
    TensorOperation,
    Normalization,
    Resize,
    ImageProcessing,
    BatchProcessing,
    PostProcessing,
    PipelineExecution,
    AdapterExecution,
    Generic,
};

const char* stage_text(ProcessingStage stage);

// A configuration fault as a plain value: a kind plus the data that kind needs. It is not an
// ErrorNode, so it cannot serve as a source directly; OCRError::from turns it into one that can be
// wrapped. The constructor is private, which leaves the factories as the way to get a kind with
// matching fields.
class ConfigError {
  public:
    // The order matters: debug() uses the enumerator's value as an index into its table of names.
    enum class Kind {
        InvalidBatchSize,
        BatchSizeExceedsLimit,
        ModelPathNotFound,
        ModelPathNotFile,
        InvalidFieldValue,
        MissingField,
        InvalidConfig,
        ValidationFailed,
        ResourceLimitExceeded,
        DependencyError,
        TypeMismatch,
    };

    static ConfigError invalid_batch_size();
    static ConfigError batch_size_exceeds_limit(std::size_t size, std::size_t max);
    static ConfigError model_path_not_found(std::string path);
    static ConfigError model_path_not_file(std::string path);
    static ConfigError invalid_field_value(std::string field, std::string expected,
                                           std::string actual, std::string hint);
    static ConfigError missing_field(std::string field, std::string hint);
    static ConfigError invalid_config(std::string message);
    static ConfigError validation_failed(std::string message);
    static ConfigError resource_limit_exceeded(std::string message);
    static ConfigError dependency_error(std::string message);
    static ConfigError type_mismatch(std::string message);

    Kind kind() const { return kind_; }
    std::string display() const;
    std::string debug() const;

  private:
    explicit ConfigError(Kind kind) : kind_(kind) {}
    Kind kind_;
    // Filled by batch_size_exceeds_limit and zero for the other kinds.
    std::size_t size_ = 0, max_ = 0;
    std::vector<std::string> texts_;  // the kind's text fields in declaration order
};

// One flat class for all the kinds: each object has every field, and those its kind does not use
// keep their empty or zero defaults. The kind therefore has to be checked before a field means
// anything. Being an ErrorNode itself, an OCRError can be the cause of another one, by way of
// as_source.
class OCRError : public ErrorNode {
  public:
    enum class Kind {
        ImageLoad,
        Processing,
        Inference,
        ModelInference,
        InvalidInput,
        ConfigError,
        BufferTooSmall,
        Session,
        TensorOperation,
        Tensor,
        Io,
        ModelLoad,
    };
    using Shape = std::vector<std::size_t>;

    // One constructor per variant, fields in the variant's order.
    static OCRError image_load(ErrorSource decoder_error);
    // A null source is accepted here and in the other factories that take one: debug() prints None
    // and source() returns null.
    static OCRError processing(ProcessingStage kind, std::string context, ErrorSource source);
    static OCRError inference(std::string model_name, std::string context, ErrorSource source);
    static OCRError model_inference(std::string model_name, std::string operation,
                                    std::size_t batch_index, Shape input_shape, std::string context,
                                    ErrorSource source);
    static OCRError invalid_input(std::string message);
    static OCRError config_error(std::string message);
    static OCRError buffer_too_small(std::size_t expected, std::size_t actual);
    static OCRError session(ErrorSource ort_error);
    static OCRError tensor_operation(std::string operation, Shape expected_shape,
                                     Shape actual_shape, std::string context, ErrorSource source);
    static OCRError tensor(ErrorSource shape_error);
    static OCRError io(std::error_code code);
    static OCRError model_load(std::string model_path, std::string reason, std::string suggestion,
                               ErrorSource source);

    // Convenience constructors of the engine.
    static OCRError adapter_execution_error(std::string_view adapter, std::string_view context,
                                            const OCRError& source);
    static OCRError image_processing(std::string context, OpaqueError source);
    static OCRError image_processing_error(std::string message);
    // A suggestion, when given, is shown as "; suggested fix: ...".
    static OCRError model_load_error(std::string model_path, std::string reason,
                                     const char* suggestion, ErrorSource ort_error);
    static OCRError tensor_operation_error(std::string operation, Shape expected_shape,
                                           Shape actual_shape, std::string context,
                                           ErrorSource shape_error);
    static OCRError validation_error(std::string_view component, std::string_view field,
                                     std::string_view expected, std::string_view actual);
    // Keeps only the message: the ConfigError's kind and separate fields are gone. A batch size of
    // 0 ends up as "configuration: batch size must be greater than 0".
    static OCRError from(const ConfigError& e) { return config_error(e.display()); }

    Kind kind() const { return kind_; }
    // Meaningful for the Processing kind; the other kinds report the default, Generic.
    ProcessingStage stage() const { return stage_; }
    std::string display() const override;
    std::string debug() const override;
    // A session error shows ONNX Runtime's error itself, so its source is that error's own.
    ErrorSource source() const override {
        // Code that prints display() and then walks the sources would otherwise show the same
        // message twice. With a node from ort_error inside, the result is null and the chain ends
        // at once.
        return kind_ == Kind::Session && source_ ? source_->source() : source_;
    }

  private:
    explicit OCRError(Kind kind) : kind_(kind) {}

    Kind kind_;
    ProcessingStage stage_ = ProcessingStage::Generic;
    std::string model_name_, operation_, context_, message_, model_path_, reason_, suggestion_;
    std::size_t batch_index_ = 0, expected_ = 0, actual_ = 0;
    Shape input_shape_, expected_shape_, actual_shape_;
    // Shared and const, so copies of an error point to the same cause and none of them can alter
    // it.
    ErrorSource source_;
};

// Gathers the optional details of a ModelInference error step by step. Setters may come in any
// order, a repeated one overwrites, and those left out give batch 0, an empty context and a shape
// shown as []. Each setter returns a reference to this builder, so a chain started on a temporary
// must finish with build() in the same expression.
class ModelInferenceErrorBuilder {
  public:
    ModelInferenceErrorBuilder(std::string model_name, std::string operation)
        : model_name_(std::move(model_name)), operation_(std::move(operation)) {}
    ModelInferenceErrorBuilder& input_shape(OCRError::Shape shape) {
        input_shape_ = std::move(shape);
        return *this;
    }
    ModelInferenceErrorBuilder& batch_index(std::size_t index) {
        batch_index_ = index;
        return *this;
    }
    ModelInferenceErrorBuilder& context(std::string text) {
        context_ = std::move(text);
        return *this;
    }
    // Copies the collected fields instead of moving them, so one builder can produce several
    // errors. Only the source is handed over.
    OCRError build(ErrorSource ort_error) const {
        return OCRError::model_inference(model_name_, operation_, batch_index_, input_shape_,
                                         context_, std::move(ort_error));
    }

  private:
    std::string model_name_, operation_, context_;
    std::size_t batch_index_ = 0;
    OCRError::Shape input_shape_;
};

// Wraps an OCRError as the source of another.
inline ErrorSource as_source(OCRError e) {
    // Takes the error by value: an lvalue is copied and a temporary is moved, and in both cases
    // the new node owns its data.
    return std::make_shared<const OCRError>(std::move(e));
}

// "[1, 3, 48, 320]"
template <class Int>
std::string shape_text(const std::vector<Int>& shape) {
    std::string out = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // The separator goes before every element but the first, so an empty shape gives "[]" and
        // a single dimension "[8]".
        if (i)
            out += ", ";
        out += std::to_string(shape[i]);
    }
    return out + "]";
}

// The shortest text that reads back as the same float, never in exponent form ("0", "0.3",
// "2"), so settings print as they were written.
std::string float_text(float v);

// The engine's result: a value or one OCRError. Works with TRY.
template <class T>
using Expected = Result<T, OCRError>;

}  // namespace qb::velkocr
