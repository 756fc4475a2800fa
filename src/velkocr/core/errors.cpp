/*
 * Builds the engine's error values and renders them as text in two forms: a one-line message and a
 * structured dump. Static factories set a kind and just the fields that kind uses. The two
 * renderers later switch on the kind, so a factory and its cases in both switches must agree on
 * which fields are filled and in what order. Lower-level failures are first wrapped as shared
 * cause nodes, which an OCRError then holds as its source and its dump prints recursively. A
 * ConfigError holds no source and joins such a chain only after being flattened to text.
 */
#include "velkocr/core/errors.h"

#include <charconv>
#include <cmath>

#include "common/text.h"

namespace qb::velkocr {
namespace {

// Wraps the text in double quotes and puts a backslash before each quote or backslash inside it,
// so the end of a field stays unambiguous in a dump: a"b becomes "a\"b". Other characters, line
// breaks included, pass through unchanged.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Calls debug() on the cause, which may itself hold a source, so a nested chain unfolds into one
// string such as Some(OrtError("bad node")). A null source is valid and prints None.
std::string source_debug(const ErrorSource& s) {
    return s ? "Some(" + s->debug() + ")" : "None";
}

}  // namespace

std::string OpaqueError::debug() const {
    return "OpaqueError(" + quoted(message_) + ")";
}

// The type name is printed bare and only the message is escaped, so the name should be a plain
// identifier, as the four wrappers below pass.
std::string ForeignError::debug() const {
    return type_name_ + "(" + quoted(message_) + ")";
}

ErrorSource ort_error(std::string message) {
    return std::make_shared<ForeignError>("OrtError", std::move(message));
}
ErrorSource decoder_error(std::string message) {
    return std::make_shared<ForeignError>("ImageError", std::move(message));
}
ErrorSource shape_error(std::string message) {
    return std::make_shared<ForeignError>("ShapeError", std::move(message));
}
// Keeps only the text of the code. The numeric value and category are gone afterwards, so a caller
// that must branch on the code has to do so before wrapping it.
ErrorSource io_error(std::error_code code) {
    return std::make_shared<ForeignError>("IoError", code.message());
}

// The words are lower case because display() puts them at the start of a phrase: Resize with
// context "width is 0" reads "resize failed: width is 0". Each result is a string literal, so the
// pointer stays valid and must not be freed.
const char* stage_text(ProcessingStage stage) {
    switch (stage) {
        case ProcessingStage::TensorOperation:
            return "tensor operation";
        case ProcessingStage::Normalization:
            return "normalization";
        case ProcessingStage::Resize:
            return "resize";
        case ProcessingStage::ImageProcessing:
            return "image processing";
        case ProcessingStage::BatchProcessing:
            return "batch processing";
        case ProcessingStage::PostProcessing:
            return "post-processing";
        case ProcessingStage::PipelineExecution:
            return "pipeline execution";
        case ProcessingStage::AdapterExecution:
            return "adapter execution";
        // Leaves the switch for the final return, which also gives a value outside the enumeration
        // a usable text.
        case ProcessingStage::Generic:
            break;
    }
    return "processing";
}

// ConfigError

ConfigError ConfigError::invalid_batch_size() {
    return ConfigError(Kind::InvalidBatchSize);
}
// The one kind that carries numbers: they go to size_ and max_, and texts_ stays empty, so neither
// renderer may index texts_ for it.
ConfigError ConfigError::batch_size_exceeds_limit(std::size_t size, std::size_t max) {
    ConfigError e(Kind::BatchSizeExceedsLimit);
    e.size_ = size;
    e.max_ = max;
    return e;
}
ConfigError ConfigError::model_path_not_found(std::string path) {
    ConfigError e(Kind::ModelPathNotFound);
    e.texts_ = {std::move(path)};
    return e;
}
ConfigError ConfigError::model_path_not_file(std::string path) {
    ConfigError e(Kind::ModelPathNotFile);
    e.texts_ = {std::move(path)};
    return e;
}
// The order of this list is a contract: display() reads the entries by index 0 to 3, and debug()
// pairs them with its own key list in the same order. Swapping two entries here would mislabel
// both outputs without any compile error.
ConfigError ConfigError::invalid_field_value(std::string field, std::string expected,
                                             std::string actual, std::string hint) {
    ConfigError e(Kind::InvalidFieldValue);
    e.texts_ = {std::move(field), std::move(expected), std::move(actual), std::move(hint)};
    return e;
}
ConfigError ConfigError::missing_field(std::string field, std::string hint) {
    ConfigError e(Kind::MissingField);
    e.texts_ = {std::move(field), std::move(hint)};
    return e;
}
// Defines one factory for each kind whose only field is a message, stored as texts_[0]. A kind
// added this way still needs its own declaration, enumerator, display case and entry in the name
// table, while debug() picks it up through its default branch.
#define QB_MESSAGE_KIND(fn, K)                   \
    ConfigError ConfigError::fn(std::string m) { \
        ConfigError e(Kind::K);                  \
        e.texts_ = {std::move(m)};               \
        return e;                                \
    }
QB_MESSAGE_KIND(invalid_config, InvalidConfig)
QB_MESSAGE_KIND(validation_failed, ValidationFailed)
QB_MESSAGE_KIND(resource_limit_exceeded, ResourceLimitExceeded)
QB_MESSAGE_KIND(dependency_error, DependencyError)
QB_MESSAGE_KIND(type_mismatch, TypeMismatch)
#undef QB_MESSAGE_KIND

std::string ConfigError::display() const {
    // Uses at() so that a factory which stored too few texts raises std::out_of_range instead of
    // reading past the vector. The returned view points into texts_ and is used only while this
    // call runs.
    auto t = [&](std::size_t i) -> std::string_view { return texts_.at(i); };
    switch (kind_) {
        case Kind::InvalidBatchSize:
            return "batch size must be greater than 0";
        case Kind::BatchSizeExceedsLimit:
            return qb::fill(
                "batch size {} exceeds maximum allowed {}; consider reducing batch size or "
                "increasing memory limits",
                std::to_string(size_), std::to_string(max_));
        case Kind::ModelPathNotFound:
            return qb::fill(
                "model path does not exist: {}; ensure the model file has been downloaded", t(0));
        case Kind::ModelPathNotFile:
            return qb::fill("model path '{}' is not a file; expected a .onnx model file", t(0));
        // The hint follows the actual value with nothing in between, so it must bring its own
        // separator. With the hint "; use 1 to 8" and the actual value 9 the line ends in "got 9;
        // use 1 to 8", and an empty hint leaves no trace.
        case Kind::InvalidFieldValue:
            return qb::fill("invalid value for field '{}': expected {}, got {}{}", t(0), t(1), t(2),
                            t(3));
        case Kind::MissingField:
            // The hint follows the closing quote directly here too, so the same rule about a
            // leading separator holds.
            return qb::fill("missing required configuration field '{}'{}", t(0), t(1));
        case Kind::InvalidConfig:
            return qb::fill("invalid configuration: {}", t(0));
        case Kind::ValidationFailed:
            return qb::fill("validation failed: {}", t(0));
        case Kind::ResourceLimitExceeded:
            return qb::fill("resource limit exceeded: {}", t(0));
        case Kind::DependencyError:
            return qb::fill("dependency error: {}", t(0));
        case Kind::TypeMismatch:
            break;
    }
    return qb::fill("type mismatch: {}", t(0));
}

std::string ConfigError::debug() const {
    // Indexed by the numeric value of the kind, so the entries must stay in the order of the Kind
    // enumerators. A kind added without a name here would shift the names after it or read past
    // the end.
    static const char* const names[] = {
        "InvalidBatchSize",      "BatchSizeExceedsLimit", "ModelPathNotFound", "ModelPathNotFile",
        "InvalidFieldValue",     "MissingField",          "InvalidConfig",     "ValidationFailed",
        "ResourceLimitExceeded", "DependencyError",       "TypeMismatch"};
    std::string name = names[static_cast<int>(kind_)];
    // Pairs the keys with texts_ by position and joins them with commas: the key "path" and the
    // text m.onnx give ModelPathNotFound { path: "m.onnx" }. Asking for more keys than there are
    // texts throws from at(), while surplus texts are left out.
    auto fields = [&](std::initializer_list<const char*> keys) {
        std::string out = name + " { ";
        std::size_t i = 0;
        for (const char* k : keys) {
            if (i)
                out += ", ";
            out += std::string(k) + ": " + quoted(texts_.at(i++));
        }
        return out + " }";
    };
    switch (kind_) {
        case Kind::InvalidBatchSize:
            return name;
        case Kind::BatchSizeExceedsLimit:
            return qb::fill("{} { size: {}, max: {} }", name, std::to_string(size_),
                            std::to_string(max_));
        case Kind::ModelPathNotFound:
        case Kind::ModelPathNotFile:
            return fields({"path"});
        case Kind::InvalidFieldValue:
            return fields({"field", "expected", "actual", "hint"});
        case Kind::MissingField:
            return fields({"field", "hint"});
        // Covers the kinds that hold a single message. A new kind with other fields needs its own
        // case above, or its first text would be printed as the message.
        default:
            return fields({"message"});
    }
}

// OCRError

OCRError OCRError::image_load(ErrorSource decoder_error) {
    OCRError e(Kind::ImageLoad);
    e.source_ = std::move(decoder_error);
    return e;
}
// The stage is stored apart from the context, so callers can read it through stage() and need not
// repeat it in the context, as display() already puts it in front.
OCRError OCRError::processing(ProcessingStage kind, std::string context, ErrorSource source) {
    OCRError e(Kind::Processing);
    e.stage_ = kind;
    e.context_ = std::move(context);
    e.source_ = std::move(source);
    return e;
}
OCRError OCRError::inference(std::string model_name, std::string context, ErrorSource source) {
    OCRError e(Kind::Inference);
    e.model_name_ = std::move(model_name);
    e.context_ = std::move(context);
    e.source_ = std::move(source);
    return e;
}
// The context and source do not appear in display(), which names the model, operation, batch index
// and shape. They come out through debug(), and the source also through source().
OCRError OCRError::model_inference(std::string model_name, std::string operation,
                                   std::size_t batch_index, Shape input_shape, std::string context,
                                   ErrorSource source) {
    OCRError e(Kind::ModelInference);
    e.model_name_ = std::move(model_name);
    e.operation_ = std::move(operation);
    e.batch_index_ = batch_index;
    e.input_shape_ = std::move(input_shape);
    e.context_ = std::move(context);
    e.source_ = std::move(source);
    return e;
}
OCRError OCRError::invalid_input(std::string message) {
    OCRError e(Kind::InvalidInput);
    e.message_ = std::move(message);
    return e;
}
OCRError OCRError::config_error(std::string message) {
    OCRError e(Kind::ConfigError);
    e.message_ = std::move(message);
    return e;
}
OCRError OCRError::buffer_too_small(std::size_t expected, std::size_t actual) {
    OCRError e(Kind::BufferTooSmall);
    e.expected_ = expected;
    e.actual_ = actual;
    return e;
}
OCRError OCRError::session(ErrorSource ort_error) {
    OCRError e(Kind::Session);
    e.source_ = std::move(ort_error);
    return e;
}
OCRError OCRError::tensor_operation(std::string operation, Shape expected_shape, Shape actual_shape,
                                    std::string context, ErrorSource source) {
    OCRError e(Kind::TensorOperation);
    e.operation_ = std::move(operation);
    e.expected_shape_ = std::move(expected_shape);
    e.actual_shape_ = std::move(actual_shape);
    e.context_ = std::move(context);
    e.source_ = std::move(source);
    return e;
}
OCRError OCRError::tensor(ErrorSource shape_error) {
    OCRError e(Kind::Tensor);
    e.source_ = std::move(shape_error);
    return e;
}
// Takes the code itself rather than a ready source, so the cause is wrapped by io_error here and
// is never null, unlike in the factories that accept a source.
OCRError OCRError::io(std::error_code code) {
    OCRError e(Kind::Io);
    e.source_ = io_error(code);
    return e;
}
OCRError OCRError::model_load(std::string model_path, std::string reason, std::string suggestion,
                              ErrorSource source) {
    OCRError e(Kind::ModelLoad);
    e.model_path_ = std::move(model_path);
    e.reason_ = std::move(reason);
    e.suggestion_ = std::move(suggestion);
    e.source_ = std::move(source);
    return e;
}

// Nests one engine error inside another. The source is copied into a shared node, so the caller's
// object may go away afterwards. An adapter "rec" with context "run" reads "adapter execution
// failed: rec: run", and the inner error is reached through source().
OCRError OCRError::adapter_execution_error(std::string_view adapter, std::string_view context,
                                           const OCRError& source) {
    return processing(ProcessingStage::AdapterExecution, qb::fill("{}: {}", adapter, context),
                      as_source(source));
}
OCRError OCRError::image_processing(std::string context, OpaqueError source) {
    return processing(ProcessingStage::ImageProcessing, std::move(context),
                      std::make_shared<OpaqueError>(std::move(source)));
}
// For failures without a lower-level error: the message becomes the context, and a fixed
// placeholder fills the source so that the chain still has a link. The message "empty crop" reads
// "image processing failed: empty crop".
OCRError OCRError::image_processing_error(std::string message) {
    return image_processing(std::move(message), OpaqueError("Image processing failed"));
}
// A null suggestion means there is none and leaves the field empty. Otherwise the separator is
// stored as part of the text, because display() appends the field right after the reason. A
// suggestion that is not null but empty would still print the lead-in.
OCRError OCRError::model_load_error(std::string model_path, std::string reason,
                                    const char* suggestion, ErrorSource ort_error) {
    std::string fix = suggestion ? qb::fill("; suggested fix: {}", suggestion) : std::string();
    return model_load(std::move(model_path), std::move(reason), std::move(fix),
                      std::move(ort_error));
}
OCRError OCRError::tensor_operation_error(std::string operation, Shape expected_shape,
                                          Shape actual_shape, std::string context,
                                          ErrorSource shape_error) {
    return tensor_operation(std::move(operation), std::move(expected_shape),
                            std::move(actual_shape), std::move(context), std::move(shape_error));
}
// Yields an InvalidInput with the parts merged into one message. The component and field names
// cannot be read back separately, and display() adds "invalid input: " in front.
OCRError OCRError::validation_error(std::string_view component, std::string_view field,
                                    std::string_view expected, std::string_view actual) {
    return invalid_input(qb::fill("Validation failed in {}: field '{}' expected {}, but got '{}'",
                                  component, field, expected, actual));
}

std::string OCRError::display() const {
    switch (kind_) {
        case Kind::ImageLoad:
            // Names only the operation, as Tensor and Io do below. The actual cause is left to
            // source(), so a log that prints just this line loses it.
            return "image load";
        case Kind::Processing:
            return qb::fill("{} failed: {}", stage_text(stage_), context_);
        case Kind::Inference:
            return qb::fill("inference failed in model '{}': {}", model_name_, context_);
        case Kind::ModelInference:
            return qb::fill("model '{}' inference failed: {} on batch[{}] with input shape {}",
                            model_name_, operation_, std::to_string(batch_index_),
                            shape_text(input_shape_));
        case Kind::InvalidInput:
            return qb::fill("invalid input: {}", message_);
        case Kind::ConfigError:
            return qb::fill("configuration: {}", message_);
        case Kind::BufferTooSmall:
            return qb::fill("buffer too small: expected at least {} bytes, got {} bytes",
                            std::to_string(expected_), std::to_string(actual_));
        case Kind::Session:
            // Shows the wrapped error's own message with no prefix, and an empty string when there
            // is no source. source() skips the same node to match, so the two must be changed
            // together.
            return source_ ? source_->display() : std::string();
        case Kind::TensorOperation:
            return qb::fill("tensor operation '{}' failed: expected shape {}, got {} in {}",
                            operation_, shape_text(expected_shape_), shape_text(actual_shape_),
                            context_);
        case Kind::Tensor:
            return "tensor operation";
        case Kind::Io:
            return "io";
        case Kind::ModelLoad:
            break;
    }
    // The suggestion follows the reason without a separator, which is why model_load_error stores
    // one inside it. A direct caller of model_load has to do the same or pass an empty string.
    return qb::fill("model load failed for '{}': {}{}", model_path_, reason_, suggestion_);
}

// Prints the fields of the active kind, with free text escaped by quoted() and shapes and numbers
// left bare. Unlike display(), it includes the source, and through it the deeper causes, so one
// string holds the whole chain.
std::string OCRError::debug() const {
    switch (kind_) {
        case Kind::ImageLoad:
            return "ImageLoad(" + source_debug(source_) + ")";
        case Kind::Processing:
            return qb::fill("Processing { kind: {}, context: {}, source: {} }", stage_text(stage_),
                            quoted(context_), source_debug(source_));
        case Kind::Inference:
            return qb::fill("Inference { model_name: {}, context: {}, source: {} }",
                            quoted(model_name_), quoted(context_), source_debug(source_));
        case Kind::ModelInference:
            return qb::fill(
                "ModelInference { model_name: {}, operation: {}, batch_index: {}, input_shape: "
                "{}, context: {}, source: {} }",
                quoted(model_name_), quoted(operation_), std::to_string(batch_index_),
                shape_text(input_shape_), quoted(context_), source_debug(source_));
        case Kind::InvalidInput:
            return qb::fill("InvalidInput { message: {} }", quoted(message_));
        case Kind::ConfigError:
            return qb::fill("ConfigError { message: {} }", quoted(message_));
        case Kind::BufferTooSmall:
            return qb::fill("BufferTooSmall { expected: {}, actual: {} }",
                            std::to_string(expected_), std::to_string(actual_));
        case Kind::Session:
            return "Session(" + source_debug(source_) + ")";
        case Kind::TensorOperation:
            return qb::fill(
                "TensorOperation { operation: {}, expected_shape: {}, actual_shape: {}, context: "
                "{}, source: {} }",
                quoted(operation_), shape_text(expected_shape_), shape_text(actual_shape_),
                quoted(context_), source_debug(source_));
        case Kind::Tensor:
            return "Tensor(" + source_debug(source_) + ")";
        case Kind::Io:
            return "Io(" + source_debug(source_) + ")";
        case Kind::ModelLoad:
            break;
    }
    return qb::fill("ModelLoad { model_path: {}, reason: {}, suggestion: {}, source: {} }",
                    quoted(model_path_), quoted(reason_), quoted(suggestion_),
                    source_debug(source_));
}

// Not a number and the infinities are answered first, so the conversion below deals with finite
// values only. A NaN loses its sign, while infinity and negative zero ("-0") keep theirs.
std::string float_text(float v) {
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "inf" : "-inf";
    // Large enough for any finite float in fixed form: the largest takes 39 digits plus a sign,
    // and the smallest ones stay under 50 characters. That is why the error code of the conversion
    // is not examined.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    // to_chars writes no terminating zero, so the string must be cut at the returned end pointer.
    return std::string(buf, r.ptr);
}

}  // namespace qb::velkocr
