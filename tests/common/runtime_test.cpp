/*
 * Checks that ThreadPool runs blocking jobs at the same time, and that destroying it discards the
 * jobs still waiting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "common/runtime.h"

namespace qb {
namespace {

using namespace std::chrono_literals;

TEST(ThreadPool, grows_to_run_blocking_jobs_side_by_side) {
    ThreadPool pool(0, 8);
    std::atomic<int> inside{0}, most{0};
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::vector<std::promise<void>> done(4);
    for (auto& d : done) {
        pool.post([&, gate, d = &d] {
            int now = ++inside;
            int m = most.load();
            // Raises most to now unless another job has stored a higher count; a failed exchange
            // reloads m, so the comparison starts afresh.
            while (now > m && !most.compare_exchange_weak(m, now)) {
            }
            // The time limit lets a pool that runs fewer jobs at once fail the test instead of
            // hanging it.
            gate.wait_for(2s);
            --inside;
            d->set_value();
        });
    }
    // Waits up to a second (200 times 5 ms) for all four jobs to be inside.
    for (int i = 0; i < 200 && most.load() < 4; ++i) std::this_thread::sleep_for(5ms);
    release.set_value();
    for (auto& d : done) d.get_future().wait();
    EXPECT_EQ(most.load(), 4);
}

TEST(ThreadPool, drops_queued_jobs_unrun_when_destroyed) {
    struct Flag {
        std::atomic<int>* destroyed;
        ~Flag() { ++*destroyed; }
    };
    std::atomic<int> ran{0}, destroyed{0};
    std::promise<void> started, release;
    std::thread releaser;
    {
        ThreadPool pool(1, 1);
        pool.post([&] {
            started.set_value();
            release.get_future().wait();
        });
        started.get_future().wait();
        auto flag = std::shared_ptr<Flag>(new Flag{&destroyed});
        pool.post([&, flag] { ++ran; });
        // The queued job now holds the only reference, so the flag dies with it.
        flag.reset();
        // This thread is about to enter the pool's destructor, so another one has to release the
        // running job. The delay lets destruction begin first.
        releaser = std::thread([&] {
            std::this_thread::sleep_for(20ms);
            release.set_value();
        });
    }
    releaser.join();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
}  // namespace qb
