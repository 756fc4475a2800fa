#include "common/events.h"

namespace qb {

void Emitter::set_sink(std::shared_ptr<EventSink> sink) {
    std::lock_guard lock(mu_);
    sink_ = std::move(sink);
}

void Emitter::emit(std::string_view event, const Json& payload) const {
    std::shared_ptr<EventSink> sink;
    {
        std::lock_guard lock(mu_);
        sink = sink_;
    }
    if (!sink)
        return;
    try {
        sink->send(event, payload);
    } catch (...) {
        // A failure to send is ignored by every sender.
    }
}

}  // namespace qb
