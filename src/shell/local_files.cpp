/*
 * Turns the percent-encoded path of an asset address into an open descriptor with its size and
 * MIME type, or into a refusal carrying an HTTP status. The path is checked after decoding, so an
 * escaped `..` or NUL is caught too, and the file's kind and size come from the opened descriptor,
 * not from a second lookup of the path.
 */
#include "shell/local_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/text.h"
#include "shell/asset_pack.h"

namespace qb::shell {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

// Compares whole components: "/a/../b" is caught, while "/a..b" passes.
bool has_parent_component(std::string_view path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::variant<LocalFile, Refusal> open_local_file(std::string_view encoded) {
    std::string path;
    if (!percent_decode(encoded, path))
        return Refusal{400, "malformed file address"};
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos ||
        has_parent_component(path))
        return Refusal{400, "not an absolute file path"};
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Saved first, since the status and the text both need the value open() left.
        int err = errno;
        return Refusal{err == ENOENT || err == ENOTDIR ? 404 : 403, os_error_text(err)};
    }
    // From here `f` owns the descriptor, so the refusals below close it.
    LocalFile f{UniqueFd(fd), 0, mime_type(path)};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Refusal{403, os_error_text(errno)};
    if (!S_ISREG(st.st_mode))
        return Refusal{403, "not a regular file"};
    // Reads of a regular file never block; the flag only mattered while opening a FIFO.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    f.size = std::uint64_t(st.st_size);
    return f;
}

}  // namespace qb::shell
