#include "common/zip.h"

#include <zip.h>

#include <array>

#include "common/text.h"

namespace qb {

void ZipReader::Close::operator()(zip_t* z) const {
    zip_discard(z);
}

namespace {

std::string zip_error_text(zip_error_t* e) {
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

struct FileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

Result<ZipReader> ZipReader::open(const std::string& path, ZipLimits limits) {
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        return error(zip_error_text(&e));
    }
    std::unique_ptr<zip_t, Close> owner(z);
    zip_int64_t n = zip_get_num_entries(z, 0);
    if (n < 0)
        return error("unreadable zip directory");
    if (std::uint64_t(n) > limits.max_entries)
        return error(fill("too many entries in the zip archive ({})", std::to_string(n)));
    return ZipReader(owner.release(), std::uint64_t(n), limits);
}

std::string ZipReader::entry_name(std::uint64_t index) const {
    const char* name = zip_get_name(zip_.get(), index, ZIP_FL_ENC_RAW);
    return name ? name : "";
}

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

Result<void> ZipReader::read(std::uint64_t index, const Sink& sink, std::uint64_t cap) const {
    if (cap == 0 || cap > limits_.max_entry_size)
        cap = limits_.max_entry_size;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_.get(), index, 0, &st) != 0)
        return error(zip_error_strerror(zip_get_error(zip_.get())));
    const std::string name = entry_name(index);
    if ((st.valid & ZIP_STAT_SIZE) && st.size > cap)
        return error(fill("zip entry too large: {}", name));
    if ((st.valid & ZIP_STAT_SIZE) && (st.valid & ZIP_STAT_COMP_SIZE) &&
        st.size > limits_.ratio_check_above &&
        st.size / std::max<std::uint64_t>(st.comp_size, 1) > limits_.max_ratio)
        return error(fill("zip entry expands too far: {}", name));

    std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(zip_.get(), index, 0));
    if (!file)
        return error(zip_error_strerror(zip_get_error(zip_.get())));
    std::array<char, 1 << 16> buf;
    std::uint64_t total = 0;
    for (;;) {
        zip_int64_t got = zip_fread(file.get(), buf.data(), buf.size());
        if (got < 0)
            return error(fill("{}: {}", name, zip_file_strerror(file.get())));
        if (got == 0)
            break;
        total += std::uint64_t(got);
        // The directory's size can lie; the bytes actually inflated are what count.
        if (total > cap || ((st.valid & ZIP_STAT_SIZE) && total > st.size))
            return error(fill("zip entry too large: {}", name));
        TRY(sink(std::string_view(buf.data(), size_t(got))));
    }
    return {};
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

}  // namespace qb
