// The process's running folder watcher: at most one, replaced as a whole by each start.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qb {

// A stop flag that also wakes a thread waiting on its descriptor, so a stop takes effect at once
// rather than at the waiter's next timeout.
class StopSignal {
  public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void set();
    bool is_set() const { return set_.load(); }
    // Readable once the signal is set.
    int fd() const { return fd_; }
    // Sleeps up to `timeout`; true when the signal is set.
    bool wait_for(std::chrono::milliseconds timeout) const;

  private:
    std::atomic<bool> set_{false};
    int fd_ = -1;
};

class WatchState {
  public:
    WatchState() = default;
    // Stops the running watcher and waits for every watch thread.
    ~WatchState();
    WatchState(const WatchState&) = delete;
    WatchState& operator=(const WatchState&) = delete;

    // Stops the running watcher, if any, and runs `body` on a new thread as the running one. Both
    // happen under one lock, so two starts never leave a watcher that nothing can stop.
    void replace(std::function<void(const StopSignal&)> body);
    // Stops the running watcher, if any; its thread ends by itself.
    void stop();

  private:
    struct Thread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    void join_ended();  // mu_ held

    std::mutex mu_;
    std::shared_ptr<StopSignal> running_;  // the running watcher's flag
    std::vector<Thread> threads_;          // the running one and those still stopping
};

}  // namespace qb
