// Records the events a command sends, for tests that wait for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "common/events.h"

namespace qb::test {

class EventLog : public EventSink {
  public:
    struct Event {
        std::string name;
        Json payload;
        std::chrono::steady_clock::time_point at;
    };

    void send(std::string_view event, const Json& payload) override {
        std::lock_guard lock(mu_);
        events_.push_back({std::string(event), payload, std::chrono::steady_clock::now()});
        cv_.notify_all();
    }

    // Waits until `pred(events)` holds or the time runs out; answers the events seen then.
    template <class Pred>
    std::vector<Event> wait(std::chrono::milliseconds timeout, Pred pred) {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, timeout, [&] { return pred(events_); });
        return events_;
    }
    std::vector<Event> wait_count(size_t n, std::chrono::milliseconds timeout) {
        return wait(timeout, [n](const auto& e) { return e.size() >= n; });
    }
    std::vector<Event> all() {
        std::lock_guard lock(mu_);
        return events_;
    }
    void clear() {
        std::lock_guard lock(mu_);
        events_.clear();
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

}  // namespace qb::test
