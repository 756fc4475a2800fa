/*
 * Turns inotify events for direct folder entries into debounced batches. next() drives everything:
 * it retries lost folders, moves due paths into ready_, and otherwise polls and lets read_events()
 * queue new paths in pending_. Errors, overflow and rewatched folders also collect in ready_, so
 * they leave with the next batch. There is no locking and no thread of its own, so watch() and
 * next() must not run at the same time.
 */
#include "lib/debounced_watcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/text.h"

namespace qb {

namespace {

// Deletions and moves out are included, so a delivered path may no longer exist. IN_ONLYDIR makes
// adding a watch fail for anything but a directory.
constexpr std::uint32_t kMask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_MOVED_TO |
                                IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR;
// Paths that fall due within this window after the first one travel in the same batch, so a
// group of files copied together arrives together.
constexpr auto kGather = std::chrono::milliseconds(20);
// How often a folder that disappeared is looked for again.
constexpr auto kRetryLost = std::chrono::seconds(1);

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// "/a/b//" gives "/a/b/", while the root stays "/" instead of becoming "//".
std::string entry_prefix(const std::string& folder) {
    std::string p = folder;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p != "/")
        p += '/';
    return p;
}

Result<std::unique_ptr<DebouncedWatcher>> DebouncedWatcher::create(
    std::chrono::milliseconds debounce) {
    // Non-blocking, because read_events() reads until the queue is empty and would otherwise hang
    // there.
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return error(os_error_text(errno));
    return std::unique_ptr<DebouncedWatcher>(new DebouncedWatcher(fd, debounce));
}

DebouncedWatcher::~DebouncedWatcher() {
    ::close(fd_);
}

Result<void> DebouncedWatcher::watch(const std::string& folder) {
    int wd = ::inotify_add_watch(fd_, folder.c_str(), kMask);
    if (wd < 0)
        return error(os_error_text(errno));
    folders_.push_back({folder, entry_prefix(folder), wd});
    // Stores an index, not a pointer, since folders_ may move its elements as it grows.
    by_wd_[wd].push_back(folders_.size() - 1);
    return {};
}

std::optional<DebouncedWatcher::Batch> DebouncedWatcher::next(std::chrono::milliseconds timeout,
                                                              int wake_fd) {
    const auto give_up = Clock::now() + timeout;
    for (;;) {
        auto now = Clock::now();
        retry_lost(now);
        take_due(now, ready_);
        // Checked before the timeout, so a batch that is ready is delivered even when the time has
        // run out.
        if (!ready_.empty())
            return std::exchange(ready_, Batch{});
        if (now >= give_up)
            return std::nullopt;

        auto until = give_up;
        // Sleeps 20 ms past the oldest path's due time. With a debounce of 500 ms, paths first
        // seen at 0 and 15 ms both leave at about 520 ms, unless another event ends the wait
        // sooner.
        if (auto due = earliest_due())
            until = std::min(until, *due + kGather);
        if (std::any_of(folders_.begin(), folders_.end(), [](auto& f) { return f.wd < 0; }))
            until = std::min(until, next_retry_);
        // Rounded up: a remaining 0.4 ms cut to 0 would make the loop spin until the time is
        // reached.
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        int n = ::poll(fds, 2, int(std::max<long>(wait, 0)));
        if (n < 0 && errno != EINTR) {
            ready_.errors.push_back(os_error_text(errno));
            return std::exchange(ready_, Batch{});
        }
        // The wake descriptor is polled but not read, so it stays readable until the caller drains
        // it. Waiting paths and unread events are kept for the next call.
        if (n > 0 && (fds[1].revents & POLLIN))
            return std::nullopt;
        if (n > 0 && (fds[0].revents & POLLIN))
            read_events(Clock::now());
    }
}

// Drains the kernel queue. All paths queued in one pass get the same `now`, and appending them
// keeps pending_ sorted by time.
void DebouncedWatcher::read_events(Clock::time_point now) {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
        ssize_t len = ::read(fd_, buf, sizeof buf);
        if (len < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                ready_.errors.push_back(os_error_text(errno));
            return;
        }
        for (char* p = buf; p < buf + len;) {
            auto* ev = reinterpret_cast<inotify_event*>(p);
            p += sizeof(inotify_event) + ev->len;
            // Must come before the lookup, because an overflow event belongs to no watch.
            if (ev->mask & IN_Q_OVERFLOW) {
                ready_.overflow = true;
                continue;
            }
            auto it = by_wd_.find(ev->wd);
            // Events can still arrive for a watch already dropped, such as the IN_IGNORED that
            // inotify_rm_watch() causes in lose().
            if (it == by_wd_.end())
                continue;
            if (ev->mask & (IN_IGNORED | IN_MOVE_SELF)) {
                // Gone, or moved away: names under the old text would now mean other files.
                lose(ev->wd);
                continue;
            }
            // Without a name the event concerns the folder itself. A deletion needs nothing here,
            // since the IN_IGNORED that follows it leads to lose().
            if (ev->len == 0)
                continue;
            for (size_t folder : it->second) {
                std::string path = folders_[folder].prefix + ev->name;
                // A path already waiting keeps its first time, so steady writing cannot postpone
                // its delivery.
                if (pending_paths_.insert(path).second)
                    pending_.emplace_back(now, std::move(path));
            }
        }
    }
}

// `wd` must be in by_wd_. Every folder text sharing the watch is marked lost and reported; paths
// already queued are still delivered.
void DebouncedWatcher::lose(int wd) {
    auto it = by_wd_.find(wd);
    for (size_t i : it->second) {
        folders_[i].wd = -1;
        ready_.errors.push_back(folders_[i].text + ": the watched folder is gone");
    }
    by_wd_.erase(it);
    ::inotify_rm_watch(fd_, wd);  // a moved folder is still watched until removed
    next_retry_ = Clock::now() + kRetryLost;
}

void DebouncedWatcher::retry_lost(Clock::time_point now) {
    if (now < next_retry_)
        return;
    bool still_lost = false;
    for (size_t i = 0; i < folders_.size(); ++i) {
        Folder& f = folders_[i];
        if (f.wd >= 0)
            continue;
        // Adding the watch can still fail after the check, if the folder vanishes in between; it
        // then counts as lost and is tried again a second later.
        int wd = is_directory(f.text) ? ::inotify_add_watch(fd_, f.text.c_str(), kMask) : -1;
        if (wd < 0) {
            still_lost = true;
            continue;
        }
        f.wd = wd;
        by_wd_[wd].push_back(i);
        ready_.rewatched.push_back(f.text);
    }
    if (still_lost)
        next_retry_ = now + kRetryLost;
}

std::optional<DebouncedWatcher::Clock::time_point> DebouncedWatcher::earliest_due() const {
    if (pending_.empty())
        return std::nullopt;
    // The debounce is the same for all paths, so the oldest one is also the first to fall due.
    return pending_.front().first + debounce_;
}

void DebouncedWatcher::take_due(Clock::time_point now, Batch& batch) {
    while (!pending_.empty() && now - pending_.front().first >= debounce_) {
        // Erased before the text is moved away on the next line; a path left in this set would
        // never be queued again.
        pending_paths_.erase(pending_.front().second);
        batch.paths.push_back(std::move(pending_.front().second));
        pending_.pop_front();
    }
}

}  // namespace qb
