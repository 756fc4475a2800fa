/*
 * Reads zip archives under size limits and builds deflated ones in memory, using libzip. Both ways
 * of opening, from a file or from memory, end in `checked`, which applies the entry limit before a
 * reader exists. Entries are then read through a stream that counts the inflated bytes, and the
 * whole-entry reads are loops over that stream. Writing goes into a memory source that is read
 * back after the archive is closed. Failures from libzip are turned into text before the object
 * that holds them is freed.
 */
#include "common/zip.h"

#include <zip.h>

#include <array>

#include "common/text.h"

namespace qb {

void ZipReader::Close::operator()(zip_t* z) const {
    // Frees the archive without writing anything back.
    zip_discard(z);
}

namespace {

std::string zip_error_text(zip_error_t* e) {
    // The text belongs to the error object, so it is copied before `zip_error_fini` releases it.
    std::string text = zip_error_strerror(e);
    zip_error_fini(e);
    return text;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

struct ZipDeleter {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct SourceDeleter {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};

struct DosTime {
    zip_uint16_t time;
    zip_uint16_t date;
};

// libzip would stamp local time; the archive carries UTC.
DosTime dos_time_utc(std::time_t t) {
    std::tm tm{};
    // DOS dates cover 1980 to 2107, and `tm_year` counts from 1900, hence 80 to 207. Times outside
    // that become midnight on 1 January 1980.
    if (!gmtime_r(&t, &tm) || tm.tm_year < 80 || tm.tm_year > 207)
        return {0, (0 << 9) | (1 << 5) | 1};
    // Seconds are stored halved, so odd ones are rounded down. 2024-03-05 13:45:30 gives the time
    // (13 << 11) | (45 << 5) | 15 = 28079 and the date (44 << 9) | (3 << 5) | 5 = 22629.
    return {zip_uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2)),
            zip_uint16_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday)};
}

Error archive_error(zip_t* z) {
    return error(zip_error_strerror(zip_get_error(z)));
}

}  // namespace

Result<ZipReader> ZipReader::open(const std::string& path, ZipLimits limits) {
    return open(TRY(InputFile::open(path)), limits);
}

Result<ZipReader> ZipReader::open(InputFile file, ZipLimits limits) {
    int code = 0;
    // On success the archive owns the descriptor; on failure it stays ours.
    zip_t* z = zip_fdopen(file.fd(), ZIP_RDONLY, &code);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        return error(zip_error_text(&e));
    }
    // Without this both `file` and the archive would close the same descriptor.
    file.release();
    return checked(std::unique_ptr<zip_t, Close>(z), limits);
}

Result<ZipReader> ZipReader::open_memory(std::span<const std::uint8_t> data, ZipLimits limits) {
    zip_error_t e;
    zip_error_init(&e);
    // The 0 tells libzip not to free the buffer, and it makes no copy either, so `data` must stay
    // valid for as long as the reader is used.
    zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &e);
    if (!source)
        return error(zip_error_text(&e));
    zip_t* z = zip_open_from_source(source, ZIP_RDONLY, &e);
    if (!z) {
        // A failed open does not take over the source, so it is freed here. After a successful
        // open the archive frees it.
        zip_source_free(source);
        return error(zip_error_text(&e));
    }
    return checked(std::unique_ptr<zip_t, Close>(z), limits);
}

Result<ZipReader> ZipReader::checked(std::unique_ptr<zip_t, Close> z, ZipLimits limits) {
    zip_int64_t n = zip_get_num_entries(z.get(), 0);
    if (n < 0)
        return error("unreadable zip directory");
    if (std::uint64_t(n) > limits.max_entries)
        return error(fill("too many entries in the zip archive ({})", std::to_string(n)));
    return ZipReader(z.release(), std::uint64_t(n), limits);
}

std::string ZipReader::entry_name(std::uint64_t index) const {
    const char* name = zip_get_name(zip_.get(), index, ZIP_FL_ENC_RAW);
    return name ? name : "";
}

// Scans the directory in order. An exact match wins even when it comes after one that differs in
// case: for "/A.xml" with "a.xml" at 0 and "A.xml" at 4 the answer is 4. Without an exact match
// the first case-insensitive one is returned.
std::optional<std::uint64_t> ZipReader::find(std::string_view name) const {
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    std::optional<std::uint64_t> nocase;
    for (std::uint64_t i = 0; i < count_; ++i) {
        const char* entry = zip_get_name(zip_.get(), i, ZIP_FL_ENC_RAW);
        if (!entry)
            continue;
        if (name == entry)
            return i;
        if (!nocase && ascii_iequal(name, entry))
            nocase = i;
    }
    return nocase;
}

void ZipStream::Close::operator()(zip_file_t* f) const {
    zip_fclose(f);
}

Result<ZipStream> ZipReader::open_entry(std::uint64_t index, std::uint64_t cap) const {
    // A caller can lower the entry limit but not raise it, and 0 stands for the configured limit.
    if (cap == 0 || cap > limits_.max_entry_size)
        cap = limits_.max_entry_size;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_.get(), index, 0, &st) != 0)
        return error(zip_error_strerror(zip_get_error(zip_.get())));
    ZipStream s;
    s.name_ = entry_name(index);
    // Refuses on the size stated in the directory before anything is inflated. When no size is
    // recorded, the counting in `ZipStream::read` has to catch it.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > cap)
        return error(fill("zip entry too large: {}", s.name_));
    // The max avoids dividing by a compressed size of 0. With a `max_ratio` of 100, 5,000,000
    // bytes packed into 40,000 give 125 and are refused, provided the size is above
    // `ratio_check_above`.
    if ((st.valid & ZIP_STAT_SIZE) && (st.valid & ZIP_STAT_COMP_SIZE) &&
        st.size > limits_.ratio_check_above &&
        st.size / std::max<std::uint64_t>(st.comp_size, 1) > limits_.max_ratio)
        return error(fill("zip entry expands too far: {}", s.name_));
    s.file_.reset(zip_fopen_index(zip_.get(), index, 0));
    if (!s.file_)
        return error(zip_error_strerror(zip_get_error(zip_.get())));
    s.cap_ = cap;
    s.size_known_ = st.valid & ZIP_STAT_SIZE;
    s.claimed_ = s.size_known_ ? st.size : 0;
    // Streams of one reader add to the same counter, so the archive limit covers them together,
    // and reading an entry twice counts twice.
    s.archive_total_ = total_;
    s.archive_cap_ = limits_.max_total_size;
    return s;
}

// Returns 0 at the end of the entry. The limits are checked after inflating, so `dst` may already
// hold bytes when an error comes back.
Result<std::size_t> ZipStream::read(char* dst, std::size_t n) {
    zip_int64_t got = zip_fread(file_.get(), dst, n);
    if (got < 0)
        return error(fill("{}: {}", name_, zip_file_strerror(file_.get())));
    total_ += std::uint64_t(got);
    // The directory's size can lie; the bytes actually inflated are what count.
    if (total_ > cap_ || (size_known_ && total_ > claimed_))
        return error(fill("zip entry too large: {}", name_));
    *archive_total_ += std::uint64_t(got);
    if (*archive_total_ > archive_cap_)
        return error("zip archive expands too far");
    return std::size_t(got);
}

Result<void> ZipReader::read(std::uint64_t index, const Sink& sink, std::uint64_t cap) const {
    auto stream = TRY(open_entry(index, cap));
    std::array<char, 1 << 16> buf;
    for (;;) {
        const std::size_t got = TRY(stream.read(buf.data(), buf.size()));
        if (got == 0)
            return {};
        // The view points into `buf`, which the next round overwrites, so a sink must copy what it
        // wants to keep. An error from the sink ends the read and is passed on.
        TRY(sink(std::string_view(buf.data(), got)));
    }
}

Result<std::string> ZipReader::read_all(std::uint64_t index, std::uint64_t cap) const {
    std::string out;
    TRY(read(
        index,
        [&](std::string_view chunk) -> Result<void> {
            out.append(chunk);
            return {};
        },
        cap));
    return out;
}

Result<Bytes> zip_deflated(std::span<const ZipEntry> entries, std::time_t mtime) {
    zip_error_t err;
    zip_error_init(&err);
    std::unique_ptr<zip_source_t, SourceDeleter> buffer(
        zip_source_buffer_create(nullptr, 0, 0, &err));
    if (!buffer)
        return error(zip_error_text(&err));
    std::unique_ptr<zip_t, ZipDeleter> archive(
        zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &err));
    if (!archive)
        return error(zip_error_text(&err));
    // The archive takes a reference of its own; ours keeps the written bytes readable after close.
    zip_source_keep(buffer.get());

    const DosTime stamp = dos_time_utc(mtime);
    for (const ZipEntry& e : entries) {
        // libzip refers to the entry's bytes without copying them and compresses them in
        // `zip_close`, so `entries` must stay unchanged until then.
        zip_source_t* data = zip_source_buffer(archive.get(), e.data.data(), e.data.size(), 0);
        if (!data)
            return archive_error(archive.get());
        // The string supplies the terminating null that a view may lack. A name that is already in
        // the archive makes the add fail, and the whole call with it.
        zip_int64_t index =
            zip_file_add(archive.get(), std::string(e.name).c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // Adding passes ownership of `data` to the archive, but only on success.
            zip_source_free(data);
            return archive_error(archive.get());
        }
        if (zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 0) != 0 ||
            zip_file_set_dostime(archive.get(), zip_uint64_t(index), stamp.time, stamp.date, 0) !=
                0)
            return archive_error(archive.get());
    }
    if (zip_close(archive.get()) != 0)
        return archive_error(archive.get());
    // A successful close has already freed the archive, so the deleter must not run. After a
    // failed close it still exists, and the deleter discards it.
    archive.release();

    zip_source_t* src = buffer.get();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(src, &st) != 0 || zip_source_open(src) != 0)
        return error(zip_error_strerror(zip_source_error(src)));
    Bytes out(st.size);
    zip_int64_t n = zip_source_read(src, out.data(), out.size());
    zip_source_close(src);
    // A short read counts as failure, so the result is either the complete archive or an error.
    if (n < 0 || zip_uint64_t(n) != st.size)
        return error(zip_error_strerror(zip_source_error(src)));
    return out;
}

}  // namespace qb
