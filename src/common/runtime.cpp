/*
 * Runs posted jobs on worker threads that share one queue, one mutex and one condition variable.
 * Posting adds a thread when idle workers are too few, and a worker above the minimum retires
 * after an idle timeout. A retiring worker leaves its handle in `exited_` for a later `post` or
 * the destructor to join.
 */
#include "common/runtime.h"

#include <algorithm>

namespace qb {

ThreadPool::ThreadPool(unsigned min_threads, unsigned max_threads,
                       std::chrono::milliseconds idle_timeout)
    : min_(min_threads),
      max_(std::max(1u, std::max(min_threads, max_threads))),
      idle_timeout_(idle_timeout) {
    // New workers wait on this lock until the whole starting set is in `threads_`.
    std::lock_guard lock(mu_);
    for (unsigned i = 0; i < min_; ++i) start_thread();
}

ThreadPool::~ThreadPool() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    cv_.notify_all();
    dropped.clear();  // outside the lock: a dropped job's destructor may post elsewhere
    std::map<std::thread::id, std::thread> threads;
    std::vector<std::thread> exited;
    {
        // Joining happens after the lock is released, since the workers need it to see `stopping_`
        // and leave.
        std::lock_guard lock(mu_);
        threads.swap(threads_);
        exited.swap(exited_);
    }
    for (auto& [id, t] : threads) t.join();
    for (auto& t : exited) t.join();
}

void ThreadPool::post(std::function<void()> job) {
    {
        std::lock_guard lock(mu_);
        if (stopping_)
            return;  // dropped unrun
        reap_exited();
        queue_.push_back(std::move(job));
        // A notified worker counts as idle until it wakes, so the queue length is compared. One
        // idle worker and two queued jobs start another thread.
        if (idle_ < queue_.size() && threads_.size() < max_)
            start_thread();
    }
    cv_.notify_one();
}

void ThreadPool::start_thread() {
    std::thread t([this] { worker(); });
    auto id = t.get_id();
    threads_.emplace(id, std::move(t));
}

void ThreadPool::reap_exited() {
    // A handle gets here just before its worker releases the mutex and returns, so joining with
    // the mutex held is brief.
    for (auto& t : exited_) t.join();
    exited_.clear();
}

void ThreadPool::worker() {
    std::unique_lock lock(mu_);
    for (;;) {
        ++idle_;
        bool woke =
            cv_.wait_for(lock, idle_timeout_, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (stopping_)
            return;
        if (!woke) {
            if (threads_.size() > min_) {
                auto self = threads_.find(std::this_thread::get_id());
                exited_.push_back(std::move(self->second));
                threads_.erase(self);
                return;
            }
            continue;
        }
        auto job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        job();
        // Destroys the closure while unlocked, so its destructor may call `post`.
        job = nullptr;
        lock.lock();
    }
}

namespace {
constexpr unsigned kMaxTaskWorkers = 64;

unsigned default_task_workers() {
    return std::max(4u, std::thread::hardware_concurrency());
}
}  // namespace

Runtime::Runtime() : Runtime(Options{}) {}

// `blocking_` has a minimum of 0 and starts its first thread with its first job. The single worker
// of `request_` is what keeps requests in order.
Runtime::Runtime(Options o)
    : blocking_(0, o.blocking_max),
      // Tasks that block inside themselves (a split, a download) must not starve the rest.
      tasks_(o.task_workers ? o.task_workers : default_task_workers(), kMaxTaskWorkers),
      request_(1, 1) {}

}  // namespace qb
