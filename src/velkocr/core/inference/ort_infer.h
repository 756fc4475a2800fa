// One ONNX Runtime session per model, with borrowed float inputs and typed outputs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <onnxruntime_c_api.h>

#include "velkocr/core/array.h"
#include "velkocr/core/errors.h"

namespace qb::velkocr {

enum class OrtExecutionProvider { CPU, CUDA, DirectML, OpenVINO, TensorRT, CoreML, WebGPU };

struct OrtSessionConfig {
    std::optional<std::size_t> intra_threads;
    std::optional<std::size_t> inter_threads;
    std::optional<bool> parallel_execution;
    std::optional<std::uint8_t> optimization_level;  // 0..4
    std::optional<std::uint32_t> log_severity_level;
    std::optional<std::int32_t> log_verbosity_level;
    std::optional<bool> enable_memory_pattern;
    std::optional<std::map<std::string, std::string>> session_config_entries;
    std::optional<std::vector<OrtExecutionProvider>> execution_providers;
};

// The parts of a model's inference settings that sessions read.
struct ModelInferenceConfig {
    std::optional<OrtSessionConfig> ort_session;
    std::optional<std::string> model_name;
};

class TensorInput {
  public:
    TensorInput(ArrayView<2> v) : view_(v) {}
    TensorInput(ArrayView<3> v) : view_(v) {}
    TensorInput(ArrayView<4> v) : view_(v) {}

    std::vector<std::size_t> shape() const;
    // Borrows the caller's floats as an ONNX Runtime tensor; the array must outlive the value.
    Expected<OrtValue*> to_tensor_ref(const OrtMemoryInfo* memory) const;

  private:
    std::variant<ArrayView<2>, ArrayView<3>, ArrayView<4>> view_;
};

struct TensorOutput {
    enum class Type { F32, I64 };
    Type type = Type::F32;
    std::vector<std::int64_t> shape;
    FloatStore f32;  // lent by the runtime's output value, not copied
    std::vector<std::int64_t> i64;

    Expected<Array2> try_into_array2_f32() &&;
    Expected<Array3> try_into_array3_f32() &&;
    Expected<Array4> try_into_array4_f32() &&;
};

using NamedInput = std::pair<std::string, TensorInput>;
using NamedOutput = std::pair<std::string, TensorOutput>;

class OrtInfer {
  public:
    static Expected<OrtInfer> create(const std::filesystem::path& model_path,
                                     std::optional<std::string> input_name);
    static Expected<OrtInfer> from_config(const ModelInferenceConfig& config,
                                          const std::filesystem::path& model_path,
                                          std::optional<std::string> input_name);

    // Applies the options in their fixed order, stopping at the first failure. `api` is the table
    // the calls go through (a test may hand in a recording copy).
    static Expected<void> apply_ort_config(const OrtApi& api, OrtSessionOptions* options,
                                           const OrtSessionConfig& config);

    // `from_config` when session options are given, else `create`.
    static Expected<OrtInfer> open(const std::optional<OrtSessionConfig>& session,
                                   const std::filesystem::path& model_path,
                                   std::optional<std::string> input_name);

    // The declared shape of output `index` (−1 for a dynamic dimension).
    Expected<std::vector<std::int64_t>> output_shape(std::size_t index) const;

    // Outputs in the session's declared order. Calls may overlap: the runtime's Run is safe to
    // call from several threads at once.
    Expected<std::vector<NamedOutput>> infer(const std::vector<NamedInput>& inputs) const;

    const std::string& input_name() const { return input_name_; }
    const std::filesystem::path& model_path() const { return model_path_; }
    const std::string& model_name() const { return model_name_; }
    // Wall time so far during which at least one Run was in flight; overlapping runs count once.
    std::chrono::nanoseconds run_time() const;

    OrtInfer(OrtInfer&& other) noexcept
        : sessions_(std::move(other.sessions_)),
          input_name_(std::move(other.input_name_)),
          model_path_(std::move(other.model_path_)),
          model_name_(std::move(other.model_name_)),
          next_session_(other.next_session_.load()) {}

  private:
    struct Slot {
        OrtSession* session = nullptr;
        std::vector<std::string> output_names;
        std::mutex clock;
        std::size_t in_flight = 0;
        std::chrono::steady_clock::time_point busy_since;
        std::chrono::nanoseconds busy{0};
        void run_started();
        void run_ended();
        ~Slot();
    };

    OrtInfer() = default;
    static Expected<OrtInfer> assemble(OrtSession* session, const std::filesystem::path& path,
                                       std::optional<std::string> input_name,
                                       std::optional<std::string> model_name);

    // Shared with the float outputs lent out of a session, which need it alive.
    std::vector<std::shared_ptr<Slot>> sessions_;
    std::string input_name_;
    std::filesystem::path model_path_;
    std::string model_name_;
    mutable std::atomic<std::size_t> next_session_{0};
};

}  // namespace qb::velkocr
