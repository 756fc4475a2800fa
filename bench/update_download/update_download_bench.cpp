// The update download against curl: 256 MiB over loopback HTTPS by download_update_package (its
// events counted by a sink that does nothing else) vs `curl --cacert … --resolve … -o`; time
// ratio, peak memory and events per 100 MiB.
// Usage: bench_update_download FOLDER  (FOLDER: scratch space)
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/process.h"
#include "support/https_server.h"
#include "update_installer/update_installer.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 268,435,456 bytes. The shift needs the 64-bit literal type only for sizes beyond int, but the
// loop and the rates below count in 64 bits too.
constexpr std::uint64_t kSize = 256ull << 20;
// Names under .test are reserved and not in public DNS, so both clients need the address mapping
// that server.resolve supplies.
constexpr const char* kHost = "dl.quillbox.test";

// The counter is atomic, so the total stays right even if events arrive from more than one thread.
class CountingSink : public EventSink {
  public:
    void send(std::string_view, const Json&) override { ++count; }
    std::atomic<std::uint64_t> count{0};
};

// A high-water mark that never falls, so the difference of two readings shows only growth beyond
// the earlier peak. Child processes such as curl are not in it.
long peak_rss_kb() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

int run(const std::string& folder) {
    const std::string docroot = folder + "/docroot";
    fs::create_directories(docroot);
    {
        std::ofstream out(docroot + "/Quillbox-bench.dmg", std::ios::binary);
        // The file is written as 256 blocks of 1 MiB. One buffer of the full size would raise the
        // peak before the first reading and hide any growth during the download. The enclosing
        // block closes the file before the server starts.
        std::vector<char> block(1 << 20, 'q');
        for (std::uint64_t i = 0; i < kSize >> 20; ++i) out.write(block.data(), block.size());
    }
    test::HttpsServer server(docroot, kHost);
    if (!server.running()) {
        std::printf("the loopback server did not start\n");
        return 1;
    }
    ::setenv("XDG_CACHE_HOME", (folder + "/cache").c_str(), 1);
    // Our side gets the same CA file and host mapping that curl receives through --cacert and
    // --resolve.
    UpdatePlatform platform;
    platform.download.trusted_hosts = {kHost};
    platform.download.test_ca_file = server.ca_file();
    platform.download.test_resolve = {server.resolve(kHost)};
    const std::string url = "https://" + std::string(kHost) + ":" + std::to_string(server.port()) +
                            "/files/Quillbox-bench.dmg";

    auto sink = std::make_shared<CountingSink>();
    Emitter events;
    events.set_sink(sink);
    std::vector<double> ours, peer;
    // Taken before the first download and compared after the last, so the growth covers all three
    // rounds.
    const long rss_before = peak_rss_kb();
    for (int i = 0; i < 3; ++i) {
        auto start = Clock::now();
        auto r = download_update_package(events, {url, "Quillbox-bench.dmg", "dmg"}, platform);
        ours.push_back(ms_since(start));
        if (!r.ok()) {
            std::printf("ours failed: %s\n", r.error_text().c_str());
            return 1;
        }
        // Each side's file is removed outside its timed part, so every round starts without the
        // previous download.
        fs::remove(*r);
        start = Clock::now();
        auto curl = run_process({"curl", "-s", "--cacert", server.ca_file(), "--resolve",
                                 server.resolve(kHost), "-o", folder + "/curl.out", url});
        peer.push_back(ms_since(start));
        // Two checks: the first catches a command that could not be run, the second one that ran
        // and failed.
        if (!curl.ok() || !curl->succeeded()) {
            std::printf("curl failed\n");
            return 1;
        }
        fs::remove(folder + "/curl.out");
    }
    const double o = median(ours), p = median(peer);
    // The sink counts over all three downloads. 768 events would be 256 per download of 256 MiB,
    // and so 100 per 100 MiB. The 3 must match the loop above.
    const double events_per_100 = double(sink->count) / 3 * (100.0 * (1 << 20)) / double(kSize);
    std::printf("update download of 256 MiB over loopback HTTPS (median of 3, interleaved)\n");
    // Bytes / 1000 / milliseconds equals decimal megabytes per second: 1000 ms gives 268.4 MB/s.
    std::printf("ours  %8.0f ms  %6.1f MB/s  peak RSS growth %ld KB\n", o, kSize / 1e3 / o,
                peak_rss_kb() - rss_before);
    std::printf("curl  %8.0f ms  %6.1f MB/s\n", p, kSize / 1e3 / p);
    std::printf("events per 100 MiB: %.0f\n", events_per_100);
    std::printf("time ratio (ours/curl): %.2fx; target <= 1.2x with flat RSS\n", o / p);
    return 0;
}

}  // namespace
}  // namespace qb

// The exit code is 2 for a missing folder, 1 if the server, our download or curl fails, and 0
// otherwise; a missed target only shows in the printed ratio.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_update_download FOLDER\n");
        return 2;
    }
    return qb::run(argv[1]);
}
