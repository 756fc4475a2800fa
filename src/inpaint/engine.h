// The one object-removal session of the process, its acceleration mode, and the active-run slot
// through which a running erase is cancelled.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <onnxruntime_c_api.h>

#include "common/json.h"
#include "common/result.h"

namespace qb::inpaint {

inline constexpr const char* kCancelled = "已取消消除";

struct InpaintAccelStatus {
    std::string mode;
    std::string label;
};
void to_json(Json& j, const InpaintAccelStatus& s);

// One erase call as the cancel command sees it: marked once cancelled, and holding the run
// options of its current inference so that one stops at once.
class ActiveRun {
  public:
    ~ActiveRun();
    // A fresh handle for the next inference; already terminated when the call was cancelled.
    // The error is "无法创建推理选项: {}".
    Result<OrtRunOptions*> next_options();
    // Marks the call and terminates its current inference; the error is "无法中断消除: {}".
    Result<void> cancel();
    bool cancelled() const;

  private:
    mutable std::mutex mu_;
    OrtRunOptions* options_ = nullptr;
    bool cancelled_ = false;
};

// Puts the call into the active-run slot (replacing what is there) for as long as it lives.
class ActiveRunScope {
  public:
    ActiveRunScope();
    ~ActiveRunScope();
    ActiveRunScope(const ActiveRunScope&) = delete;
    ActiveRunScope& operator=(const ActiveRunScope&) = delete;
    ActiveRun& run() { return *run_; }
    // Puts this call back into the slot, in case another call took it meanwhile.
    void claim_slot();

  private:
    std::shared_ptr<ActiveRun> run_;
};

using Inference = std::function<Result<std::vector<float>>(OrtSession*)>;

// Runs `inference` on the engine's session, loading the model first when the engine is empty or
// holds another path or preference. Inferences of concurrent calls run one after another.
Result<std::vector<float>> with_session(const std::filesystem::path& model_path, bool prefer_gpu,
                                        const Inference& inference);

struct OrtSessionDeleter {
    void operator()(OrtSession* s) const;
};
using Session = std::unique_ptr<OrtSession, OrtSessionDeleter>;

Result<Session> load_session(const std::filesystem::path& model_path, bool prefer_gpu);

// The model's first output for the named inputs "image" [1,3,512,512] and "mask" [1,1,512,512].
Result<std::vector<float>> run_inference(OrtSession* session, const std::vector<float>& image,
                                         const std::vector<float>& mask, OrtRunOptions* options);

// Drops the session (after a running inference ends), then cancels what is active.
void reset_inpaint_engine();
void set_accel_mode(std::string mode);

// Answers nothing when idle.
Result<void> cancel_inpaint();
InpaintAccelStatus get_inpaint_accel_status();

// Opens the file on CPU and checks that it takes float inputs "image" [1,3,512,512] and "mask"
// [1,1,512,512] (dimensions the file leaves open pass); the error is the cause alone.
Result<void> check_inpaint_model(const std::filesystem::path& model_path);

// For tests: sessions built so far, and the most inferences ever seen running at once.
struct EngineCounters {
    unsigned sessions_loaded = 0;
    unsigned max_overlap = 0;
};
EngineCounters engine_counters();

}  // namespace qb::inpaint
