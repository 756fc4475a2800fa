// The asset address of a local file: how the page shows the user's files in image elements, in
// pdf.js and on canvases, from its own origin.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "common/text.h"  // percent_decode

namespace qb::shell {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    ~UniqueFd();
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_ = -1;
};

struct LocalFile {
    UniqueFd fd;
    std::uint64_t size = 0;
    std::string_view mime;
};

struct Refusal {
    int status;  // HTTP status: 400 malformed, 403 not a regular file, 404 missing
    std::string text;
};

// `encoded` is what follows the asset prefix. Only absolute paths of regular files open; `..`
// components, NUL and malformed escapes are refused, and a FIFO, a device or a folder answers at
// once instead of blocking.
std::variant<LocalFile, Refusal> open_local_file(std::string_view encoded);

}  // namespace qb::shell
