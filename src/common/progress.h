// Payloads of the progress events the core sends to the page.
#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"

namespace qb {

// "image-compress-progress", "ocr-progress", "excel-*-progress", "update-download-progress", …
struct ProgressPayload {
    std::uint8_t percent = 0;
    std::string message;
};

// "inpaint-progress"
struct InpaintProgressPayload {
    std::uint32_t current = 0;
    std::uint32_t total = 0;
    std::string message;
};

inline void to_json(Json& j, const ProgressPayload& p) {
    j = Json{{"percent", p.percent}, {"message", p.message}};
}

inline void to_json(Json& j, const InpaintProgressPayload& p) {
    j = Json{{"current", p.current}, {"total", p.total}, {"message", p.message}};
}

}  // namespace qb
