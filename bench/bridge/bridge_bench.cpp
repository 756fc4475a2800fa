// The in-process reference for the bridge benchmark: the same calls through the call API, with no
// transport. Prints one JSON line: small-call p50/p99 in ms, pdf_save and pdf_read in MB/s.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "lib/in_process.h"

namespace {

// The steady clock is monotonic, so a change of the system time during a run cannot bend a
// measurement.
double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
    const size_t mb = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 50;
    qb::InProcess core;

    std::vector<double> times;
    for (int i = 0; i < calls; ++i) {
        auto t = std::chrono::steady_clock::now();
        if (!core.call("pdf_default_dir").ok())
            return 1;
        times.push_back(ms_since(t));
    }
    std::sort(times.begin(), times.end());

    namespace fs = std::filesystem;
    // The process id in the name keeps two runs at the same time from writing the same file.
    const std::string path =
        (fs::temp_directory_path() / ("qb-bridge-" + std::to_string(getpid()) + ".bin")).string();
    qb::Bytes bytes(mb * 1024 * 1024);
    // Puts the index of each 4096-byte step in its first byte. The index is cut to eight bits, so
    // the pattern repeats after 256 steps, or 1 MiB.
    for (size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = std::uint8_t(i >> 12);
    // The JSON text carries only a marker with index 0. The bytes themselves go beside it in the
    // list given to call, so none are spelled out as numbers.
    const std::string args = qb::Json{{"path", path}, {"bytes", {{"$qbBin", 0}}}}.dump();
    auto t = std::chrono::steady_clock::now();
    if (!core.call("pdf_save", args, {std::move(bytes)}).ok())
        return 1;
    const double save_ms = ms_since(t);
    t = std::chrono::steady_clock::now();
    if (!core.call("pdf_read", qb::Json{{"path", path}}.dump()).ok())
        return 1;
    const double read_ms = ms_since(t);
    fs::remove(path);
    // With 10000 calls the sorted times are read at indexes 5000 and 9900.
    std::printf("{\"p50\":%.4f,\"p99\":%.4f,\"saveMBs\":%.1f,\"readMBs\":%.1f}\n",
                times[times.size() / 2], times[times.size() * 99 / 100],
                double(mb) / (save_ms / 1000), double(mb) / (read_ms / 1000));
    std::fflush(stdout);
    // _Exit runs no destructors or exit handlers and does not flush stdio, so the line above has
    // to push the result out first.
    std::_Exit(0);
}
