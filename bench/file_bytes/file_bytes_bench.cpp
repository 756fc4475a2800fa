// pdf_save through the JSON-array path and pdf_read through the in-process call API, against cp.
// Prints MB/s and the memory each needs beyond the input it was handed, with ratios.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "lib/in_process.h"

namespace {

// Returns the number after the first line that starts with field, which must include the colon.
// strtol skips the padding and stops at the unit, so "VmRSS:   12345 kB" gives 12345. A field that
// is not found gives 0.
long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    return 0;
}

// Writing 5 makes Linux lower the recorded peak (VmHWM) to what is resident now, so the next peak
// read belongs to the call in between. The temporary stream closes, and so flushes, at the end of
// the statement.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// One measured operation. For cp, extra_kb is the child's whole peak, since there is no earlier
// reading to subtract.
struct Run {
    double seconds;
    long extra_kb;  // peak resident memory beyond what was resident before
};

// Copies with the system's cp and times it from spawn to exit, so process start-up counts as part
// of its cost.
Run run_cp(const std::string& from, const std::string& to) {
    auto t = std::chrono::steady_clock::now();
    pid_t pid;
    const char* argv[] = {"cp", from.c_str(), to.c_str(), nullptr};
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return {0, 0};
    int status;
    rusage ru{};
    // wait4 reports the usage of this one child, where getrusage would mix in other children.
    // Linux gives ru_maxrss in KB, the unit of status_kb.
    wait4(pid, &status, 0, &ru);
    return {seconds_since(t), ru.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
    const size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
    // Megabytes here are decimal, which matches the division by 1e6 in the printed rates.
    const size_t size = mb * 1000 * 1000;
    namespace fs = std::filesystem;
    std::string dir =
        (fs::temp_directory_path() / ("qb-bench-" + std::to_string(getpid()))).string();
    fs::create_directories(dir);

    // cp first, while this process is small: a spawned child's peak memory starts from ours.
    {
        std::ofstream out(dir + "/in.bin", std::ios::binary);
        // A fixed seed gives the same bytes on each run, so results can be compared.
        std::mt19937_64 rng(42);
        std::string chunk(1 << 20, '\0');
        for (size_t done = 0; done < size; done += chunk.size()) {
            for (auto& c : chunk) c = char(rng());
            // The last chunk is cut to fit: 50 MB takes 47 full chunks of 1,048,576 bytes and a
            // final one of 716,928.
            out.write(chunk.data(), std::streamsize(std::min(chunk.size(), size - done)));
        }
    }
    Run cp = run_cp(dir + "/in.bin", dir + "/cp.bin");
    std::string payload;
    {
        std::ifstream in(dir + "/in.bin", std::ios::binary);
        payload.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The page's form: {"path": …, "bytes": [n, n, …]}.
    std::string args = "{\"path\":\"" + dir + "/out.bin\",\"bytes\":[";
    // A byte needs at most three digits and a comma, hence four characters each. Random bytes
    // average about 3.6, so 50 MB becomes roughly 179 MB of text, built with little or no
    // regrowth.
    args.reserve(size * 4 + 100);
    for (unsigned char c : payload) {
        args += std::to_string(c);
        args += ',';
    }
    // Turns the comma after the last number into the closing bracket: "7,255," becomes "7,255]".
    args.back() = ']';
    args += '}';
    const double json_mb = double(args.size()) / 1e6;
    // Assigning a new string gives up the old buffer, which clear() would keep. The payload is
    // then not resident while the calls are measured.
    payload = std::string();

    qb::InProcess calls;
    (void)calls.call("pdf_default_dir");  // warm the runtime's threads

    reset_peak();
    // Read after args is built, so the argument text is part of the baseline and only what the
    // call adds is counted.
    long before = status_kb("VmRSS:");
    auto t = std::chrono::steady_clock::now();
    auto saved = calls.call("pdf_save", std::move(args));
    // Braces evaluate from left to right, so the clock stops before the status file is read.
    Run save{seconds_since(t), status_kb("VmHWM:") - before};
    if (!saved.ok()) {
        std::fprintf(stderr, "pdf_save failed: %s\n", saved.error_text().c_str());
        return 1;
    }

    reset_peak();
    before = status_kb("VmRSS:");
    t = std::chrono::steady_clock::now();
    // Reads back the file pdf_save has just written, so the two measurements must stay in this
    // order.
    auto read = calls.call("pdf_read", "{\"path\":\"" + dir + "/out.bin\"}");
    Run rd{seconds_since(t), status_kb("VmHWM:") - before};
    // The size is checked because a short read would show up as a better rate. value() is reached
    // only when the call succeeded.
    if (!read.ok() || std::get<qb::Bytes>(read.value()).size() != size) {
        std::fprintf(stderr, "pdf_read failed\n");
        return 1;
    }
    fs::remove_all(dir);

    const double payload_mb = double(size) / 1e6;
    auto rate = [&](const Run& r) { return payload_mb / r.seconds; };
    std::printf("payload %.0f MB (JSON argument text %.0f MB)\n", payload_mb, json_mb);
    std::printf("%-24s %10s %12s %10s %12s\n", "", "MB/s", "extra RSS MB", "vs cp", "RSS/payload");
    std::printf("%-24s %10.0f %12.1f %10s %12s\n", "cp", rate(cp), cp.extra_kb / 1024.0, "1.00",
                "");
    std::printf("%-24s %10.0f %12.1f %10.2f %12.2f\n", "pdf_save (JSON array)", rate(save),
                save.extra_kb / 1024.0, rate(save) / rate(cp), save.extra_kb / 1024.0 / payload_mb);
    std::printf("%-24s %10.0f %12.1f %10.2f %12.2f\n", "pdf_read (raw bytes)", rate(rd),
                rd.extra_kb / 1024.0, rate(rd) / rate(cp), rd.extra_kb / 1024.0 / payload_mb);
    std::printf("targets: save >= 100 MB/s and extra RSS < 4x payload; read >= 1000 MB/s\n");
    return 0;
}
