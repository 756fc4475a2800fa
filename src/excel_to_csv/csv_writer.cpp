// CSV output: UTF-8 with a byte-order mark, comma-separated, every record ending in LF, fields
// quoted only when they hold a comma, a quote or a line break.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
        // A record may run past a guessed rectangle (see OnePass); it is widened afterwards.
        if (col_ + 1 < shape_.width())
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

// Writes a sheet in one walk, measuring it as it goes: the first cell and the first row give a
// guess of the rectangle, and records are written for that guess. A walk that cannot be written
// this way (cells out of order, or left of the first cell) is given up.
class OnePass : public CellVisitor {
  public:
    explicit OnePass(CsvFile& out) : records_(out, guess_) {}

    Result<void> cell(const CellValue& c) override {
        if (shape_.blank) {
            shape_.blank = guess_.blank = false;
            shape_.first_row = shape_.last_row = guess_.first_row = c.row;
            shape_.first_col = shape_.last_col = guess_.first_col = guess_.last_col = c.col;
        } else {
            if (c.row < shape_.last_row || (c.row == shape_.last_row && c.col <= last_col_) ||
                c.col < guess_.first_col) {
                gave_up_ = true;
                return error("");
            }
            shape_.last_row = c.row;
            shape_.first_col = std::min<std::uint32_t>(shape_.first_col, c.col);
            shape_.last_col = std::max<std::uint32_t>(shape_.last_col, c.col);
            if (c.row == guess_.first_row)
                guess_.last_col = c.col;
        }
        last_col_ = c.col;
        return records_.cell(c);
    }

    Result<void> finish() {
        guess_.last_row = shape_.last_row;
        return records_.finish();
    }
    bool gave_up() const { return gave_up_ || !records_.failure().empty(); }
    const SheetShape& shape() const { return shape_; }
    const SheetShape& guess() const { return guess_; }

  private:
    SheetShape shape_, guess_;
    RecordWriter records_;
    std::uint32_t last_col_ = 0;
    bool gave_up_ = false;
};

// Hands cells to a visitor on a thread of its own, in batches with their texts copied beside
// them, so that reading and writing a sheet overlap. The visitor's error stops the walk at the next
// batch; the visitor has seen every cell once finish() returns.
class CellRelay : public CellVisitor {
  public:
    explicit CellRelay(CellVisitor& to) : to_(to), thread_([this] { drain(); }) {
        batch_.reserve(kBatchCells);
    }
    ~CellRelay() { finish(); }

    Result<void> cell(const CellValue& c) override {
        Held& held = batch_.emplace_back(Held{c, texts_.size()});
        held.value.text = {};
        texts_ += c.text;
        if (batch_.size() == kBatchCells)
            return send();
        return {};
    }

    void finish() {
        if (!thread_.joinable())
            return;
        (void)send();
        {
            std::lock_guard lock(mu_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

  private:
    static constexpr std::size_t kBatchCells = 4096;
    static constexpr std::size_t kBatchesAhead = 4;
    struct Held {
        CellValue value;
        std::size_t text_at;  // its text runs to the next cell's
    };
    struct Batch {
        std::vector<Held> cells;
        std::string texts;
    };

    Result<void> send() {
        if (batch_.empty())
            return {};
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return queue_.size() < kBatchesAhead || failed_; });
        if (failed_)
            return error("");
        queue_.push_back({std::move(batch_), std::move(texts_)});
        lock.unlock();
        cv_.notify_all();
        batch_.clear();
        batch_.reserve(kBatchCells);
        texts_.clear();
        return {};
    }

    void drain() {
        for (;;) {
            Batch b;
            {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [&] { return !queue_.empty() || done_; });
                if (queue_.empty())
                    return;
                b = std::move(queue_.front());
                queue_.pop_front();
            }
            cv_.notify_all();
            for (std::size_t i = 0; i < b.cells.size() && !failed_; ++i) {
                CellValue& v = b.cells[i].value;
                const std::size_t end =
                    i + 1 < b.cells.size() ? b.cells[i + 1].text_at : b.texts.size();
                v.text =
                    std::string_view(b.texts).substr(b.cells[i].text_at, end - b.cells[i].text_at);
                if (!to_.cell(v).ok()) {
                    std::lock_guard lock(mu_);
                    failed_ = true;
                }
            }
            if (failed_)
                cv_.notify_all();
        }
    }

    CellVisitor& to_;
    std::vector<Held> batch_;
    std::string texts_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Batch> queue_;
    bool done_ = false;
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

// Copies the records written for a narrower guess into `to`, each given the empty fields behind
// that make `width` (no cell lies left of the guess). False when a read or write fails.
bool widen(int from, std::uint64_t size, CsvFile& to, std::uint32_t width) {
    std::string& out = to.buffer();
    out += "\xEF\xBB\xBF";
    std::vector<char> chunk(kBufferBytes);
    std::uint64_t at = 3;
    bool start = true, quoted = false;
    std::uint32_t separators = 0;
    std::size_t record = 0;
    while (at < size) {
        const ssize_t n = ::pread(from, chunk.data(),
                                  std::min<std::uint64_t>(chunk.size(), size - at), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += std::uint64_t(n);
        for (ssize_t i = 0; i < n; ++i) {
            const char c = chunk[std::size_t(i)];
            if (start) {
                separators = 0;
                record = out.size();
                start = false;
            }
            if (c == '"') {
                quoted = !quoted;
            } else if (!quoted && c == ',') {
                ++separators;
            } else if (!quoted && c == '\n') {
                // The lone empty field of a one-column guess is an empty field now.
                if (out.size() - record == 2 && out.compare(record, 2, "\"\"") == 0)
                    out.resize(record);
                if (separators >= width)
                    return false;
                out.append(width - 1 - separators, ',');
                out += '\n';
                start = true;
                if (!to.flush_if_full())
                    return false;
                continue;
            }
            out += c;
        }
    }
    return start && to.flush();
}

}  // namespace

Result<OnePassCsv> write_only_sheet_csv(const std::string& path, const SheetCells& cells) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!parent.empty() && !std::filesystem::is_directory(parent, ec))
        return OnePassCsv{};
    auto file = AtomicFile::create(path);
    if (!file.ok())
        return OnePassCsv{};
    auto out = std::make_unique<CsvFile>(std::move(file).value());
    out->buffer() += "\xEF\xBB\xBF";

    OnePass pass(*out);
    Result<void> walked;
    {
        CellRelay relay(pass);
        walked = cells(relay);
        relay.finish();
    }
    if (pass.gave_up())
        return OnePassCsv{};
    if (!walked.ok())
        return error(fill("读工作表失败：{}", walked.error_text()));
    const SheetShape& shape = pass.shape();
    if (shape.blank)
        return OnePassCsv{OnePassCsv::blank};
    if (!pass.finish().ok() || !out->flush())
        return OnePassCsv{};
    // Measured against the disk as it was before this file: the two-walk path checks first.
    if (!check_csv_fits(path, shape.height(), shape.width()).ok())
        return OnePassCsv{};
    const SheetShape& guess = pass.guess();
    if (guess.last_col != shape.last_col) {
        auto wider = AtomicFile::create(path);
        if (!wider.ok())
            return OnePassCsv{};
        auto widened = std::make_unique<CsvFile>(std::move(wider).value());
        if (!widen(out->fd(), out->written(), *widened, shape.width()))
            return OnePassCsv{};
        out = std::move(widened);
    }
    struct stat st;
    if (::fstat(out->fd(), &st) != 0)
        return error(fill("核对输出失败：{}", os_error_text(errno)));
    if (auto committed = out->commit(); !committed.ok())
        return error(fill("写 CSV 失败：{}", committed.error_text()));
    return OnePassCsv{OnePassCsv::written, std::uint64_t(st.st_size)};
}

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
