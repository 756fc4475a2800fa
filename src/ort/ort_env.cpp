#include "ort/ort_env.h"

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
