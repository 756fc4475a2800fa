// Records the "ocr-progress" events a test causes.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "common/events.h"

namespace qb::test {

// One recorded event, compared and printed as a whole so that a mismatch shows both percent and
// message.
struct Progress {
    unsigned percent;
    std::string message;
    bool operator==(const Progress&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Progress& e) {
    return os << e.percent << " " << e.message;
}

class ProgressRecorder : public EventSink {
  public:
    // Events of other names are dropped. Matching ones are appended in arrival order and without a
    // lock, so sends must not overlap.
    void send(std::string_view event, const Json& payload) override {
        if (event == "ocr-progress")
            events.push_back({payload["percent"].get<unsigned>(), payload["message"]});
    }
    std::vector<Progress> events;
};

}  // namespace qb::test
