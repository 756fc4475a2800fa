/*
 * Runs models through ONNX Runtime: opens a session, lends it input tensors without copying them
 * and takes its outputs back as typed arrays. Opening applies the options, tries the graph fusions
 * on the model's bytes and puts the session in a shared slot beside its output names. A run picks
 * a slot in turn, times the call on it and gives float outputs shared ownership of that slot, so a
 * result may outlive the object that made it. Failures of the runtime come back as error values.
 */
#include "velkocr/core/inference/ort_infer.h"

#include <cpu_provider_factory.h>

#include "common/input_file.h"
#include "common/text.h"
#include "ort/ort_env.h"
#include "velkocr/core/inference/graph_fusion.h"

namespace qb::velkocr {
namespace {

constexpr int kDefaultLogSeverity = 3;  // errors only
// The runtime's highest severity, fatal; larger configured values are lowered to it before they
// are handed over.
constexpr std::uint32_t kMaxLogSeverity = 4;
constexpr const char* kNewSuggestion =
    "verify model path and compatibility with selected execution providers";
constexpr const char* kConfigSuggestion = "check device/EP configuration and model file";

OCRError session_error(OrtStatus* status) {
    return OCRError::session(ort_error(ort::take_message(status)));
}

// Null means the provider can be used, which holds for the CPU alone; the others give the message
// to fail with. WebGPU leaves the switch so that the function ends in a return for any value.
const char* provider_refusal(OrtExecutionProvider p) {
    switch (p) {
        case OrtExecutionProvider::CPU:
            return nullptr;
        case OrtExecutionProvider::CUDA:
            return "CUDA execution provider requested but cuda feature is not enabled";
        case OrtExecutionProvider::DirectML:
            return "DirectML execution provider requested but directml feature is not enabled";
        case OrtExecutionProvider::OpenVINO:
            return "OpenVINO execution provider requested but openvino feature is not enabled";
        case OrtExecutionProvider::TensorRT:
            return "TensorRT execution provider requested but tensorrt feature is not enabled";
        case OrtExecutionProvider::CoreML:
            return "CoreML execution provider requested but coreml feature is not enabled";
        case OrtExecutionProvider::WebGPU:
            break;
    }
    return "WebGPU execution provider requested but webgpu feature is not enabled";
}

// Levels from 3 up all end in the layout optimisations, so the 4 set by machine_session_config
// selects them too.
GraphOptimizationLevel graph_level(std::uint8_t level) {
    switch (level) {
        case 0:
            return ORT_DISABLE_ALL;
        case 1:
            return ORT_ENABLE_BASIC;
        case 2:
            return ORT_ENABLE_EXTENDED;
        default:
            return ORT_ENABLE_LAYOUT;  // "all" (99) is never asked for
    }
}

// Gives a session that the caller owns and must release; assemble() takes it over. `config` may be
// null, and then only the log level is set. `suggestion` goes into the error when the session
// can't be created, so each way of opening a model can give its own advice.
Expected<OrtSession*> load_session_with(const std::filesystem::path& model_path,
                                        const OrtSessionConfig* config, const char* suggestion) {
    const OrtApi& api = ort::api();
    auto env = ort::env();
    if (!env)
        return OCRError::session(ort_error(env.error_text()));
    OrtSessionOptions* raw = nullptr;
    if (OrtStatus* s = api.CreateSessionOptions(&raw))
        return session_error(s);
    // Takes ownership before anything else can fail, so that each early return below frees the
    // options.
    ort::SessionOptionsPtr options(raw);
    if (config) {
        TRY(OrtInfer::apply_ort_config(api, raw, *config));
    } else if (OrtStatus* s = api.SetSessionLogSeverityLevel(raw, kDefaultLogSeverity)) {
        return session_error(s);
    }
    // The model is read once, here, and handed over as bytes, fused where it can be; weights kept
    // beside the file are still found in its folder. A file that cannot be read here is left to
    // the runtime to load and to report on.
    OrtSession* session = nullptr;
    OrtStatus* s = nullptr;
    if (auto bytes = read_input_file(model_path.string()); bytes.ok()) {
        const std::string_view model(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        // `fused` and `bytes` both have to live until the session is created, since `chosen` is
        // only a view into one of them.
        const std::optional<std::string> fused = fuse_graph(model);
        const std::string_view chosen = fused ? std::string_view(*fused) : model;
        const std::string folder = model_path.parent_path().string();
        // From bytes alone the runtime can't tell where the model lay, so it is told the folder:
        // "models/a.onnx" gives "models". A bare file name has no parent folder and sets nothing.
        if (!folder.empty())
            s = api.AddSessionConfigEntry(
                raw, "session.model_external_initializers_file_folder_path", folder.c_str());
        // Skipped when the folder entry was refused; that status then reaches the common error
        // report below.
        if (!s)
            s = api.CreateSessionFromArray(*env, chosen.data(), chosen.size(), raw, &session);
    } else {
        s = api.CreateSession(*env, model_path.c_str(), raw, &session);
    }
    if (s)
        return OCRError::model_load_error(model_path.string(), "failed to create ONNX session",
                                          suggestion, ort_error(ort::take_message(s)));
    return session;
}

template <std::size_t N>
constexpr const char* array_name() {
    return N == 2 ? "Array2" : N == 3 ? "Array3" : "Array4";
}

// Wraps the caller's floats in a runtime value without copying them, so the array must outlive the
// value. The caller owns the value returned. A view with gaps or another axis order is refused,
// because the runtime is given only a pointer and the dims and would read the wrong elements.
template <std::size_t N>
Expected<OrtValue*> borrow(const ArrayView<N>& v, const OrtMemoryInfo* memory) {
    if (!v.is_standard_layout())
        return OCRError::invalid_input(
            qb::fill("{} tensor is not contiguous in memory", array_name<N>()));
    std::int64_t dims[N];
    std::size_t count = 1;
    for (std::size_t i = 0; i < N; ++i) {
        dims[i] = static_cast<std::int64_t>(v.shape[i]);
        // The runtime wants the size in bytes: a {1, 3, 32, 100} view has 9600 elements and is
        // passed as 38400 bytes.
        count *= v.shape[i];
    }
    OrtValue* value = nullptr;
    // The runtime only reads inputs; its signature is not const-correct.
    if (OrtStatus* s = ort::api().CreateTensorWithDataAsOrtValue(
            memory, const_cast<float*>(v.data), count * sizeof(float), dims, N,
            ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &value))
        return OCRError::invalid_input(
            qb::fill("Failed to create {} TensorRef: {}", array_name<N>(), ort::take_message(s)));
    return value;
}

// Turns an output into an array of N dimensions by moving its float store, not by copying. The
// checks run before the move, so a failing call leaves `out` as it was. Type and rank are tested
// first so that a mismatch is named for what it is, not as a wrong length.
template <std::size_t N>
Expected<ArrayF32<N>> into_array(TensorOutput&& out) {
    if (out.type != TensorOutput::Type::F32)
        return OCRError::invalid_input("Expected f32 tensor, got i64");
    if (out.shape.size() != N)
        return OCRError::invalid_input(qb::fill("Expected {}D tensor, got {}D with shape {}",
                                                std::to_string(N), std::to_string(out.shape.size()),
                                                shape_text(out.shape)));
    std::array<std::size_t, N> shape;
    std::size_t count = 1;
    for (std::size_t i = 0; i < N; ++i) {
        // Tested before the cast, which would turn -1 into a huge unsigned size.
        if (out.shape[i] < 0)
            return OCRError::tensor(shape_error("negative dimension in " + shape_text(out.shape)));
        shape[i] = static_cast<std::size_t>(out.shape[i]);
        count *= shape[i];
    }
    // The store's length has to match the dims, or indexing by shape would run past its end: {2,
    // 3, 4} needs exactly 24 floats.
    if (count != out.f32.size())
        return OCRError::invalid_input(qb::fill("Data length mismatch: expected {}, got {}",
                                                std::to_string(count),
                                                std::to_string(out.f32.size())));
    return ArrayF32<N>(shape, std::move(out.f32));
}

// One output taken out of the runtime: floats stay in the runtime's value (the recognition output
// is hundreds of megabytes a page), integers are copied. `keep` is what the floats' owner holds on
// to besides the value.
Expected<TensorOutput> take_output(ort::ValuePtr& owned, const std::shared_ptr<void>& keep,
                                   const std::string& model, const std::string& name) {
    // This raw pointer stays usable after `owned` is moved from below, because the move changes
    // the owner and not the value.
    OrtValue* value = owned.get();
    const OrtApi& api = ort::api();
    auto unsupported = [&] {
        return OCRError::invalid_input(qb::fill(
            "Model '{}': Unsupported output type for tensor '{}'. Only f32, i64, and i32 are "
            "supported.",
            model, name));
    };
    OrtTensorTypeAndShapeInfo* raw = nullptr;
    if (OrtStatus* s = api.GetTensorTypeAndShape(value, &raw)) {
        ort::take_message(s);
        return unsupported();  // not a tensor at all (a sequence or map)
    }
    // Only the shape and type record is owned here; the value itself still belongs to `owned`.
    ort::TensorInfoPtr info(raw);
    ONNXTensorElementDataType type{};
    std::size_t dims = 0, count = 0;
    if (OrtStatus* s = api.GetTensorElementType(raw, &type))
        return OCRError::session(ort_error(ort::take_message(s)));
    if (OrtStatus* s = api.GetDimensionsCount(raw, &dims))
        return OCRError::session(ort_error(ort::take_message(s)));
    TensorOutput out;
    out.shape.resize(dims);
    if (OrtStatus* s = api.GetDimensions(raw, out.shape.data(), dims))
        return OCRError::session(ort_error(ort::take_message(s)));
    if (OrtStatus* s = api.GetTensorShapeElementCount(raw, &count))
        return OCRError::session(ort_error(ort::take_message(s)));
    // Tested before the data is touched, so that strings, doubles or bools are never read through
    // a float or integer pointer.
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT &&
        type != ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64 && type != ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32)
        return unsupported();
    void* data = nullptr;
    // An empty output has no data to ask for. `data` then stays null with a count of 0, which the
    // copies below accept as an empty range.
    if (count > 0) {
        if (OrtStatus* s = api.GetTensorMutableData(value, &data))
            return OCRError::session(ort_error(ort::take_message(s)));
    }
    if (type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
        // The value's memory comes from its session, so the owner keeps the session too.
        struct Lent {
            // Declared before `value` on purpose: members are destroyed in reverse order, so the
            // value is released while its session still exists.
            std::shared_ptr<void> session;
            ort::ValuePtr value;
        };
        // From here the caller's `owned` is empty, and the floats live as long as the last holder
        // of this owner.
        auto lent = std::make_shared<Lent>(Lent{keep, std::move(owned)});
        out.f32 = FloatStore(static_cast<float*>(data), count, std::move(lent));
    } else if (type == ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64) {
        out.type = TensorOutput::Type::I64;
        const std::int64_t* p = static_cast<const std::int64_t*>(data);
        out.i64.assign(p, p + count);
    } else {
        // 32-bit integers are widened and reported as I64, so readers of an output have just one
        // integer type to handle.
        out.type = TensorOutput::Type::I64;
        const std::int32_t* p = static_cast<const std::int32_t*>(data);
        out.i64.assign(p, p + count);  // sign-extends
    }
    return out;
}

}  // namespace

std::vector<std::size_t> TensorInput::shape() const {
    return std::visit(
        [](const auto& v) { return std::vector<std::size_t>(v.shape.begin(), v.shape.end()); },
        view_);
}

// The view's rank selects the matching borrow(). The value returned belongs to the caller and
// points at the view's data, which must stay in place until the run is over.
Expected<OrtValue*> TensorInput::to_tensor_ref(const OrtMemoryInfo* memory) const {
    return std::visit([&](const auto& v) { return borrow(v, memory); }, view_);
}

// Callable only on an rvalue, since success empties the output; the same holds for the two below.
Expected<Array2> TensorOutput::try_into_array2_f32() && {
    return into_array<2>(std::move(*this));
}
Expected<Array3> TensorOutput::try_into_array3_f32() && {
    return into_array<3>(std::move(*this));
}
Expected<Array4> TensorOutput::try_into_array4_f32() && {
    return into_array<4>(std::move(*this));
}

// Together with run_ended() this measures the time in which at least one run was under way, not
// the sum of the runs. Runs at 0 to 10 ms and 5 to 15 ms overlap and add 15 ms, not 20. The clock
// starts when the count leaves 0 and is read when it returns there.
void OrtInfer::Slot::run_started() {
    std::lock_guard guard(clock);
    if (in_flight++ == 0)
        busy_since = std::chrono::steady_clock::now();
}

void OrtInfer::Slot::run_ended() {
    std::lock_guard guard(clock);
    if (--in_flight == 0)
        busy += std::chrono::steady_clock::now() - busy_since;
}

// Adds up the slots, so sessions that work at the same time count separately and the total can
// exceed the time passed. A stretch still in progress is missing until its last run ends. Slots
// are locked one after another, so this is no snapshot of a single moment.
std::chrono::nanoseconds OrtInfer::run_time() const {
    std::chrono::nanoseconds total{0};
    for (const auto& slot : sessions_) {
        std::lock_guard guard(slot->clock);
        total += slot->busy;
    }
    return total;
}

// Runs when the last holder lets go, be it an OrtInfer or a float output taken from this session.
OrtInfer::Slot::~Slot() {
    if (session)
        ort::api().ReleaseSession(session);
}

// Sets only the fields that hold a value; the rest keep the runtime's defaults, the log level
// included, as kDefaultLogSeverity is applied only without a config. Stops at the first failure,
// with the earlier settings already made in `o`.
Expected<void> OrtInfer::apply_ort_config(const OrtApi& api, OrtSessionOptions* o,
                                          const OrtSessionConfig& c) {
    auto step = [](OrtStatus* s) -> Expected<void> {
        if (s)
            return session_error(s);
        return {};
    };
    if (c.intra_threads)
        TRY(step(api.SetIntraOpNumThreads(o, static_cast<int>(*c.intra_threads))));
    if (c.inter_threads)
        TRY(step(api.SetInterOpNumThreads(o, static_cast<int>(*c.inter_threads))));
    // Set but false is different from unset: it asks for sequential execution explicitly.
    if (c.parallel_execution)
        TRY(step(
            api.SetSessionExecutionMode(o, *c.parallel_execution ? ORT_PARALLEL : ORT_SEQUENTIAL)));
    if (c.optimization_level)
        TRY(step(api.SetSessionGraphOptimizationLevel(o, graph_level(*c.optimization_level))));
    if (c.log_severity_level)
        TRY(step(api.SetSessionLogSeverityLevel(
            o, static_cast<int>(std::min(*c.log_severity_level, kMaxLogSeverity)))));
    if (c.log_verbosity_level)
        TRY(step(api.SetSessionLogVerbosityLevel(o, *c.log_verbosity_level)));
    if (c.enable_memory_pattern)
        TRY(step(*c.enable_memory_pattern ? api.EnableMemPattern(o) : api.DisableMemPattern(o)));
    if (c.session_config_entries) {
        for (const auto& [key, value] : *c.session_config_entries)
            TRY(step(api.AddSessionConfigEntry(o, key.c_str(), value.c_str())));
    }
    if (c.execution_providers && !c.execution_providers->empty()) {
        // Every entry is mapped before any is registered, so a refusal leaves nothing behind.
        for (OrtExecutionProvider p : *c.execution_providers) {
            if (const char* refusal = provider_refusal(p))
                return OCRError::session(ort_error(refusal));
        }
        // Anything but the CPU has been refused above, so each entry left registers the CPU
        // provider. The arena is turned off both in the options and by the 0 passed at
        // registration.
        for (std::size_t i = 0; i < c.execution_providers->size(); ++i) {
            TRY(step(api.DisableCpuMemArena(o)));
            TRY(step(OrtSessionOptionsAppendExecutionProvider_CPU(o, 0)));
        }
    }
    return {};
}

// Owns `session` from its first lines on: the slot is filled before any call that can fail, so an
// early return releases the session through the slot's destructor.
Expected<OrtInfer> OrtInfer::assemble(OrtSession* session, const std::filesystem::path& path,
                                      std::optional<std::string> input_name,
                                      std::optional<std::string> model_name) {
    auto slot = std::make_shared<Slot>();
    slot->session = session;
    const OrtApi& api = ort::api();
    std::size_t outputs = 0;
    if (OrtStatus* s = api.SessionGetOutputCount(session, &outputs))
        return session_error(s);
    OrtAllocator* allocator = ort::default_allocator();
    for (std::size_t i = 0; i < outputs; ++i) {
        char* name = nullptr;
        if (OrtStatus* s = api.SessionGetOutputName(session, i, allocator, &name))
            return session_error(s);
        // Copied into a string first, because the name belongs to the runtime's allocator and has
        // to be given back to that same one.
        slot->output_names.emplace_back(name);
        allocator->Free(allocator, name);
    }
    OrtInfer infer;
    infer.sessions_.push_back(std::move(slot));
    // Used when the caller names no input; it is not compared with the model, so a model with
    // another input name needs it passed in.
    infer.input_name_ = input_name.value_or("x");
    infer.model_path_ = path;
    infer.model_name_ = model_name.value_or("unknown_model");
    return infer;
}

Expected<OrtInfer> OrtInfer::create(const std::filesystem::path& model_path,
                                    std::optional<std::string> input_name) {
    OrtSession* session = TRY(load_session_with(model_path, nullptr, kNewSuggestion));
    return assemble(session, model_path, std::move(input_name), std::nullopt);
}

// Unlike create(), passes on the configured options and model name. Without options in the config
// it loads with the same defaults as create().
Expected<OrtInfer> OrtInfer::from_config(const ModelInferenceConfig& config,
                                         const std::filesystem::path& model_path,
                                         std::optional<std::string> input_name) {
    // Points into `config`, which outlives the call, so the options are not copied.
    const OrtSessionConfig* options = config.ort_session ? &*config.ort_session : nullptr;
    OrtSession* session = TRY(load_session_with(model_path, options, kConfigSuggestion));
    return assemble(session, model_path, std::move(input_name), config.model_name);
}

// Chooses by whether session settings were given. Neither way sets a model name here, so errors
// carry "unknown_model".
Expected<OrtInfer> OrtInfer::open(const std::optional<OrtSessionConfig>& session,
                                  const std::filesystem::path& model_path,
                                  std::optional<std::string> input_name) {
    if (session)
        return from_config(ModelInferenceConfig{session, std::nullopt}, model_path,
                           std::move(input_name));
    return create(model_path, std::move(input_name));
}

// The shape the model declares for an output, not that of a result: the runtime reports a
// dimension that is open until a run as -1. Asks the first session only.
Expected<std::vector<std::int64_t>> OrtInfer::output_shape(std::size_t index) const {
    const OrtApi& api = ort::api();
    const Slot& slot = *sessions_.front();
    if (index >= slot.output_names.size())
        return OCRError::invalid_input(
            qb::fill("Model '{}' has no output {}", model_name_, std::to_string(index)));
    OrtTypeInfo* type_raw = nullptr;
    if (OrtStatus* s = api.SessionGetOutputTypeInfo(slot.session, index, &type_raw))
        return session_error(s);
    // Frees the type record on every way out. `info` points into it, so it has to live until the
    // dims are read.
    std::unique_ptr<OrtTypeInfo, void (*)(OrtTypeInfo*)> type(
        type_raw, [](OrtTypeInfo* p) { ort::api().ReleaseTypeInfo(p); });
    const OrtTensorTypeAndShapeInfo* info = nullptr;  // owned by `type`
    if (OrtStatus* s = api.CastTypeInfoToTensorInfo(type_raw, &info))
        return session_error(s);
    // The cast reports success with a null result for a sequence or map, so the status alone does
    // not tell.
    if (!info)
        return OCRError::invalid_input(
            qb::fill("Model '{}': output {} is not a tensor", model_name_, std::to_string(index)));
    std::size_t dims = 0;
    if (OrtStatus* s = api.GetDimensionsCount(info, &dims))
        return session_error(s);
    std::vector<std::int64_t> shape(dims);
    if (OrtStatus* s = api.GetDimensions(info, shape.data(), dims))
        return session_error(s);
    return shape;
}

// Runs the model once on the named inputs and gives its outputs in the model's own order. The
// inputs' data is lent to the runtime, so it must stay unchanged until this returns.
Expected<std::vector<NamedOutput>> OrtInfer::infer(const std::vector<NamedInput>& inputs) const {
    if (inputs.empty())
        return OCRError::invalid_input("No inputs provided for inference");
    // Kept for the error report; with several inputs only the first one's shape is given there,
    // while all their names are in the context.
    std::vector<std::size_t> first_shape = inputs.front().second.shape();
    std::string names;
    for (const auto& [name, input] : inputs) names += (names.empty() ? "" : ", ") + name;
    std::string context = qb::fill("ONNX Runtime inference failed with inputs: {}", names);

    // Hands the sessions out in turn: with three, successive calls get 0, 1, 2, 0. The list must
    // not be empty, which assemble() ensures by adding a slot.
    std::size_t index = next_session_.fetch_add(1) % sessions_.size();
    Slot& slot = *sessions_[index];

    const OrtApi& api = ort::api();
    OrtMemoryInfo* memory_raw = nullptr;
    if (OrtStatus* s = api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory_raw))
        return session_error(s);
    ort::MemoryInfoPtr memory(memory_raw);

    // Owns the input values until the function ends; `values` holds bare pointers to the same ones
    // for the call, so this vector must outlive the run.
    std::vector<ort::ValuePtr> owned;
    std::vector<const OrtValue*> values;
    std::vector<const char*> input_names;
    for (const auto& [name, input] : inputs) {
        owned.emplace_back(TRY(input.to_tensor_ref(memory_raw)));
        values.push_back(owned.back().get());
        input_names.push_back(name.c_str());
    }
    std::vector<const char*> output_names;
    // These pointers go into the slot's strings, as the input names go into `inputs`; neither may
    // change before the run is done.
    for (const std::string& n : slot.output_names) output_names.push_back(n.c_str());
    // Null entries ask the runtime to allocate the outputs itself, which suits outputs whose size
    // is known only after the run.
    std::vector<OrtValue*> results(output_names.size(), nullptr);

    // Nothing between this and run_ended() may return early, or the slot would count as busy for
    // good. The status is therefore examined only afterwards.
    slot.run_started();
    OrtStatus* run =
        api.Run(slot.session, nullptr, input_names.data(), values.data(), values.size(),
                output_names.data(), output_names.size(), results.data());
    slot.run_ended();
    // Wrapped before the status is looked at, so that values already made by a failed run are
    // released too. Entries that stayed null hold nothing.
    std::vector<ort::ValuePtr> held;
    for (OrtValue* v : results) held.emplace_back(v);
    if (run)
        return ModelInferenceErrorBuilder(model_name_, "forward_pass")
            .input_shape(first_shape)
            .context(context)
            .build(ort_error(ort::take_message(run)));

    std::vector<NamedOutput> outputs;
    // Float outputs move out of `held`; integer ones are copied and freed with it. If one output
    // can't be taken, the whole call fails and the others are released. Passing the slot itself
    // keeps its session alive for the floats.
    for (std::size_t i = 0; i < held.size(); ++i)
        outputs.emplace_back(
            slot.output_names[i],
            TRY(take_output(held[i], sessions_[index], model_name_, slot.output_names[i])));
    return outputs;
}

}  // namespace qb::velkocr
