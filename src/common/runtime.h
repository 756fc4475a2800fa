// Where commands run: async task workers, a separate blocking pool for long jobs, and one serial
// request thread for the commands that run one at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace qb {

// A pool of worker threads between min and max in number; threads above min leave when idle.
// Jobs still queued when the pool is destroyed are dropped unrun (their closures destroyed).
class ThreadPool {
  public:
    ThreadPool(unsigned min_threads, unsigned max_threads,
               std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void post(std::function<void()> job);

  private:
    void worker();
    void start_thread();  // mu_ held
    void reap_exited();   // mu_ held

    const unsigned min_, max_;
    const std::chrono::milliseconds idle_timeout_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::map<std::thread::id, std::thread> threads_;
    std::vector<std::thread> exited_;
    unsigned idle_ = 0;
    bool stopping_ = false;
};

class Runtime {
  public:
    struct Options {
        unsigned task_workers = 0;  // 0: max(4, hardware threads)
        unsigned blocking_max = 64;
    };
    Runtime();
    explicit Runtime(Options options);

    // An asynchronous task.
    void spawn(std::function<void()> job) { tasks_.post(std::move(job)); }
    // Blocking work handed over by a task.
    void spawn_blocking(std::function<void()> job) { blocking_.post(std::move(job)); }
    // The request thread: jobs run one at a time, in order.
    void post_request(std::function<void()> job) { request_.post(std::move(job)); }

  private:
    // Destroyed in reverse order: the request thread and tasks first, the pool they feed last.
    ThreadPool blocking_;
    ThreadPool tasks_;
    ThreadPool request_;
};

}  // namespace qb
