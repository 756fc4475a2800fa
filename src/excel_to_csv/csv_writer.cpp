// CSV output: UTF-8 with a byte-order mark, comma-separated, every record ending in LF, fields
// quoted only when they hold a comma, a quote or a line break.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/text.h"
#include "excel_to_csv/excel_to_csv.h"

namespace qb {

namespace {

constexpr std::size_t kBufferBytes = 8192;

// Buffered writes to a descriptor it owns; a failed call leaves errno set.
class CsvFile {
  public:
    explicit CsvFile(int fd) : fd_(fd) { buffer_.reserve(kBufferBytes); }
    ~CsvFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;

    bool put(std::string_view s) {
        if (buffer_.size() + s.size() > kBufferBytes) {
            if (!flush())
                return false;
            if (s.size() >= kBufferBytes)
                return write_all(s);
        }
        buffer_.append(s);
        return true;
    }
    bool flush() {
        const bool ok = write_all(buffer_);
        buffer_.clear();
        return ok;
    }
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    int fd() const { return fd_; }

  private:
    bool write_all(std::string_view s) {
        while (!s.empty()) {
            const ssize_t n = ::write(fd_, s.data(), s.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            s.remove_prefix(std::size_t(n));
        }
        return true;
    }

    int fd_;
    std::string buffer_;
};

void append_field(std::string& record, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        record += text;
        return;
    }
    record += '"';
    for (char c : text) {
        if (c == '"')
            record += '"';
        record += c;
    }
    record += '"';
}

}  // namespace

Result<std::uint64_t> write_sheet_csv(const std::string& path, const Range& range) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec)
            return error(fill("建不了输出目录：{}", os_error_text(ec.value())));
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return error(fill("写不了 CSV：{}", os_error_text(errno)));
    CsvFile out(fd);
    if (!out.put("\xEF\xBB\xBF"))
        return error(fill("写 CSV 失败：{}", os_error_text(errno)));

    const auto& cells = range.cells();
    auto cell = cells.begin();
    std::string record;
    for (std::uint32_t r = 0; r < range.height(); ++r) {
        const std::uint32_t row = range.first_row() + r;
        record.clear();
        std::uint32_t col = 0;  // fields written so far
        for (; cell != cells.end() && cell->row == row; ++cell) {
            const std::uint32_t at = cell->col - range.first_col();
            record.append(at - col, ',');
            col = at;
            append_field(record, cell_to_string(range, *cell));
        }
        record.append(range.width() - 1 - col, ',');
        // A lone empty field would otherwise be an empty line, which readers skip.
        if (record.empty())
            record = "\"\"";
        record += '\n';
        if (!out.put(record))
            return error(fill("写 CSV 行失败：{}", os_error_text(errno)));
    }
    if (!out.flush())
        return error(fill("写 CSV 失败：{}", os_error_text(errno)));
    struct stat st;
    if (::fstat(out.fd(), &st) != 0)
        return error(fill("核对输出失败：{}", os_error_text(errno)));
    if (!out.close())
        return error(fill("写 CSV 失败：{}", os_error_text(errno)));
    return std::uint64_t(st.st_size);
}

}  // namespace qb
