// A part inflated on a thread of its own, a few chunks ahead of its reader, so that inflating and
// scanning a large sheet overlap. Small parts are read in place.
#pragma once

#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/zip.h"

namespace qb::sheet {

class ReadAhead {
  public:
    explicit ReadAhead(ZipStream& in);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // As ZipStream::read: up to `n` bytes, 0 at the end; the stream's error once the bytes read
    // before it are handed over.
    Result<std::size_t> read(char* dst, std::size_t n);
    const std::string& name() const { return in_.name(); }

  private:
    struct Chunk {
        std::vector<char> bytes;
        std::size_t size = 0;
        bool last = false;
        std::optional<Error> failure;
    };
    void fill();

    ZipStream& in_;
    std::array<Chunk, 3> chunks_;
    std::size_t front_ = 0, taken_ = 0;
    bool holding_ = false;  // the reader has chunks_[front_]
    std::mutex mu_;
    std::condition_variable cv_;
    std::size_t ready_ = 0;  // filled chunks not yet given back by the reader
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace qb::sheet
