#include "excel_workbook/xlsx_writer.h"

#include <xlsxwriter.h>

#include <cerrno>

#include "common/text.h"

namespace qb {

XlsxWriter::XlsxWriter(std::string path) : path_(std::move(path)) {
    auto file = AtomicFile::create(path_);
    if (file.ok())
        file_.emplace(std::move(file).value());
    else  // told on closing, where the library tells its own failures, so errors keep their order
        refused_ = std::move(file).take_error().text;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    // Without a file the sheets are still built (and dropped on closing), never written.
    book_ = workbook_new_opt(file_ ? file_->reopen_path().c_str() : path_.c_str(), &options);
}

XlsxWriter::~XlsxWriter() {
    if (book_)
        lxw_workbook_free(book_);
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
    if (!refused_.empty()) {
        if (book_)
            lxw_workbook_free(book_);
        book_ = nullptr;
        return error(refused_);
    }
    if (!book_)
        return error("cannot create the workbook");
    lxw_error err = workbook_close(book_);  // frees the workbook whatever the outcome
    book_ = nullptr;
    if (err != LXW_NO_ERROR) {
        // The library reports a failed create as a generic error; the system's reason is clearer.
        const int cause = errno;
        file_.reset();
        if (err == LXW_ERROR_CREATING_XLSX_FILE && cause != 0)
            return error(os_error_text(cause));
        return error(lxw_strerror(err));
    }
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
