#include "excel_workbook/xlsx_writer.h"

#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "common/text.h"

namespace qb {

namespace {

std::atomic<unsigned> temp_counter{0};

std::string temp_path_for(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    // Short, so a target whose name is near the file-name limit still gets a temporary file.
    return dir + fill(".qb-{}-{}.xlsx.tmp", std::to_string(::getpid()),
                      std::to_string(temp_counter.fetch_add(1)));
}

}  // namespace

XlsxWriter::XlsxWriter(std::string path) : path_(std::move(path)), temp_(temp_path_for(path_)) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    book_ = workbook_new_opt(temp_.c_str(), &options);
}

XlsxWriter::~XlsxWriter() {
    if (book_)
        lxw_workbook_free(book_);
    if (closed_)  // written but never put in place
        ::unlink(temp_.c_str());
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
    lxw_error err = workbook_close(book_);  // frees the workbook whatever the outcome
    book_ = nullptr;
    if (err != LXW_NO_ERROR) {
        // The library reports a failed create as a generic error; the system's reason is clearer.
        const int cause = errno;
        ::unlink(temp_.c_str());
        if (err == LXW_ERROR_CREATING_XLSX_FILE && cause != 0)
            return error(os_error_text(cause));
        return error(lxw_strerror(err));
    }
    closed_ = true;
    return {};
}

Result<void> XlsxWriter::commit() {
    closed_ = false;
    struct stat existing;
    if (::stat(path_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::chmod(temp_.c_str(), existing.st_mode & 07777);
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
        const int cause = errno;
        ::unlink(temp_.c_str());
        return error(os_error_text(cause));
    }
    return {};
}

}  // namespace qb
