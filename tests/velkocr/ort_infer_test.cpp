/*
 * Runs OrtInfer from opening a model to converting its output, with tiny generated models for edge
 * cases and the real ones for shapes and threading. A call goes from a named array view through
 * the session to a list of named TensorOutput values, each of which is then converted to an array
 * of fixed rank. Session options are checked apart from that, by handing apply_ort_config a copied
 * function table that writes to a shared recorder. That recorder must be set before the call and
 * outlive it.
 */
#include <gtest/gtest.h>

#include "fixtures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "ort/ort_env.h"
#include "support/temp_dir.h"
#include "velkocr/core/inference/ort_infer.h"

namespace qb::velkocr {
namespace {

// Without a name the session feeds "x", even where the model calls its input something else; the
// wrong-name test relies on this.
OrtInfer open(const std::string& path, std::optional<std::string> input = std::nullopt) {
    auto infer = OrtInfer::create(path, std::move(input));
    EXPECT_TRUE(infer.ok()) << (infer.ok() ? "" : infer.error().display());
    return std::move(infer).value();
}

// Counts up from -7.5 in steps of 1, so every element differs, none is zero and both signs occur.
Array4 ramp(std::array<std::size_t, 4> shape) {
    Array4 a(shape);
    for (std::size_t i = 0; i < a.size(); ++i) a.data[i] = float(i) - 7.5f;
    return a;
}

TEST(OrtSessions, runtime_is_the_pinned_version) {
    EXPECT_EQ(ort::version(), "1.29.0");
}

TEST(OrtSessions, missing_and_corrupt_models_fail_as_model_load) {
    test::TempDir dir;
    test::write_text(dir / "corrupt.onnx", "this is not a protobuf model");
    test::write_text(dir / "empty.onnx", "");
    // A missing, a malformed and an empty file give the same outer text; what tells them apart is
    // left to the source.
    for (std::string path : {dir / "missing.onnx", dir / "corrupt.onnx", dir / "empty.onnx"}) {
        auto r = OrtInfer::create(path, std::nullopt);
        ASSERT_FALSE(r.ok()) << path;
        EXPECT_EQ(r.error().kind(), OCRError::Kind::ModelLoad);
        EXPECT_EQ(r.error().display(),
                  "model load failed for '" + path +
                      "': failed to create ONNX session; suggested fix: verify model path and "
                      "compatibility with selected execution providers");
        ASSERT_NE(r.error().source(), nullptr);
        EXPECT_FALSE(r.error().source()->display().empty());
    }
    // Opening through a configuration points the reader to the device settings as well, so the
    // suggested fix differs.
    auto r = OrtInfer::from_config({}, dir / "missing.onnx", std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(
        r.error().display().find("; suggested fix: check device/EP configuration and model file"),
        std::string::npos);
}

TEST(OrtSessions, real_models_open_and_run) {
    struct Case {
        const char* file;
        std::array<std::size_t, 4> input;
        std::vector<std::int64_t> output;
    } cases[] = {
        {"ch_PP-OCRv4_det_infer.onnx", {1, 3, 64, 96}, {1, 1, 64, 96}},
        {"ch_PP-OCRv4_rec_infer.onnx", {1, 3, 48, 320}, {1, 40, 6625}},
        {"ch_ppocr_mobile_v2.0_cls_infer.onnx", {2, 3, 48, 192}, {2, 2}},
    };
    for (const Case& c : cases) {
        // No input name and no model name are passed, so the defaults checked below are what the
        // session falls back on.
        OrtInfer infer = open(real(c.file));
        EXPECT_EQ(infer.model_name(), "unknown_model");
        EXPECT_EQ(infer.input_name(), "x");
        // A constant input is enough, as only types and shapes are compared. Detection keeps the
        // 64 × 96 size, and recognition gives 40 steps for a width of 320, one for every 8
        // columns.
        Array4 input(c.input, 0.25f);
        auto out = infer.infer({{infer.input_name(), input.view()}});
        ASSERT_TRUE(out.ok()) << c.file << ": " << out.error().display();
        ASSERT_EQ(out->size(), 1u);
        EXPECT_EQ(out->at(0).second.type, TensorOutput::Type::F32);
        EXPECT_EQ(out->at(0).second.shape, c.output) << c.file;
    }
}

TEST(OrtSessions, rec_output_converts_to_a_3d_array_of_probabilities) {
    OrtInfer infer = open(real("ch_PP-OCRv4_rec_infer.onnx"));
    Array4 input({1, 3, 48, 320}, 1.0f);  // a white line
    auto out = infer.infer({{"x", input.view()}});
    ASSERT_TRUE(out.ok());
    // The conversion consumes the tensor, hence the move out of the result list.
    auto probs = std::move(out->at(0).second).try_into_array3_f32();
    ASSERT_TRUE(probs.ok());
    float row = 0.0f;
    // Sums the classes of the first step. Probabilities add up to 1, and the tolerance covers
    // rounding over 6625 additions.
    for (std::size_t c = 0; c < 6625; ++c) row += (*probs)(0, 0, c);
    EXPECT_NEAR(row, 1.0f, 1e-3f);
}

TEST(OrtSessions, wrong_input_name_fails_as_model_inference) {
    // The file loads although its input is not called "x"; the mismatch comes up when the session
    // runs.
    OrtInfer infer = open(tiny("wrong_input"));
    Array4 input = ramp({1, 3, 4, 5});
    auto out = infer.infer({{infer.input_name(), input.view()}});
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind(), OCRError::Kind::ModelInference);
    EXPECT_EQ(out.error().display(),
              "model 'unknown_model' inference failed: forward_pass on batch[0] with input shape "
              "[1, 3, 4, 5]");
    ASSERT_NE(out.error().source(), nullptr);
    // The outer text tells the step and shape. The input's name is found in the source and in the
    // debug form.
    EXPECT_NE(out.error().source()->display().find("x"), std::string::npos);
    EXPECT_NE(out.error().debug().find("ONNX Runtime inference failed with inputs: x"),
              std::string::npos);

    // The session stays usable with the right name.
    OrtInfer named = open(tiny("wrong_input"), "input");
    auto ok = named.infer({{"input", input.view()}});
    ASSERT_TRUE(ok.ok());
    // The model returns its input, so equal data shows that the values really passed through.
    EXPECT_EQ(ok->at(0).second.f32, input.data);
}

TEST(OrtSessions, weights_kept_beside_a_fused_model_are_found_in_its_folder) {
    Array4 input({1, 1, 1, 256});
    // Repeats -5 to 10, which covers both bends of the curve and both flat and straight parts.
    for (std::size_t i = 0; i < input.size(); ++i) input.data[i] = float(i % 16) - 5.0f;
    // Weights in a separate file are named relative to the model. A session made from rewritten
    // bytes has no folder of its own, so it has to be told where to look.
    auto out = open(tiny("external_weights")).infer({{"x", input.view()}});
    ASSERT_TRUE(out.ok()) << out.error().display();
    const FloatStore& y = out->at(0).second.f32;
    ASSERT_EQ(y.size(), input.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
        const float x = input.data[i];
        // Weight i is i / 64, so a missing or shifted weight shows. At i = 12, x is 7 and the
        // result is 7 * 12 / 64 = 1.3125.
        const float want = x * std::clamp(x + 3.0f, 0.0f, 6.0f) / 6.0f * (float(i) / 64);
        EXPECT_NEAR(y[i], want, 1e-5f * std::max(1.0f, std::abs(want))) << i;
    }
}

TEST(OrtSessions, outputs_are_typed_and_int32_widens) {
    Array3 input({2, 3, 4});
    // Whole numbers from -12 to 11, so the conversion to integers loses nothing and signs are
    // tested when 32 bits widen to 64.
    for (std::size_t i = 0; i < input.size(); ++i) input.data[i] = float(int(i) - 12);
    std::vector<std::int64_t> expected(input.data.begin(), input.data.end());

    for (const char* model : {"int32_out", "int64_out"}) {
        auto out = open(tiny(model)).infer({{"x", input.view()}});
        ASSERT_TRUE(out.ok()) << model;
        const TensorOutput& t = out->at(0).second;
        EXPECT_EQ(t.type, TensorOutput::Type::I64) << model;
        EXPECT_EQ(t.shape, (std::vector<std::int64_t>{2, 3, 4}));
        EXPECT_EQ(t.i64, expected) << model;
        // Converts a copy, because the conversion consumes its tensor and t refers into the
        // result.
        auto asked = TensorOutput(t).try_into_array3_f32();
        ASSERT_FALSE(asked.ok());
        EXPECT_EQ(asked.error().display(), "invalid input: Expected f32 tensor, got i64");
    }

    // The model itself is accepted; the refusal concerns the output's type and names both model
    // and tensor.
    auto bad = open(tiny("uint8_out")).infer({{"x", input.view()}});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().display(),
              "invalid input: Model 'unknown_model': Unsupported output type for tensor 'y'. "
              "Only f32, i64, and i32 are supported.");

    auto two = open(tiny("two_outputs")).infer({{"x", input.view()}});
    ASSERT_TRUE(two.ok());
    ASSERT_EQ(two->size(), 2u);
    // Outputs keep the model's own order. Sorted by name, a_float would come first.
    EXPECT_EQ(two->at(0).first, "z_int");
    EXPECT_EQ(two->at(1).first, "a_float");
    EXPECT_EQ(two->at(1).second.f32, input.data);
}

TEST(OrtSessions, validating_conversions_check_type_rank_and_length) {
    // The fields are type, shape, float data and integer data.
    TensorOutput rank3{TensorOutput::Type::F32, {2, 3, 4}, std::vector<float>(24), {}};
    // Works on a copy so that the same tensor can be tried at rank 2 and, at the end, at its true
    // rank.
    auto as4 = TensorOutput(rank3).try_into_array4_f32();
    ASSERT_FALSE(as4.ok());
    EXPECT_EQ(as4.error().display(),
              "invalid input: Expected 4D tensor, got 3D with shape [2, 3, 4]");
    auto as2 = TensorOutput(rank3).try_into_array2_f32();
    EXPECT_EQ(as2.error().display(),
              "invalid input: Expected 2D tensor, got 3D with shape [2, 3, 4]");

    // The rank is right but 2 * 3 * 5 asks for 30 values and 24 are there. Without the check,
    // indexing the array would run past its data.
    TensorOutput short_data{TensorOutput::Type::F32, {2, 3, 5}, std::vector<float>(24), {}};
    auto mismatch = std::move(short_data).try_into_array3_f32();
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error().display(),
              "invalid input: Data length mismatch: expected 30, got 24");

    // The last use of this tensor, so it may be consumed.
    auto ok = std::move(rank3).try_into_array3_f32();
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->shape, (std::array<std::size_t, 3>{2, 3, 4}));
}

TEST(OrtSessions, input_errors_are_refused_before_running) {
    OrtInfer infer = open(tiny("identity"));
    auto none = infer.infer({});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().display(), "invalid input: No inputs provided for inference");

    Array3 a({2, 3, 4});
    ArrayView<3> transposed = a.view();
    // Swapping shape and strides together makes a transposed view of the same memory: 2 × 3 × 4
    // reads as 4 × 3 × 2, but its elements no longer follow one another. The runtime takes a plain
    // pointer and would read them in the wrong order.
    std::swap(transposed.shape[0], transposed.shape[2]);
    std::swap(transposed.strides[0], transposed.strides[2]);
    auto strided = infer.infer({{"x", transposed}});
    ASSERT_FALSE(strided.ok());
    EXPECT_EQ(strided.error().display(),
              "invalid input: Array3 tensor is not contiguous in memory");

    // Rank 2 and 3 inputs pass through unchanged.
    Array2 m({3, 2}, 4.0f);
    auto out = infer.infer({{"x", m.view()}});
    ASSERT_TRUE(out.ok());
    auto back = std::move(out->at(0).second).try_into_array2_f32();
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->data, m.data);
}

TEST(OrtSessions, concurrent_calls_on_one_session_all_succeed) {
    // One session is shared by reference, so it must outlive the threads, which are joined before
    // the test ends.
    OrtInfer infer = open(real("ch_ppocr_mobile_v2.0_cls_infer.onnx"));
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    // Taken before the first thread starts, so the time elapsed at the end bounds every run.
    const auto started = std::chrono::steady_clock::now();
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has its own input, which leaves the session as the one thing shared.
            Array4 input({1, 3, 48, 192}, float(t) / 8.0f);
            for (int i = 0; i < 3; ++i) {
                auto out = infer.infer({{"x", input.view()}});
                // Good runs are counted in an atomic and checked after the join: 8 threads with 3
                // runs each make 24.
                if (out.ok() && out->at(0).second.shape == std::vector<std::int64_t>{1, 2})
                    ++good;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 24);
    // Overlapping runs count once.
    EXPECT_GT(infer.run_time().count(), 0);
    // Adding up overlapping runs one by one could exceed the time that passed on the clock.
    EXPECT_LE(infer.run_time(), std::chrono::steady_clock::now() - started);
}

// A copy of the runtime's table whose option setters record what they are given.
struct Recorded {
    std::vector<std::string> calls;
    // The starting severity and level differ from the values expected later, so a setter that is
    // not called shows.
    int severity = -1;
    GraphOptimizationLevel level = ORT_ENABLE_ALL;
};
// The table holds plain function pointers, whose lambdas cannot capture anything, so they reach
// the recorder through this global. A test must point it at a live object before using the table.
Recorded* recorded = nullptr;

// Copies the table by value, so the runtime's own stays untouched and entries not replaced here
// still reach the real functions.
OrtApi spy_api() {
    OrtApi api = ort::api();
    api.SetSessionLogSeverityLevel = [](OrtSessionOptions*, int v) noexcept -> OrtStatus* {
        recorded->calls.push_back("severity");
        recorded->severity = v;
        // A null status means success in the runtime's C interface, so the caller carries on to
        // the next option.
        return nullptr;
    };
    api.SetSessionGraphOptimizationLevel = [](OrtSessionOptions*,
                                              GraphOptimizationLevel l) noexcept -> OrtStatus* {
        recorded->calls.push_back("level");
        recorded->level = l;
        return nullptr;
    };
    api.SetIntraOpNumThreads = [](OrtSessionOptions*, int) noexcept -> OrtStatus* {
        recorded->calls.push_back("intra");
        return nullptr;
    };
    api.EnableMemPattern = [](OrtSessionOptions*) noexcept -> OrtStatus* {
        recorded->calls.push_back("mem_pattern");
        return nullptr;
    };
    api.AddSessionConfigEntry = [](OrtSessionOptions*, const char* k,
                                   const char*) noexcept -> OrtStatus* {
        // Records the key, so the order of entries among the other calls can be checked.
        recorded->calls.push_back(std::string("entry ") + k);
        return nullptr;
    };
    api.DisableCpuMemArena = [](OrtSessionOptions*) noexcept -> OrtStatus* {
        // Logged as "cpu", the entry that closes the expected order below.
        recorded->calls.push_back("cpu");
        return nullptr;
    };
    return api;
}

// Owns a real options object for the length of a test, since any entry that is not replaced needs
// a valid handle.
struct OptionsHolder {
    ort::SessionOptionsPtr ptr;
    OptionsHolder() {
        OrtSessionOptions* o = nullptr;
        ort::take_message(ort::api().CreateSessionOptions(&o));
        ptr.reset(o);
    }
};

TEST(OrtSessions, options_apply_in_order_with_clamped_severity_and_level) {
    Recorded rec;
    recorded = &rec;
    OrtApi api = spy_api();
    OptionsHolder options;
    OrtSessionConfig config;
    // Above the highest severity, so 4 must arrive at the setter.
    config.log_severity_level = 7;
    // Must arrive as ORT_ENABLE_LAYOUT and not as ORT_ENABLE_ALL, the recorder's starting value.
    config.optimization_level = 4;
    config.intra_threads = 2;
    config.enable_memory_pattern = true;
    config.session_config_entries = std::map<std::string, std::string>{{"session.a", "1"}};
    config.execution_providers = std::vector{OrtExecutionProvider::CPU};
    ASSERT_TRUE(OrtInfer::apply_ort_config(api, options.ptr.get(), config).ok());
    EXPECT_EQ(rec.severity, 4);
    EXPECT_EQ(rec.level, ORT_ENABLE_LAYOUT);
    // The order comes from apply_ort_config and not from the assignments above, where the severity
    // was set first.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"intra", "level", "severity", "mem_pattern",
                                                   "entry session.a", "cpu"}));
    // The recorder is local to this test, so the global must not keep pointing at it.
    recorded = nullptr;
}

TEST(OrtSessions, unavailable_providers_fail_with_their_text_and_register_nothing) {
    const struct {
        OrtExecutionProvider provider;
        const char* text;
    } cases[] = {
        {OrtExecutionProvider::CUDA,
         "CUDA execution provider requested but cuda feature is not enabled"},
        {OrtExecutionProvider::DirectML,
         "DirectML execution provider requested but directml feature is not enabled"},
        {OrtExecutionProvider::OpenVINO,
         "OpenVINO execution provider requested but openvino feature is not enabled"},
        {OrtExecutionProvider::TensorRT,
         "TensorRT execution provider requested but tensorrt feature is not enabled"},
        {OrtExecutionProvider::CoreML,
         "CoreML execution provider requested but coreml feature is not enabled"},
        {OrtExecutionProvider::WebGPU,
         "WebGPU execution provider requested but webgpu feature is not enabled"},
    };
    for (const auto& c : cases) {
        Recorded rec;
        recorded = &rec;
        OrtApi api = spy_api();
        OptionsHolder options;
        OrtSessionConfig config;
        // The usable provider stands first on purpose: a loop that registered as it went would
        // have recorded calls before meeting the refused one.
        config.execution_providers = std::vector{OrtExecutionProvider::CPU, c.provider};
        auto r = OrtInfer::apply_ort_config(api, options.ptr.get(), config);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind(), OCRError::Kind::Session);
        EXPECT_EQ(r.error().display(), c.text);
        // Providers are checked before the first setter runs, so a refused configuration leaves
        // the options unchanged.
        EXPECT_TRUE(rec.calls.empty());
        recorded = nullptr;
    }
}

TEST(OrtSessions, configured_sessions_run_and_carry_the_model_name) {
    ModelInferenceConfig config;
    config.model_name = "toy";
    OrtSessionConfig options;
    options.intra_threads = 1;
    options.parallel_execution = false;
    // Values outside the range go to the real runtime this time, which must still create the
    // session.
    options.optimization_level = 4;
    options.log_severity_level = 9;
    options.execution_providers = std::vector{OrtExecutionProvider::CPU};
    config.ort_session = options;
    // This model's unsupported output type gives an error that quotes the model's name, which
    // makes the configured name visible.
    auto infer = OrtInfer::from_config(config, tiny("uint8_out"), std::nullopt);
    ASSERT_TRUE(infer.ok()) << infer.error().display();
    Array2 m({1, 2}, 1.0f);
    auto out = infer->infer({{"x", m.view()}});
    ASSERT_FALSE(out.ok());
    EXPECT_NE(out.error().display().find("Model 'toy'"), std::string::npos);

    // The provider is now the one setting that can fail. Its text arrives unchanged, without the
    // wording used for a model that does not load.
    config.ort_session->execution_providers = std::vector{OrtExecutionProvider::CoreML};
    auto refused = OrtInfer::from_config(config, tiny("identity"), std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(),
              "CoreML execution provider requested but coreml feature is not enabled");
}

}  // namespace
}  // namespace qb::velkocr
