#include "excel_workbook/xlsx_writer.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zlib.h>

#include <cerrno>

#include "common/text.h"

namespace qb {

// The library opens its file by name only when closing, after callers may have made the folder.
// It is handed a descriptor's /proc path, reserved now and pointed at the unnamed file then.
XlsxWriter::XlsxWriter(std::string path)
    : path_(std::move(path)), slot_(::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
    if (slot_ < 0)
        return;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    book_ = workbook_new_opt(("/proc/self/fd/" + std::to_string(slot_)).c_str(), &options);
}

XlsxWriter::~XlsxWriter() {
    if (book_)
        lxw_workbook_free(book_);
    if (slot_ >= 0)
        ::close(slot_);
}

Result<lxw_worksheet*> XlsxWriter::add_sheet(const std::string& name) {
    if (!book_)
        return error("cannot create the workbook");
    lxw_error err = workbook_validate_sheet_name(book_, name.c_str());
    if (err != LXW_NO_ERROR)
        return error(lxw_strerror(err));
    lxw_worksheet* sheet = workbook_add_worksheet(book_, name.c_str());
    if (!sheet)
        return error("cannot add the worksheet");
    return sheet;
}

Result<void> XlsxWriter::write_text(lxw_worksheet* sheet, std::uint32_t row, std::uint16_t col,
                                    const std::string& text) {
    lxw_error err = worksheet_write_string(sheet, row, col, text.c_str(), nullptr);
    if (err != LXW_NO_ERROR)
        return error(lxw_strerror(err));
    return {};
}

Result<void> XlsxWriter::save() {
    TRY(close());
    return commit();
}

Result<void> XlsxWriter::close() {
    if (!book_)
        return error("cannot create the workbook");
    auto file = AtomicFile::create(path_);
    if (!file.ok() || ::dup3(file->fd(), slot_, O_CLOEXEC) < 0) {
        const std::string why = file.ok() ? os_error_text(errno) : file.error_text();
        lxw_workbook_free(book_);
        book_ = nullptr;
        return error(why);
    }
    lxw_error err = workbook_close(book_);  // frees the workbook whatever the outcome
    book_ = nullptr;
    const int cause = errno;
    ::close(slot_);
    slot_ = -1;
    if (err != LXW_NO_ERROR) {
        // The library reports a failed create as a generic error; the system's reason is clearer.
        if (err == LXW_ERROR_CREATING_XLSX_FILE && cause != 0)
            return error(os_error_text(cause));
        return error(lxw_strerror(err));
    }
    file_.emplace(std::move(file).value());
    return {};
}

Result<void> XlsxWriter::commit() {
    if (!file_)
        return error("cannot create the workbook");
    auto done = file_->commit(AtomicFile::Durability::unsynced);
    file_.reset();
    return done;
}

}  // namespace qb

// The workbook library deflates every part at zlib's default level (6) and offers no setting for
// it. Level 5 gives files of the same size (within 0.5 % on sheet XML) in about two thirds of the
// time, and deflating the sheets is most of a merge's writing. The library's call into its zip
// writer is taken here on the way and passed on with that level.
namespace {

using OpenInZip = int (*)(void*, const char*, const void*, const void*, unsigned, const void*,
                          unsigned, const char*, int, int, int, int, int, int, const char*,
                          unsigned long, unsigned long, unsigned long, int);

constexpr int kLevel = 5;
constexpr int kZipInternalError = -104;

}  // namespace

extern "C" __attribute__((visibility("default"))) int zipOpenNewFileInZip4_64(
    void* file, const char* filename, const void* zipfi, const void* extrafield_local,
    unsigned size_extrafield_local, const void* extrafield_global, unsigned size_extrafield_global,
    const char* comment, int method, int level, int raw, int windowBits, int memLevel, int strategy,
    const char* password, unsigned long crcForCrypting, unsigned long versionMadeBy,
    unsigned long flagBase, int zip64) {
    static const auto next =
        reinterpret_cast<OpenInZip>(::dlsym(RTLD_NEXT, "zipOpenNewFileInZip4_64"));
    if (!next)
        return kZipInternalError;
    if (method == Z_DEFLATED && level == Z_DEFAULT_COMPRESSION)
        level = kLevel;
    return next(file, filename, zipfi, extrafield_local, size_extrafield_local, extrafield_global,
                size_extrafield_global, comment, method, level, raw, windowBits, memLevel, strategy,
                password, crcForCrypting, versionMadeBy, flagBase, zip64);
}
