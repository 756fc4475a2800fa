/*
 * Moves a stream's reads to a worker thread that fills a ring of chunks while the caller drains
 * them in the same order. ready_, changed under the mutex, says how many chunks are filled, so a
 * chunk's contents are touched by one side at a time and are copied without the lock. Streams
 * claiming a small size get no thread and are read directly.
 */
#include "sheet_reader/read_ahead.h"

#include <cstring>

namespace qb::sheet {

namespace {
constexpr std::size_t kChunkBytes = std::size_t(128) << 10;
// Below this a thread costs more than it saves.
constexpr std::uint64_t kThreadFrom = std::uint64_t(4) << 20;
}  // namespace

ReadAhead::ReadAhead(ZipStream& in) : in_(in) {
    if (in_.claimed_size() < kThreadFrom)
        return;
    for (Chunk& c : chunks_) c.bytes.resize(kChunkBytes);
    thread_ = std::thread([this] { fill(); });
}

ReadAhead::~ReadAhead() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void ReadAhead::fill() {
    for (std::size_t k = 0;; k = (k + 1) % chunks_.size()) {
        {
            std::unique_lock lock(mu_);
            // The chunk the reader is copying from still counts as ready, so it is not refilled
            // under the reader.
            cv_.wait(lock, [&] { return stop_ || ready_ < chunks_.size(); });
            if (stop_)
                return;
        }
        Chunk& c = chunks_[k];
        c.size = 0;
        // Short reads are gathered until the chunk is full. On an error, c.size still covers the
        // bytes that came before it.
        while (c.size < c.bytes.size()) {
            auto got = in_.read(c.bytes.data() + c.size, c.bytes.size() - c.size);
            if (!got.ok()) {
                c.failure = std::move(got).take_error();
                c.last = true;
                break;
            }
            if (*got == 0) {
                c.last = true;
                break;
            }
            c.size += *got;
        }
        {
            std::lock_guard lock(mu_);
            ++ready_;
        }
        cv_.notify_all();
        if (c.last)
            return;
    }
}

Result<std::size_t> ReadAhead::read(char* dst, std::size_t n) {
    if (!thread_.joinable())
        return in_.read(dst, n);
    for (;;) {
        if (!holding_) {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return ready_ > 0; });
            holding_ = true;
            taken_ = 0;
        }
        const Chunk& c = chunks_[front_];
        if (taken_ < c.size) {
            const std::size_t k = std::min(n, c.size - taken_);
            std::memcpy(dst, c.bytes.data() + taken_, k);
            taken_ += k;
            return k;
        }
        // The last chunk is not given back, so further reads meet the same end or error again.
        if (c.last) {
            if (c.failure)
                return *c.failure;
            return std::size_t(0);
        }
        {
            std::lock_guard lock(mu_);
            --ready_;
        }
        cv_.notify_all();
        front_ = (front_ + 1) % chunks_.size();
        holding_ = false;
    }
}

}  // namespace qb::sheet
