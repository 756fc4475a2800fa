// httplib's request handling behind our own connection handling: a connection reaches a worker
// thread only once a whole request header has arrived, so idle, half-open or dribbling clients
// hold a file descriptor for a bounded time and never a thread.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qb::shell {

struct ServerLimits {
    // From accept, or from the previous answer on a kept-alive connection, to a whole header.
    std::chrono::milliseconds header_deadline{5000};
    // The longest wait for the next bytes of a body, or for room to send an answer.
    std::chrono::milliseconds stall{10000};
    std::size_t max_header = 16 * 1024;
    // Connections waiting for a header; beyond it the oldest that never sent a request goes.
    std::size_t max_waiting = 512;
    std::size_t max_workers = 256;
};

class GuardedServer : public httplib::Server {
  public:
    explicit GuardedServer(ServerLimits limits = {});
    ~GuardedServer() override;

    // Listens on 127.0.0.1 on a free port; answers the port, or 0.
    int bind_loopback();
    // Serves until stop(); call once, after bind_loopback().
    void serve();
    // Hides httplib's own stop(), which does nothing before its loop has begun. Any thread.
    void stop();

  private:
    class Workers;
    struct Waiting;

    bool process_and_close_socket(socket_t sock) override;
    void watch_connections();
    void watch(int fd, int state);
    void linger(int fd);
    void examine(int fd);
    void hand_over(int fd, std::size_t head_size);
    void serve_connection(int fd, std::size_t head_size);
    void hand_back(int fd, int state);
    void forget(int fd);
    void evict_for_room();
    void expire();
    void wake();
    int wait_timeout_ms() const;

    const ServerLimits limits_;
    int epoll_fd_ = -1;
    int wake_fd_ = -1;
    std::atomic<bool> stopping_{false};
    // Only the watching thread touches the waiting connections.
    std::vector<Waiting> waiting_;
    // Connections handed to the watching thread: new ones, kept-alive ones, closing ones.
    std::mutex handed_mu_;
    std::vector<std::pair<int, int>> handed_;
    std::unique_ptr<Workers> workers_;
};

}  // namespace qb::shell
