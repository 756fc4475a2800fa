/*
 * Pins the exact text that errors produce, both the reader-facing display and the debug form, and
 * walks the links from a wrapped error to its cause. Most checks are tables pairing a built error
 * with its literal text, so a change in wording, punctuation or clause order fails here. Each
 * display string speaks for its own level, and deeper causes are reached by following source()
 * until it returns null. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "velkocr/core/errors.h"

namespace qb::velkocr {
namespace {

// Image load, tensor and io errors show a fixed label and leave the cause out, while a session
// error shows the runtime's message as its own. In the model inference case the builder's context
// is left out of the display, and with no batch index given the text says batch[0]. A null
// suggestion to model_load_error drops the whole "; suggested fix: " clause, as the two
// /m/det.onnx cases show.
TEST(OcrErrors, every_variant_displays_its_text) {
    const struct {
        OCRError error;
        const char* display;
    } cases[] = {
        {OCRError::image_load(decoder_error("bad PNG signature")), "image load"},
        {OCRError::processing(ProcessingStage::Resize, "too small", nullptr),
         "resize failed: too small"},
        {OCRError::processing(ProcessingStage::Generic, "odd", nullptr), "processing failed: odd"},
        {OCRError::inference("CRNN", "failed to convert output to 3D array", nullptr),
         "inference failed in model 'CRNN': failed to convert output to 3D array"},
        {ModelInferenceErrorBuilder("unknown_model", "forward_pass")
             .input_shape({1, 3, 48, 320})
             .context("not shown")
             .build(ort_error("Invalid input name: x")),
         "model 'unknown_model' inference failed: forward_pass on batch[0] with input shape [1, 3, "
         "48, 320]"},
        {OCRError::invalid_input("No inputs provided for inference"),
         "invalid input: No inputs provided for inference"},
        {OCRError::config_error("Scale must be greater than 0"),
         "configuration: Scale must be greater than 0"},
        {OCRError::buffer_too_small(12, 8),
         "buffer too small: expected at least 12 bytes, got 8 bytes"},
        {OCRError::session(ort_error("Load model failed")), "Load model failed"},
        {OCRError::tensor_operation("reshape", {2, 3}, {3, 2}, "det", nullptr),
         "tensor operation 'reshape' failed: expected shape [2, 3], got [3, 2] in det"},
        {OCRError::tensor(shape_error("incompatible shape")), "tensor operation"},
        {OCRError::io(std::make_error_code(std::errc::no_such_file_or_directory)), "io"},
        {OCRError::model_load_error("/m/det.onnx", "failed to create ONNX session",
                                    "verify model path", nullptr),
         "model load failed for '/m/det.onnx': failed to create ONNX session; suggested fix: "
         "verify model path"},
        {OCRError::model_load_error("/m/det.onnx", "failed to create ONNX session", nullptr,
                                    nullptr),
         "model load failed for '/m/det.onnx': failed to create ONNX session"},
        {OCRError::image_processing_error("Empty bounding box"),
         "image processing failed: Empty bounding box"},
        {OCRError::validation_error("OCR Pipeline", "images", "non-empty slice", "empty slice"),
         "invalid input: Validation failed in OCR Pipeline: field 'images' expected non-empty "
         "slice, but got 'empty slice'"},
        {OCRError::from(ConfigError::invalid_config("topk must be at least 1")),
         "configuration: invalid configuration: topk must be at least 1"},
    };
    // The debug form is streamed on failure because several displays, such as "io", don't tell
    // which fields the error held.
    for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.display) << c.error.debug();
}

// The table is indexed by the enumerator's value, so its order must match the enum. Generic has to
// stay last: a stage added after it would not be visited, and one added before it needs its own
// entry here or the loop reads past the array.
TEST(OcrErrors, stages_read_as_listed) {
    const char* texts[] = {"tensor operation",   "normalization",     "resize",
                           "image processing",   "batch processing",  "post-processing",
                           "pipeline execution", "adapter execution", "processing"};
    // EXPECT_STREQ compares characters; EXPECT_EQ on two C strings would compare their addresses.
    for (int i = 0; i <= static_cast<int>(ProcessingStage::Generic); ++i)
        EXPECT_STREQ(stage_text(static_cast<ProcessingStage>(i)), texts[i]);
}

// The last argument of invalid_field_value is appended as it stands, so a hint brings its own
// leading space and brackets, and an empty one adds nothing after "got 0".
TEST(OcrErrors, config_errors_display_their_texts) {
    const struct {
        ConfigError error;
        const char* display;
    } cases[] = {
        {ConfigError::invalid_batch_size(), "batch size must be greater than 0"},
        {ConfigError::batch_size_exceeds_limit(64, 32),
         "batch size 64 exceeds maximum allowed 32; consider reducing batch size or increasing "
         "memory limits"},
        {ConfigError::model_path_not_found("/m/a.onnx"),
         "model path does not exist: /m/a.onnx; ensure the model file has been downloaded"},
        {ConfigError::model_path_not_file("/m"),
         "model path '/m' is not a file; expected a .onnx model file"},
        {ConfigError::invalid_field_value("topk", "at least 1", "0", ""),
         "invalid value for field 'topk': expected at least 1, got 0"},
        {ConfigError::invalid_field_value("topk", "at least 1", "0", " (hint)"),
         "invalid value for field 'topk': expected at least 1, got 0 (hint)"},
        {ConfigError::missing_field("model_path", ""),
         "missing required configuration field 'model_path'"},
        {ConfigError::invalid_config("x"), "invalid configuration: x"},
        {ConfigError::validation_failed("x"), "validation failed: x"},
        {ConfigError::resource_limit_exceeded("x"), "resource limit exceeded: x"},
        {ConfigError::dependency_error("x"), "dependency error: x"},
        {ConfigError::type_mismatch("x"), "type mismatch: x"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.display) << c.error.debug();
}

TEST(OcrErrors, source_chain_reaches_the_runtime_error_through_the_model) {
    OCRError run = ModelInferenceErrorBuilder("unknown_model", "forward_pass")
                       .input_shape({1, 3, 32, 32})
                       .build(ort_error("Invalid input name: x"));
    // The inner error keeps its own name because its display is compared with the first link of
    // the chain below.
    OCRError adapter = OCRError::adapter_execution_error(
        "TextDetectionAdapter", "failed to detect text (score_threshold=0.3)", run);
    EXPECT_EQ(adapter.display(),
              "adapter execution failed: TextDetectionAdapter: failed to detect text "
              "(score_threshold=0.3)");

    std::vector<std::string> chain;
    // The walk starts at the adapter's source, so the adapter itself is not in the list: the model
    // error comes first, then the runtime error, whose null source ends the loop.
    for (ErrorSource s = adapter.source(); s; s = s->source()) chain.push_back(s->display());
    // A fatal assertion, since the next two checks index the vector and a shorter chain would be
    // read out of range.
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], run.display());
    EXPECT_EQ(chain[1], "Invalid input name: x");

    // Wrapping never copies the inner text into the outer one.
    EXPECT_EQ(adapter.display().find("Invalid input name"), std::string::npos);
    // An image-processing error carries the fixed opaque source.
    EXPECT_EQ(OCRError::image_processing_error("x").source()->display(), "Image processing failed");
    // A session error shows the runtime's message itself, so the chain ends there.
    EXPECT_EQ(OCRError::session(ort_error("boom")).source(), nullptr);
}

TEST(OcrErrors, debug_form_names_variant_and_fields) {
    EXPECT_EQ(OCRError::buffer_too_small(12, 8).debug(),
              "BufferTooSmall { expected: 12, actual: 8 }");
    // Quotes inside a message are escaped: a "b" prints with a backslash before each inner quote,
    // which the raw literal spells out directly.
    EXPECT_EQ(OCRError::invalid_input("a \"b\"").debug(), R"(InvalidInput { message: "a \"b\"" })");
    // The kind appears as its unquoted stage text rather than an enumerator name, and a source
    // that is present is wrapped in Some(...).
    EXPECT_EQ(
        OCRError::image_processing_error("m").debug(),
        R"(Processing { kind: image processing, context: "m", source: Some(OpaqueError("Image processing failed")) })");
}

// Digits are the fewest that identify the float, so 0.3f gives "0.3" and not the longer expansion
// of its stored value. Whole numbers get no ".0", and very small or large values are written out
// without an exponent: 1e10f becomes a 1 and ten zeros.
TEST(OcrErrors, floats_print_in_shortest_plain_form) {
    const struct {
        float v;
        const char* text;
    } cases[] = {{0.0f, "0"},     {0.3f, "0.3"},        {2.0f, "2"},           {0.229f, "0.229"},
                 {-1.5f, "-1.5"}, {1e-7f, "0.0000001"}, {1e10f, "10000000000"}};
    for (const auto& c : cases) EXPECT_EQ(float_text(c.v), c.text);
}

}  // namespace
}  // namespace qb::velkocr
