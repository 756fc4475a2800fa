// bench_folder_watch [FILES]: close → "folder-watch-files" latency against `inotifywait -m`
// (which reports without debouncing), as a ratio to the 800 ms debounce; and the baseline scan
// of a folder of FILES files against `find -maxdepth 1 -printf`.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/folder_watch.h"
#include "lib/in_process.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Counts events whatever their name or content. The mutex guards count, because send may run on
// another thread than the waiting benchmark.
struct Arrivals : qb::EventSink {
    std::mutex mu;
    std::condition_variable cv;
    int count = 0;
    void send(std::string_view, const qb::Json&) override {
        std::lock_guard lock(mu);
        ++count;
        cv.notify_all();
    }
    // Waits until the total since the start reaches n, not for n more events. The count is tested
    // under the lock before sleeping, so an event that came early is not missed. Returns false
    // after five seconds.
    bool wait_for(int n) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return count >= n; });
    }
};

// Creates or truncates the file, writes eight bytes and closes it. The close is the moment that
// inotifywait's close_write reports.
void write_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    (void)!::write(fd, "quillbox", 8);
    ::close(fd);
}

// Median latency of `inotifywait -m -e close_write` reporting a new file.
double inotifywait_latency(const std::string& dir, int rounds) {
    // exec replaces the shell, so no extra process sits between. stdbuf -oL flushes each line;
    // into a pipe the output would otherwise be held until a block filled, and the latency would
    // be meaningless.
    std::string cmd = "exec stdbuf -oL inotifywait -q -m -e close_write --format %f '" + dir + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // until it watches
    std::vector<double> lat;
    char line[4096];
    for (int i = 0; i < rounds; ++i) {
        auto t = Clock::now();
        write_file(dir + "/peer" + std::to_string(i) + ".pdf");
        // Blocks until the name of the new file is printed. End of output ends the rounds early
        // with the samples taken so far.
        if (!std::fgets(line, sizeof line, p))
            break;
        lat.push_back(ms_since(t));
    }
    // inotifywait only notices the closed pipe when it next reports: give it one more file.
    std::thread nudge([&] {
        // The delay lets pclose shut the read end first. The report of this last file then hits a
        // broken pipe and ends inotifywait, which pclose is waiting for.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        write_file(dir + "/last.pdf");
    });
    ::pclose(p);
    nudge.join();
    std::sort(lat.begin(), lat.end());
    // With five samples this is the third smallest; -1 stands for no sample at all.
    return lat.empty() ? -1 : lat[lat.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 50000;
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char templ[] = "/tmp/qbbench-XXXXXX";
    const std::string root = ::mkdtemp(templ);
    // Separate folders keep the files of one part from raising events in another.
    const std::string watched = root + "/watched", peer = root + "/peer", big = root + "/big";
    fs::create_directories(watched);
    fs::create_directories(peer);
    fs::create_directories(big);

    // Latency through the real watcher, default timing.
    qb::InProcess calls;
    auto arrivals = std::make_shared<Arrivals>();
    // The sink is in place before the watcher starts, so no event goes uncounted.
    calls.app().events.set_sink(arrivals);
    (void)qb::folder_watch_start(calls.app(), watched, std::nullopt, std::nullopt);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int rounds = 5;
    std::vector<double> ours;
    for (int i = 0; i < rounds; ++i) {
        auto t = Clock::now();
        write_file(watched + "/f" + std::to_string(i) + ".pdf");
        // Expects one event per file, so round i waits for a total of i + 1. Waiting here also
        // keeps the next file out of this one's debounce period.
        if (!arrivals->wait_for(i + 1))
            break;
        ours.push_back(ms_since(t));
    }
    // Stopped before the other parts, so that the watcher does not run beside inotifywait or the
    // scan.
    qb::folder_watch_stop(calls.app());
    std::sort(ours.begin(), ours.end());
    const double our_ms = ours.empty() ? -1 : ours[ours.size() / 2];
    const double peer_ms = inotifywait_latency(peer, rounds);
    std::printf(
        "latency: watcher %.1f ms (debounce 800 ms, ratio %.3f, target <= 1.10); "
        "inotifywait %.2f ms without debouncing\n",
        our_ms, our_ms / 800.0, peer_ms);

    // Baseline scan of a large folder.
    for (int i = 0; i < files; ++i) write_file(big + "/doc" + std::to_string(i) + ".pdf");
    // Started only after the files exist, so creating them is not part of the scan time.
    auto t = Clock::now();
    auto hints = qb::scan_folder_hints(big, {});
    const double scan_ms = ms_since(t);
    t = Clock::now();
    // Printing size and modification time makes find look up each file's metadata, not just list
    // names. The output is discarded, so no disk or terminal slows it.
    std::string find = "find '" + big + "' -maxdepth 1 -printf '%s %T@\\n' > /dev/null";
    if (std::system(find.c_str()) != 0)
        std::fprintf(stderr, "find failed\n");
    const double find_ms = ms_since(t);
    std::printf(
        "scan of %d files: watcher %.1f ms (%zu hints), find -printf %.1f ms, "
        "ratio %.2f (target <= 2)\n",
        files, scan_ms, hints.size(), find_ms, scan_ms / find_ms);

    fs::remove_all(root);
    return 0;
}
