// Whether a process still runs, for tests that check a child was ended with everything it started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace qb::test {

// A zombie waiting for its parent counts as ended: it runs nothing any more.
inline bool process_running(pid_t pid) {
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Waits up to `limit` for the process to end.
inline bool process_ends_within(pid_t pid, std::chrono::milliseconds limit) {
    for (auto until = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(10)))
        if (!process_running(pid))
            return true;
    return !process_running(pid);
}

}  // namespace qb::test
