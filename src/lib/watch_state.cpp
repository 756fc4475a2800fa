/*
 * Runs each watch body on its own thread and ends it through a StopSignal that the thread shares
 * with WatchState. A stop only sets the signal; finished threads are joined by a later replace or
 * stop, or by the destructor.
 */
#include "lib/watch_state.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qb {

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0)
        std::abort();  // out of descriptors: an internal failure
}

StopSignal::~StopSignal() {
    ::close(fd_);
}

void StopSignal::set() {
    // The flag goes first, so a thread woken by the descriptor already finds is_set true.
    set_.store(true);
    std::uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);
}

bool StopSignal::wait_for(std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!is_set()) {
        // Recomputed on each pass, so an interrupted poll continues with the time left and does
        // not start over.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) < 0 && errno != EINTR)
            break;
    }
    return is_set();
}

WatchState::~WatchState() {
    std::lock_guard lock(mu_);
    if (running_)
        running_->set();
    running_.reset();
    // Blocks until each body returns, so a body must return soon after its signal is set.
    for (auto& t : threads_) t.thread.join();
}

void WatchState::replace(std::function<void(const StopSignal&)> body) {
    std::lock_guard lock(mu_);
    if (running_)
        running_->set();
    join_ended();
    auto signal = std::make_shared<StopSignal>();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([signal, ended, body = std::move(body)] {
        pthread_setname_np(pthread_self(), "qb-watch");
        body(*signal);
        // Stored last, so a join that sees it true waits only for the thread's final exit.
        ended->store(true);
    });
    threads_.push_back({std::move(thread), ended});
    running_ = std::move(signal);
}

void WatchState::stop() {
    std::lock_guard lock(mu_);
    if (running_)
        running_->set();
    running_.reset();
    join_ended();
}

void WatchState::join_ended() {
    std::erase_if(threads_, [](Thread& t) {
        if (!t.ended->load())
            return false;
        t.thread.join();
        return true;
    });
}

}  // namespace qb
