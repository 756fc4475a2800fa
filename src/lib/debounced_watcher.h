// Notifications for the direct entries of a few folders (inotify, not recursive) with debouncing
// of our own: a path is delivered `debounce` after the first event since its last delivery, so
// a burst of events gives one delivery and a long copy is delivered again about every
// `debounce` with its progress.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/result.h"

namespace qb {

// What joins a folder's text and an entry name: the text without trailing "/", then "/".
std::string entry_prefix(const std::string& folder);

class DebouncedWatcher {
  public:
    using Clock = std::chrono::steady_clock;

    struct Batch {
        std::vector<std::string> paths;  // each once: folder text, "/", entry name
        std::vector<std::string> errors;
        // The kernel dropped events: the caller has to compare the folders with what it knows.
        bool overflow = false;
        // Folders that disappeared and are watched again: their entries need the same look.
        std::vector<std::string> rewatched;

        bool empty() const {
            return paths.empty() && errors.empty() && !overflow && rewatched.empty();
        }
    };

    // The error is the system's description.
    static Result<std::unique_ptr<DebouncedWatcher>> create(std::chrono::milliseconds debounce);
    ~DebouncedWatcher();
    DebouncedWatcher(const DebouncedWatcher&) = delete;
    DebouncedWatcher& operator=(const DebouncedWatcher&) = delete;

    // Watches the direct entries of `folder` (symbolic links followed); the error is the
    // system's description.
    Result<void> watch(const std::string& folder);

    // Waits up to `timeout` for the next batch; nothing when the time ran out first or when
    // `wake_fd` became readable.
    std::optional<Batch> next(std::chrono::milliseconds timeout, int wake_fd);

  private:
    struct Folder {
        std::string text;    // as given
        std::string prefix;  // text without trailing "/", then "/"
        int wd = -1;         // -1 while the folder is gone
    };

    DebouncedWatcher(int fd, std::chrono::milliseconds debounce) : fd_(fd), debounce_(debounce) {}
    void read_events(Clock::time_point now);
    void lose(int wd);
    void retry_lost(Clock::time_point now);
    std::optional<Clock::time_point> earliest_due() const;
    void take_due(Clock::time_point now, Batch& batch);

    int fd_;
    std::chrono::milliseconds debounce_;
    std::vector<Folder> folders_;
    // Two folder texts can name one folder (a link), and the kernel gives them one watch.
    std::unordered_map<int, std::vector<size_t>> by_wd_;
    // Paths waiting, by the time of their first event (so oldest first), and the same paths for
    // lookup.
    std::deque<std::pair<Clock::time_point, std::string>> pending_;
    std::unordered_set<std::string> pending_paths_;
    Batch ready_;  // errors, overflow and returned folders not yet delivered
    Clock::time_point next_retry_{};
};

}  // namespace qb
