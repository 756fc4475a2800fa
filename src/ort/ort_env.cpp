#include "ort/ort_env.h"

#include <stdlib.h>

#include <mutex>

namespace qb::ort {

const OrtApi& api() {
    static const OrtApi* table = OrtGetApiBase()->GetApi(ORT_API_VERSION);
    return *table;
}

namespace {
struct EnvDeleter {
    void operator()(OrtEnv* e) const { api().ReleaseEnv(e); }
};

// Creating the environment makes the runtime's telemetry write a device identifier and a database
// into the user's cache folder, before any call could turn telemetry off; the runtime's own switch
// is this variable, read at that moment. Set before main, while the process has one thread.
[[maybe_unused]] const bool telemetry_off = ::setenv("ORT_DISABLE_TELEMETRY", "1", 1) == 0;
}  // namespace

Result<OrtEnv*> env() {
    static std::mutex lock;
    // Released at exit after every session: a session needs the environment first, so any static
    // that holds one was constructed later and is destroyed earlier.
    static std::unique_ptr<OrtEnv, EnvDeleter> created;
    std::lock_guard guard(lock);
    if (created)
        return created.get();
    OrtEnv* e = nullptr;
    // Warnings and worse reach stderr; sessions narrow this further with their own severity.
    if (OrtStatus* s = api().CreateEnv(ORT_LOGGING_LEVEL_WARNING, "quillbox", &e))
        return error(take_message(s));
    created.reset(e);
    // Nothing of the program's use may leave the machine; a failure leaves the variable's effect.
    take_message(api().DisableTelemetryEvents(e));
    return e;
}

std::string version() {
    return OrtGetApiBase()->GetVersionString();
}

std::string take_message(OrtStatus* status) {
    if (!status)
        return {};
    StatusPtr owned(status);
    return api().GetErrorMessage(status);
}

OrtAllocator* default_allocator() {
    OrtAllocator* a = nullptr;
    // Cannot fail for the default allocator; a status would only be leaked, so release it.
    take_message(api().GetAllocatorWithDefaultOptions(&a));
    return a;
}

}  // namespace qb::ort
