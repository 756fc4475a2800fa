/*
 * Counts the physical cores this process may use and turns the count into session settings. The
 * count starts from the process's CPU affinity mask and merges logical siblings through Linux's
 * topology files. Both configurations derive their thread numbers from it, and the second
 * overrides only that number.
 */
#include "velkocr/core/inference/machine.h"

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace qb::velkocr {
namespace {

// The topology value of one CPU, or -1 when the system does not say.
long topology(int cpu, const char* name) {
    std::ifstream in("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/" + name);
    long v = -1;
    in >> v;
    return in ? v : -1;
}

}  // namespace

std::size_t physical_cores_available() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return std::max(1u, std::thread::hardware_concurrency());
    // Core ids may repeat in another package, so the pair is the key: (0, 1) and (1, 1) are two
    // cores, while two siblings that both report (0, 1) are one.
    std::set<std::pair<long, long>> cores;
    std::size_t logical = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set))
            continue;
        ++logical;
        const long package = topology(cpu, "physical_package_id");
        const long core = topology(cpu, "core_id");
        // Without topology every CPU is its own core.
        cores.emplace(package, core < 0 ? -1 - cpu : core);
    }
    return std::max<std::size_t>(1, cores.empty() ? logical : cores.size());
}

OrtSessionConfig machine_session_config() {
    OrtSessionConfig c;
    // Rounded up so that a single core still gives a thread: 1 core gives 1, 5 give 3, 8 give 4.
    c.intra_threads = (physical_cores_available() + 1) / 2;
    c.inter_threads = 1;
    c.optimization_level = 4;
    c.log_severity_level = 3;
    c.session_config_entries = std::map<std::string, std::string>{
        {"session.intra_op.allow_spinning", "0"},
        {"session.inter_op.allow_spinning", "0"},
    };
    return c;
}

OrtSessionConfig side_by_side_session_config() {
    OrtSessionConfig c = machine_session_config();
    c.intra_threads = std::min<std::size_t>(2, physical_cores_available());
    return c;
}

}  // namespace qb::velkocr
