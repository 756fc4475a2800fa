/*
 * Runs the object-removal model through ONNX Runtime's C API and keeps one loaded session for the
 * whole process. with_session holds the engine lock while it loads a session, if needed, and runs
 * the caller's inference, so calls queue behind each other. A cancel takes another path: it finds
 * the active run in a slot with its own lock and sets the terminate flag on the run options, so it
 * need not wait for the inference. The acceleration mode is a third locked value, set when a
 * session loads and read for the status label.
 */
#include "inpaint/engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "common/diag.h"
#include "common/text.h"
#include "ort/ort_env.h"

namespace qb::inpaint {

namespace {

using qb::ort::api;
using qb::ort::take_message;

// A loaded session with the path and preference it was built for; with_session compares both to
// decide whether it can be reused.
struct Engine {
    std::filesystem::path path;
    Session session;
    bool prefer_gpu = true;
};

// A process-wide value behind its own mutex.
template <class T>
struct Cell {
    std::mutex mu;
    T value;
};

// The static is built on first use, and the language makes that thread-safe, so no start-up order
// between source files matters.
Cell<std::optional<Engine>>& engine_cell() {
    static Cell<std::optional<Engine>> cell;
    return cell;
}

// The slot shares ownership of the run, so a cancel can still use it after the scope that made it
// has ended.
Cell<std::shared_ptr<ActiveRun>>& active_slot() {
    static Cell<std::shared_ptr<ActiveRun>> slot;
    return slot;
}

// No GPU provider exists on this system, so the label never promises one: "cpu" from the start.
Cell<std::string>& mode_cell() {
    static Cell<std::string> cell{{}, "cpu"};
    return cell;
}

// Atomic, so engine_counters can read them without waiting for the engine lock, which is held for
// a whole inference.
std::atomic<unsigned> g_sessions_loaded{0};
std::atomic<unsigned> g_running{0};
std::atomic<unsigned> g_max_overlap{0};

void diag_line(std::string_view message) {
    diag("inpaint", message);
}

// Releases the options on each way out of the functions that create a session; a session does not
// need them once CreateSession has returned.
struct SessionOptionsOwner {
    OrtSessionOptions* p = nullptr;
    ~SessionOptionsOwner() {
        if (p)
            api().ReleaseSessionOptions(p);
    }
};

// The platform's GPU provider; this system has none, so the runtime refuses it.
Result<void> register_gpu_provider(OrtSessionOptions* options) {
    const char* keys[] = {"MLComputeUnits"};
    const char* values[] = {"CPUAndGPU"};
    if (OrtStatus* s =
            api().SessionOptionsAppendExecutionProvider(options, "CoreML", keys, values, 1))
        return error(take_message(s));
    return {};
}

// Joins dimensions for error texts: 1, 3, 512, 512 becomes "[1,3,512,512]", and an empty list
// becomes "[]".
std::string tensor_dims_text(const std::vector<std::int64_t>& dims) {
    std::string out = "[";
    for (std::size_t i = 0; i < dims.size(); ++i) out += (i ? "," : "") + std::to_string(dims[i]);
    return out + "]";
}

}  // namespace

void to_json(Json& j, const InpaintAccelStatus& s) {
    j = Json{{"mode", s.mode}, {"label", s.label}};
}

// unique_ptr calls this only for a non-null session, so there is no check here.
void OrtSessionDeleter::operator()(OrtSession* s) const {
    api().ReleaseSession(s);
}

ActiveRun::~ActiveRun() {
    if (options_)
        api().ReleaseRunOptions(options_);
}

// Each inference gets new run options, because a terminate flag once set would also stop later
// runs with the same handle. The ActiveRun keeps ownership: the returned pointer is valid only
// until the next call or the end of the run, so one ActiveRun must not serve two inferences at the
// same time.
Result<OrtRunOptions*> ActiveRun::next_options() {
    OrtRunOptions* fresh = nullptr;
    if (OrtStatus* s = api().CreateRunOptions(&fresh))
        return error("无法创建推理选项: " + take_message(s));
    // The swap and the look at cancelled_ share one lock with cancel(). A cancel therefore comes
    // either before, and the new handle is terminated below, or after, and finds the new handle in
    // options_; it cannot slip between the two.
    std::lock_guard lock(mu_);
    if (options_)
        api().ReleaseRunOptions(options_);
    options_ = fresh;
    if (cancelled_)
        take_message(api().RunOptionsSetTerminate(fresh));
    return fresh;
}

Result<void> ActiveRun::cancel() {
    // The lock keeps next_options from releasing the handle during the call below. The flag is set
    // first, so even if terminating fails, the next handle starts out terminated.
    std::lock_guard lock(mu_);
    cancelled_ = true;
    if (options_) {
        if (OrtStatus* s = api().RunOptionsSetTerminate(options_))
            return error("无法中断消除: " + take_message(s));
    }
    return {};
}

bool ActiveRun::cancelled() const {
    std::lock_guard lock(mu_);
    return cancelled_;
}

ActiveRunScope::ActiveRunScope() : run_(std::make_shared<ActiveRun>()) {
    claim_slot();
}

void ActiveRunScope::claim_slot() {
    auto& slot = active_slot();
    std::lock_guard lock(slot.mu);
    slot.value = run_;
}

ActiveRunScope::~ActiveRunScope() {
    auto& slot = active_slot();
    std::lock_guard lock(slot.mu);
    // Another call may have taken the slot since; its run must stay there when this scope ends.
    if (slot.value == run_)
        slot.value.reset();
}

// Builds a session on the CPU, with the GPU provider added if it is preferred. A provider that
// cannot be registered is no error: the load goes on with the CPU and logs the cause. The mode is
// set before the model file is opened, so it changes even when the load then fails.
Result<Session> load_session(const std::filesystem::path& model_path, bool prefer_gpu) {
    const auto start = std::chrono::steady_clock::now();
    auto env = ort::env();
    if (!env.ok())
        return error("初始化推理引擎失败: " + env.error_text());
    SessionOptionsOwner options;
    if (OrtStatus* s = api().CreateSessionOptions(&options.p))
        return error("初始化推理引擎失败: " + take_message(s));
    if (prefer_gpu) {
        if (auto r = register_gpu_provider(options.p); r.ok()) {
            set_accel_mode("coreml");
            diag_line("执行提供方：CoreML → CPU");
        } else {
            set_accel_mode("cpu");
            diag_line("CoreML 配置失败，回退 CPU: " + r.error_text());
        }
    } else {
        set_accel_mode("cpu");
        diag_line("执行提供方：CPU（用户关闭显卡加速）");
    }
    if (OrtStatus* s = api().SetSessionGraphOptimizationLevel(options.p, ORT_ENABLE_BASIC))
        return error("配置推理引擎失败: " + take_message(s));
    // The result is not checked, so a failure to set the log level does not stop the load.
    take_message(api().SetSessionLogSeverityLevel(options.p, 3));
    OrtSession* raw = nullptr;
    if (OrtStatus* s = api().CreateSession(*env, model_path.c_str(), options.p, &raw))
        return error("加载消除模型失败: " + take_message(s));
    Session session(raw);
    ++g_sessions_loaded;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    diag_line(fill("加载会话耗时 {} ms（prefer_gpu={}）", std::to_string(ms),
                   prefer_gpu ? "true" : "false"));
    return session;
}

Result<std::vector<float>> with_session(const std::filesystem::path& model_path, bool prefer_gpu,
                                        const Inference& inference) {
    auto& cell = engine_cell();
    // Held through the load and the inference, not just the lookup; that is what makes
    // reset_inpaint_engine wait for a running inference. The mutex is not recursive, so
    // `inference` must not call with_session or reset_inpaint_engine itself.
    std::lock_guard lock(cell.mu);
    auto& engine = cell.value;
    const bool reuse = engine && engine->path == model_path && engine->prefer_gpu == prefer_gpu;
    if (!reuse) {
        // The new session is built while the old one is still held, so both are in memory for a
        // while. If the load fails, TRY returns here and the old engine stays usable.
        auto session = TRY(load_session(model_path, prefer_gpu));
        engine.reset();
        engine = Engine{model_path, std::move(session), prefer_gpu};
    }
    if (!engine)
        return error("消除引擎未就绪");
    const unsigned running = ++g_running;
    unsigned seen = g_max_overlap.load();
    // Raises the maximum unless another thread has stored a value at least as high. A failed
    // exchange reloads `seen` and the test runs again. The first inference has running 1 and seen
    // 0 and stores 1; a later one on its own finds 1 > 1 false and stores nothing.
    while (running > seen && !g_max_overlap.compare_exchange_weak(seen, running)) {
    }
    auto result = inference(engine->session.get());
    --g_running;
    return result;
}

Result<std::vector<float>> run_inference(OrtSession* session, const std::vector<float>& image,
                                         const std::vector<float>& mask, OrtRunOptions* options) {
    OrtMemoryInfo* raw_info = nullptr;
    if (OrtStatus* s = api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &raw_info))
        return error("构造图像张量失败: " + take_message(s));
    ort::MemoryInfoPtr info(raw_info);
    // The tensor wraps the vector's memory without copying it, so `data` must outlive the value
    // and stay unchanged until Run returns. The shapes below need 786432 floats for the image and
    // 262144 for the mask.
    auto tensor = [&](const std::vector<float>& data, std::vector<std::int64_t> dims,
                      const char* prefix) -> Result<ort::ValuePtr> {
        OrtValue* value = nullptr;
        // The runtime only reads inputs; its signature is not const-correct.
        if (OrtStatus* s = api().CreateTensorWithDataAsOrtValue(
                info.get(), const_cast<float*>(data.data()), data.size() * sizeof(float),
                dims.data(), dims.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &value))
            return error(prefix + take_message(s));
        return ort::ValuePtr(value);
    };
    auto image_value = TRY(tensor(image, {1, 3, 512, 512}, "构造图像张量失败: "));
    auto mask_value = TRY(tensor(mask, {1, 1, 512, 512}, "构造蒙版张量失败: "));
    // Run pairs the two arrays by position, so a name and its value must have the same index.
    const char* names[] = {"image", "mask"};
    const OrtValue* inputs[] = {image_value.get(), mask_value.get()};

    std::size_t outputs = 0;
    if (OrtStatus* s = api().SessionGetOutputCount(session, &outputs))
        return error("消除推理失败: " + take_message(s));
    if (outputs == 0)
        return error("读取推理结果失败: the model has no output");
    char* first_name = nullptr;
    if (OrtStatus* s =
            api().SessionGetOutputName(session, 0, ort::default_allocator(), &first_name))
        return error("消除推理失败: " + take_message(s));
    // The runtime allocated the name. Copying it lets the original be freed at once, while the
    // copy stays alive for Run.
    std::string output_name = first_name;
    take_message(api().AllocatorFree(ort::default_allocator(), first_name));
    const char* output_names[] = {output_name.c_str()};

    OrtValue* out = nullptr;
    if (OrtStatus* s = api().Run(session, options, names, inputs, 2, output_names, 1, &out)) {
        std::string message = take_message(s);
        // A terminated run comes back as an ordinary failure that only its message tells apart.
        // The text is lowered so that upper or lower case does not matter, and a match becomes
        // kCancelled, which callers can tell from a real error.
        std::string lower = message;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (lower.find("terminate") != std::string::npos)
            return error(kCancelled);
        return error("消除推理失败: " + message);
    }
    ort::ValuePtr output(out);
    OrtTensorTypeAndShapeInfo* raw_shape = nullptr;
    if (OrtStatus* s = api().GetTensorTypeAndShape(out, &raw_shape))
        return error("读取推理结果失败: " + take_message(s));
    ort::TensorInfoPtr shape(raw_shape);
    ONNXTensorElementDataType type{};
    std::size_t count = 0;
    if (OrtStatus* s = api().GetTensorElementType(raw_shape, &type))
        return error("读取推理结果失败: " + take_message(s));
    // The data is read through a float pointer below, so another element type must stop here.
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        return error("读取推理结果失败: the output is not a float tensor");
    if (OrtStatus* s = api().GetTensorShapeElementCount(raw_shape, &count))
        return error("读取推理结果失败: " + take_message(s));
    float* data = nullptr;
    // An empty output leaves `data` null, and the null range of length 0 then makes an empty
    // vector.
    if (count > 0) {
        if (OrtStatus* s = api().GetTensorMutableData(out, reinterpret_cast<void**>(&data)))
            return error("读取推理结果失败: " + take_message(s));
    }
    return std::vector<float>(data, data + count);
}

void reset_inpaint_engine() {
    {
        // The block ends the engine lock before the cancel, so it is not held while the slot's and
        // the run's locks are taken.
        auto& cell = engine_cell();
        std::lock_guard lock(cell.mu);
        cell.value.reset();
    }
    (void)cancel_inpaint();
}

void set_accel_mode(std::string mode) {
    auto& cell = mode_cell();
    std::lock_guard lock(cell.mu);
    cell.value = std::move(mode);
}

Result<void> cancel_inpaint() {
    // Copying the pointer out frees the slot's lock before the terminate call, and keeps the run
    // alive if its scope ends meanwhile.
    std::shared_ptr<ActiveRun> run;
    {
        auto& slot = active_slot();
        std::lock_guard lock(slot.mu);
        run = slot.value;
    }
    if (!run)
        return {};
    return run->cancel();
}

InpaintAccelStatus get_inpaint_accel_status() {
    std::string mode;
    {
        auto& cell = mode_cell();
        std::lock_guard lock(cell.mu);
        mode = cell.value;
    }
    // A mode other than these three gets the last label. The label has to be chosen before `mode`
    // is moved into the result.
    std::string label = mode == "cpu"        ? "本机加速：CPU"
                        : mode == "coreml"   ? "本机加速：显卡优先（CoreML）"
                        : mode == "directml" ? "本机加速：显卡优先（DirectML）"
                                             : "本机加速：显卡优先（首次抹掉时启用）";
    return {std::move(mode), std::move(label)};
}

// Works on a session of its own that ends with the call, so the engine, the mode and the counters
// stay as they are. It walks the model's inputs, marks the two wanted ones as found once type and
// shape fit, and reports the first one left unmarked. Inputs with other names are ignored.
Result<void> check_inpaint_model(const std::filesystem::path& model_path) {
    auto env = ort::env();
    if (!env.ok())
        return error(env.error_text());
    SessionOptionsOwner options;
    if (OrtStatus* s = api().CreateSessionOptions(&options.p))
        return error(take_message(s));
    take_message(api().SetSessionLogSeverityLevel(options.p, 3));
    // Checking names and shapes needs no graph work.
    take_message(api().SetSessionGraphOptimizationLevel(options.p, ORT_DISABLE_ALL));
    OrtSession* raw = nullptr;
    if (OrtStatus* s = api().CreateSession(*env, model_path.c_str(), options.p, &raw))
        return error(take_message(s));
    Session session(raw);
    std::size_t count = 0;
    if (OrtStatus* s = api().SessionGetInputCount(raw, &count))
        return error(take_message(s));
    struct Wanted {
        const char* name;
        std::vector<std::int64_t> dims;
        bool found = false;
    };
    Wanted wanted[] = {{"image", {1, 3, 512, 512}}, {"mask", {1, 1, 512, 512}}};
    for (std::size_t i = 0; i < count; ++i) {
        char* name = nullptr;
        if (OrtStatus* s = api().SessionGetInputName(raw, i, ort::default_allocator(), &name))
            return error(take_message(s));
        std::string input = name;
        take_message(api().AllocatorFree(ort::default_allocator(), name));
        auto it = std::find_if(std::begin(wanted), std::end(wanted),
                               [&](const Wanted& w) { return input == w.name; });
        if (it == std::end(wanted))
            continue;
        OrtTypeInfo* type_info = nullptr;
        if (OrtStatus* s = api().SessionGetInputTypeInfo(raw, i, &type_info))
            return error(take_message(s));
        std::unique_ptr<OrtTypeInfo, void (*)(OrtTypeInfo*)> owned(
            type_info, [](OrtTypeInfo* p) { api().ReleaseTypeInfo(p); });
        // A view into type_info that is not released by itself; it is valid only while `owned`
        // lives. It stays null when the input is not a tensor.
        const OrtTensorTypeAndShapeInfo* tensor = nullptr;
        if (OrtStatus* s = api().CastTypeInfoToTensorInfo(type_info, &tensor); s || !tensor) {
            take_message(s);
            return error(fill("input \"{}\" is not a tensor", input));
        }
        ONNXTensorElementDataType type{};
        std::size_t rank = 0;
        if (OrtStatus* s = api().GetTensorElementType(tensor, &type))
            return error(take_message(s));
        if (OrtStatus* s = api().GetDimensionsCount(tensor, &rank))
            return error(take_message(s));
        std::vector<std::int64_t> dims(rank);
        if (OrtStatus* s = api().GetDimensions(tensor, dims.data(), rank))
            return error(take_message(s));
        if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
            return error(fill("input \"{}\" is not float", input));
        // The rank must match exactly, but a dimension of 0 or less counts as open: [-1,3,512,512]
        // fits the image input, while [1,3,256,256] and [3,512,512] do not.
        bool fits = rank == it->dims.size();
        for (std::size_t d = 0; fits && d < rank; ++d)
            fits = dims[d] <= 0 || dims[d] == it->dims[d];
        if (!fits)
            return error(fill("input \"{}\" has the shape {}, expected {}", input,
                              tensor_dims_text(dims), tensor_dims_text(it->dims)));
        it->found = true;
    }
    for (const auto& w : wanted)
        if (!w.found)
            return error(fill("the model has no input \"{}\"", w.name));
    return {};
}

// The two counters are read one after the other, so they need not belong to the same moment.
EngineCounters engine_counters() {
    return {g_sessions_loaded.load(), g_max_overlap.load()};
}

}  // namespace qb::inpaint
