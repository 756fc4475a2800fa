// Payloads of the progress events the core sends to the page.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/events.h"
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

// Concurrent tasks never read each other's progress: a command given the caller's `progressId`
// sends its progress events through this emitter, which echoes the id in every payload object.
// With no id the payloads go out as they are.
class ProgressEmitter {
  public:
    ProgressEmitter(const Emitter& events, std::optional<std::string> id) {
        tagged_.set_sink(std::make_shared<Tagging>(events, std::move(id)));
    }
    const Emitter& events() const { return tagged_; }

  private:
    class Tagging : public EventSink {
      public:
        Tagging(const Emitter& events, std::optional<std::string> id)
            : events_(events), id_(std::move(id)) {}
        void send(std::string_view event, const Json& payload) override {
            if (!id_ || !payload.is_object())
                return events_.emit(event, payload);
            Json tagged = payload;
            tagged["progressId"] = *id_;
            events_.emit(event, tagged);
        }

      private:
        const Emitter& events_;
        std::optional<std::string> id_;
    };
    Emitter tagged_;
};

}  // namespace qb
