// The one ONNX Runtime environment of the process, shared by recognition and object removal, and
// RAII owners for the C API's handles.
#pragma once

#include <memory>
#include <string>

#include <onnxruntime_c_api.h>

#include "common/result.h"

namespace qb::ort {

// The API table of the linked runtime (ORT_API_VERSION of the headers).
const OrtApi& api();

// Created on first use and kept for the life of the process; the error is ONNX Runtime's message.
Result<OrtEnv*> env();

// The runtime's version, e.g. "1.29.0".
std::string version();

struct StatusDeleter {
    void operator()(OrtStatus* s) const { api().ReleaseStatus(s); }
};
struct SessionOptionsDeleter {
    void operator()(OrtSessionOptions* p) const { api().ReleaseSessionOptions(p); }
};
struct SessionDeleter {
    void operator()(OrtSession* p) const { api().ReleaseSession(p); }
};
struct ValueDeleter {
    void operator()(OrtValue* p) const { api().ReleaseValue(p); }
};
struct MemoryInfoDeleter {
    void operator()(OrtMemoryInfo* p) const { api().ReleaseMemoryInfo(p); }
};
struct TypeInfoDeleter {
    void operator()(OrtTensorTypeAndShapeInfo* p) const { api().ReleaseTensorTypeAndShapeInfo(p); }
};

using StatusPtr = std::unique_ptr<OrtStatus, StatusDeleter>;
using SessionOptionsPtr = std::unique_ptr<OrtSessionOptions, SessionOptionsDeleter>;
using SessionPtr = std::unique_ptr<OrtSession, SessionDeleter>;
using ValuePtr = std::unique_ptr<OrtValue, ValueDeleter>;
using MemoryInfoPtr = std::unique_ptr<OrtMemoryInfo, MemoryInfoDeleter>;
using TensorInfoPtr = std::unique_ptr<OrtTensorTypeAndShapeInfo, TypeInfoDeleter>;

// The message of a failed status (releases it); empty for success.
std::string take_message(OrtStatus* status);

// The runtime's default CPU allocator; owned by the runtime, never released.
OrtAllocator* default_allocator();

}  // namespace qb::ort
