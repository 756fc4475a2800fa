#include "common/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/text.h"

namespace qb {

namespace {

constexpr std::string_view kFileTooLarge = "file too large";

Error os_error(int err) {
    return error(os_error_text(err));
}

// Reads until `n` bytes are in or the file ends, retrying interrupted reads: the count read, or
// -1 with errno.
ssize_t read_up_to(int fd, void* buf, std::size_t n) {
    std::size_t have = 0;
    while (have < n) {
        const ssize_t got = ::read(fd, static_cast<char*>(buf) + have, n - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        have += std::size_t(got);
    }
    return ssize_t(have);
}

}  // namespace

Result<InputFile> InputFile::open(const std::string& path) {
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait until one appears.
    struct stat st;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // A socket cannot be opened at all (ENXIO); say what it is, not what open thought.
        const int err = errno;
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return error(std::string(kNotRegularFile));
        return os_error(err);
    }
    InputFile f(fd, 0);
    if (::fstat(fd, &st) != 0)
        return os_error(errno);
    if (!S_ISREG(st.st_mode))
        return error(std::string(kNotRegularFile));
    // Reads of a regular file never block; the flag only mattered while opening.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return os_error(errno);
    f.size_ = std::uint64_t(st.st_size);
    return f;
}

InputFile& InputFile::operator=(InputFile&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0)
            ::close(fd_);
        size_ = o.size_;
        fd_ = o.release();
    }
    return *this;
}

InputFile::~InputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

int InputFile::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

template <class Buffer>
Result<Buffer> InputFile::read_rest(std::uint64_t max_bytes) {
    if (size_ > max_bytes)
        return error(std::string(kFileTooLarge));
    // One byte past the size fstat saw tells whether the file grew meanwhile.
    Buffer out(std::size_t(std::min<std::uint64_t>(size_, max_bytes - 1) + 1), 0);
    std::size_t have = 0;
    for (;;) {
        const ssize_t got = read_up_to(fd_, out.data() + have, out.size() - have);
        if (got < 0)
            return os_error(errno);
        have += std::size_t(got);
        if (have < out.size())
            break;
        if (have > max_bytes)
            return error(std::string(kFileTooLarge));
        out.resize(std::size_t(std::min<std::uint64_t>(max_bytes, have * 2 - 1) + 1));
    }
    out.resize(have);
    return out;
}

Result<Bytes> InputFile::read_all(std::uint64_t max_bytes) {
    return read_rest<Bytes>(max_bytes);
}

Result<std::string> InputFile::read_all_string(std::uint64_t max_bytes) {
    return read_rest<std::string>(max_bytes);
}

Result<Bytes> InputFile::read_some(std::size_t n) {
    Bytes out(n);
    const ssize_t got = read_up_to(fd_, out.data(), n);
    if (got < 0)
        return os_error(errno);
    out.resize(std::size_t(got));
    return out;
}

std::FILE* InputFile::to_stdio() {
    std::FILE* f = ::fdopen(fd_, "rb");
    if (f)
        fd_ = -1;
    return f;
}

Result<Bytes> read_input_file(const std::string& path, std::uint64_t max_bytes) {
    auto file = TRY(InputFile::open(path));
    return file.read_all(max_bytes);
}

}  // namespace qb
