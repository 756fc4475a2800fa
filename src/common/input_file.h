// The one way a reader opens a file it takes as input (images, workbooks, Word files, file bytes):
// the open never blocks (a FIFO named like an image would wait for a writer forever), anything but
// a regular file is refused, and the size comes from the descriptor that is then read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace qb {

// The cause a reader puts after its own error text for a folder, FIFO, socket or device.
inline constexpr std::string_view kNotRegularFile = "不是普通文件";

class InputFile {
  public:
    // The error text is the cause alone: the system's description, or kNotRegularFile.
    static Result<InputFile> open(const std::string& path);

    InputFile(InputFile&& o) noexcept : fd_(o.release()), size_(o.size_) {}
    InputFile& operator=(InputFile&& o) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    int fd() const { return fd_; }
    // The size fstat reported when the file was opened.
    std::uint64_t size() const { return size_; }
    // Hands the descriptor over; the caller closes it.
    int release();

    // The whole content from the current position, reading on past the opened size when the file
    // grew meanwhile. Fails with the cause when the content exceeds `max_bytes`.
    Result<Bytes> read_all(std::uint64_t max_bytes = UINT64_MAX);
    Result<std::string> read_all_string(std::uint64_t max_bytes = UINT64_MAX);
    // Up to `n` bytes from the current position; fewer only at the end of the file.
    Result<Bytes> read_some(std::size_t n);
    // A stdio stream over the descriptor (which the stream then owns), for C libraries that read
    // through FILE*. Null with errno set on failure, the descriptor then still owned here.
    std::FILE* to_stdio();

  private:
    template <class Buffer>
    Result<Buffer> read_rest(std::uint64_t max_bytes);

    InputFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// InputFile::open and read_all in one step; the error text is the cause alone.
Result<Bytes> read_input_file(const std::string& path, std::uint64_t max_bytes = UINT64_MAX);

}  // namespace qb
