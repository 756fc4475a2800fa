// CSV output: UTF-8 with a byte-order mark, comma-separated, every record ending in LF, fields
// quoted only when they hold a comma, a quote or a line break.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "common/file_write.h"
#include "common/text.h"
#include "excel_to_csv/excel_to_csv.h"

namespace qb {

namespace {

// Large blocks: a sheet of millions of rows goes out in a few hundred writes.
constexpr std::size_t kBufferBytes = std::size_t(1) << 20;
// The earlier writer's buffer size: a file no bigger than this went out in one write at the end,
// which decides which of the two failure texts a failed flush reports.
constexpr std::uint64_t kRecordBufferBytes = 8192;

// Buffered writes to an output file that replaces the target only when complete; a failed call
// leaves errno set.
class CsvFile {
  public:
    explicit CsvFile(AtomicFile file) : file_(std::move(file)), fd_(file_.fd()) {
        buffer_.reserve(kBufferBytes + (1 << 16));
    }
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;

    std::string& buffer() { return buffer_; }
    std::size_t buffered() const { return buffer_.size(); }
    // Bytes handed to the file so far and waiting in the buffer.
    std::uint64_t written() const { return written_ + buffer_.size(); }
    bool flush_if_full() { return buffer_.size() < kBufferBytes || flush(); }
    bool flush() {
        written_ += buffer_.size();
        const bool ok = write_all(buffer_);
        buffer_.clear();
        return ok;
    }
    // Puts the file in place of the target; the error is the cause alone. Not synced: a workbook
    // of thousands of sheets would spend most of its time waiting for the disk, and an export can
    // always be made again from its workbook.
    Result<void> commit() { return file_.commit(AtomicFile::Durability::unsynced); }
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

    AtomicFile file_;
    int fd_;
    std::string buffer_;
    std::uint64_t written_ = 0;
};

// "512 B", "3.4 KB", "17.0 GB".
std::string human_size(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    double value = double(bytes);
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

// Refuses before any byte is written a sheet whose separators and line ends alone cannot fit in
// the free space of the target's file system. A folder whose free space cannot be read is not
// refused: the write itself then reports what goes wrong.
Result<void> check_csv_fits(const std::string& path, std::uint64_t rows, std::uint64_t columns) {
    if (rows == 0 || columns == 0)
        return {};
    const std::uint64_t least = 3 + rows * (columns - 1) + rows;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    struct statvfs fs;
    if (::statvfs(parent.empty() ? "." : parent.c_str(), &fs) != 0)
        return {};
    const std::uint64_t free = std::uint64_t(fs.f_bavail) * fs.f_frsize;
    if (least > free)
        return error(
            fill("CSV 过大：至少需要 {} ，磁盘剩余 {}", human_size(least), human_size(free)));
    return {};
}

// Bytes that make a field need quotes.
bool needs_quotes(std::string_view text) {
    for (char c : text)
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    return false;
}

void append_field(std::string& out, std::string_view text) {
    if (!needs_quotes(text)) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// Takes the cells of a sheet in row order and writes its records, the empty rows and columns
// inside the rectangle included, straight into the file's buffer.
class RecordWriter : public CellVisitor {
  public:
    RecordWriter(CsvFile& out, const SheetShape& shape) : out_(out), shape_(shape) {
        record_start_ = out_.buffered();
    }

    Result<void> cell(const CellValue& c) override {
        const std::uint32_t row = c.row - shape_.first_row;
        while (row_ < row) TRY(end_record());
        const std::uint32_t at = c.col - shape_.first_col;
        std::string& buf = out_.buffer();
        buf.append(at - col_, ',');
        col_ = at;
        if (c.kind == CellKind::String || c.kind == CellKind::DateTimeIso ||
            c.kind == CellKind::DurationIso) {
            append_field(buf, c.text);
        } else {
            // Numbers, booleans and error names never hold a comma, a quote or a line break.
            append_cell_text(buf, c);
        }
        return {};
    }

    Result<void> finish() {
        while (row_ < shape_.height()) TRY(end_record());
        return {};
    }
    const std::string& failure() const { return failure_; }

  private:
    Result<void> end_record() {
        std::string& buf = out_.buffer();
        buf.append(shape_.width() - 1 - col_, ',');
        // A lone empty field would otherwise be an empty line, which readers skip.
        if (buf.size() == record_start_)
            buf += "\"\"";
        buf += '\n';
        ++row_;
        col_ = 0;
        if (!out_.flush_if_full()) {
            failure_ = fill("写 CSV 行失败：{}", os_error_text(errno));
            return error(failure_);
        }
        record_start_ = out_.buffered();
        return {};
    }

    CsvFile& out_;
    const SheetShape& shape_;
    std::uint32_t row_ = 0, col_ = 0;
    std::size_t record_start_ = 0;
    std::string failure_;
};

}  // namespace

Result<std::uint64_t> write_sheet_csv(const std::string& path, const SheetShape& shape,
                                      const SheetCells& cells) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec)
            return error(fill("建不了输出目录：{}", os_error_text(ec.value())));
    }
    TRY(check_csv_fits(path, shape.height(), shape.width()));
    auto file = AtomicFile::create(path);
    if (!file.ok())
        return error(fill("写不了 CSV：{}", file.error_text()));
    CsvFile out(std::move(file).value());
    out.buffer() += "\xEF\xBB\xBF";

    RecordWriter records(out, shape);
    auto walked = cells(records);
    if (!records.failure().empty())
        return error(records.failure());
    if (!walked.ok())
        return error(fill("读工作表失败：{}", walked.error_text()));
    TRY(records.finish());
    if (!out.flush()) {
        // A file that fitted the record buffer was written here and only here.
        const char* what =
            out.written() > kRecordBufferBytes ? "写 CSV 行失败：{}" : "写 CSV 失败：{}";
        return error(fill(what, os_error_text(errno)));
    }
    struct stat st;
    if (::fstat(out.fd(), &st) != 0)
        return error(fill("核对输出失败：{}", os_error_text(errno)));
    if (auto committed = out.commit(); !committed.ok())
        return error(fill("写 CSV 失败：{}", committed.error_text()));
    return std::uint64_t(st.st_size);
}

}  // namespace qb
