// Records the {percent, message} progress events a command sends, by event name.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/events.h"

namespace qb::test {

class ProgressSink : public EventSink {
  public:
    void send(std::string_view event, const Json& payload) override {
        std::lock_guard lock(mu_);
        events_.push_back({std::string(event), payload});
    }
    // (percent, message) of every event named `name`, in order.
    std::vector<std::pair<int, std::string>> progress(std::string_view name) {
        std::lock_guard lock(mu_);
        std::vector<std::pair<int, std::string>> out;
        for (const auto& [n, p] : events_)
            if (n == name)
                out.emplace_back(p["percent"].get<int>(), p["message"].get<std::string>());
        return out;
    }
    void clear() {
        std::lock_guard lock(mu_);
        events_.clear();
    }

  private:
    std::mutex mu_;
    std::vector<std::pair<std::string, Json>> events_;
};

}  // namespace qb::test
