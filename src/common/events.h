// Events from the core to the page: a name and one JSON payload, broadcast to every app window.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "common/json.h"

namespace qb {

// What the window shell (or a test, or quillbox-call) installs to carry events to the page.
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void send(std::string_view event, const Json& payload) = 0;
};

// Broadcasts to the installed sink. Callable from any thread; with no sink, or when sending
// fails, the event is dropped: no sender ever cares.
class Emitter {
  public:
    void set_sink(std::shared_ptr<EventSink> sink);
    void emit(std::string_view event, const Json& payload) const;

  private:
    mutable std::mutex mu_;
    std::shared_ptr<EventSink> sink_;
};

}  // namespace qb
