// Reading zip packages (xlsx, docx, extension packages) with caps, so a hostile archive fails with
// an error instead of exhausting memory or time; writing small packages (docx) in memory.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/input_file.h"
#include "common/json.h"
#include "common/result.h"

typedef struct zip zip_t;
typedef struct zip_file zip_file_t;

namespace qb {

struct ZipLimits {
    std::uint64_t max_entries = 100'000;
    // Expanded bytes of one entry, checked against the directory and again while reading.
    std::uint64_t max_entry_size = std::uint64_t(2) << 30;
    // Deflate cannot beat about 1032:1; ordinary XML stays far below max_ratio, so a large entry
    // that claims more is a bomb and is refused before any inflating.
    std::uint64_t ratio_check_above = std::uint64_t(64) << 20;
    std::uint64_t max_ratio = 500;
    // Expanded bytes of all entries read from one archive together, counted as they are read.
    std::uint64_t max_total_size = UINT64_MAX;
};

// The expanded bytes of one entry, pulled in pieces; the size caps are checked as it goes.
class ZipStream {
  public:
    // Up to `n` bytes into `dst`; 0 at the end of the entry.
    Result<std::size_t> read(char* dst, std::size_t n);
    const std::string& name() const { return name_; }
    // The size the directory gives (a hint only: it may lie).
    std::uint64_t claimed_size() const { return claimed_; }

  private:
    friend class ZipReader;
    struct Close {
        void operator()(zip_file_t* f) const;
    };
    std::unique_ptr<zip_file_t, Close> file_;
    std::string name_;
    std::uint64_t cap_ = 0, claimed_ = 0, total_ = 0;
    bool size_known_ = false;
    // The archive's count of bytes read so far, shared by its streams, and its cap.
    std::shared_ptr<std::uint64_t> archive_total_;
    std::uint64_t archive_cap_ = 0;
};

// One open archive. Not shared between threads. Error texts are English, the reader's own.
class ZipReader {
  public:
    // Opens through InputFile, so a FIFO or folder is refused (kNotRegularFile) without blocking.
    static Result<ZipReader> open(const std::string& path, ZipLimits limits = {});
    static Result<ZipReader> open(InputFile file, ZipLimits limits = {});
    // Reads an archive held in memory; `data` must outlive the reader and its streams.
    static Result<ZipReader> open_memory(std::span<const std::uint8_t> data, ZipLimits limits = {});

    std::uint64_t entry_count() const { return count_; }
    std::string entry_name(std::uint64_t index) const;
    // The entry called `name`: exact match first, then ignoring ASCII case; a leading "/" on
    // `name` is ignored (package part names are absolute).
    std::optional<std::uint64_t> find(std::string_view name) const;

    // The entry opened for reading; `cap` (0 = the limit's) lowers the size cap for this entry.
    Result<ZipStream> open_entry(std::uint64_t index, std::uint64_t cap = 0) const;

    using Sink = std::function<Result<void>(std::string_view chunk)>;
    // Hands the expanded bytes of an entry to `sink` in chunks; the first error of `sink` or of
    // the archive ends the read. `cap` (0 = the limit's) lowers the size cap for this entry.
    Result<void> read(std::uint64_t index, const Sink& sink, std::uint64_t cap = 0) const;
    Result<std::string> read_all(std::uint64_t index, std::uint64_t cap = 0) const;

  private:
    struct Close {
        void operator()(zip_t* z) const;
    };
    ZipReader(zip_t* z, std::uint64_t count, ZipLimits limits)
        : zip_(z), count_(count), limits_(limits) {}
    static Result<ZipReader> checked(std::unique_ptr<zip_t, Close> z, ZipLimits limits);

    std::unique_ptr<zip_t, Close> zip_;
    std::uint64_t count_ = 0;
    ZipLimits limits_;
    std::shared_ptr<std::uint64_t> total_ = std::make_shared<std::uint64_t>(0);
};

struct ZipEntry {
    std::string_view name;
    std::string_view data;
};

// A whole archive in memory, so the caller decides how the bytes reach the disk. Every entry is
// deflated at the default level, in the given order, and stamped with `mtime` as a UTC DOS date
// and time (1980-01-01 00:00 when outside that form's range). The error is the writer's own text.
Result<Bytes> zip_deflated(std::span<const ZipEntry> entries, std::time_t mtime);

}  // namespace qb
