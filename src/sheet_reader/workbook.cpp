/*
 * Chooses a format reader by file extension, or by trying the readers in turn when the extension
 * is not a known one. Reading a whole range is built on the format's own scan, with a visitor that
 * collects the cells.
 */
#include "sheet_reader/workbook.h"

#include "common/input_file.h"
#include "sheet_reader/formats.h"

namespace qb {

namespace {

std::string extension_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "a.b/book" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot + 1);
}

}  // namespace

Result<Range> Workbook::read_range(std::size_t index) {
    struct Collect : CellVisitor {
        RangeBuilder cells;
        Result<void> cell(const CellValue& c) override {
            cells.add(c);
            return {};
        }
    } collect;
    TRY(scan(index, collect));
    return std::move(collect.cells).finish();
}

Result<std::unique_ptr<Workbook>> open_workbook(const std::string& path) {
    const std::string ext = extension_of(path);
    // A known extension settles the format: that reader's error is returned as it is, without
    // trying another.
    if (ext == "xls" || ext == "xla")
        return sheet::open_xls(path);
    if (ext == "xlsx" || ext == "xlsm" || ext == "xlam")
        return sheet::open_ooxml(path);
    if (ext == "xlsb")
        return sheet::open_xlsb(path);
    if (ext == "ods")
        return sheet::open_ods(path);
    // A folder or FIFO gets its cause, not "no format fits".
    if (auto file = InputFile::open(path); !file.ok() && file.error_text() == kNotRegularFile)
        return std::move(file).take_error();
    for (auto* open : {sheet::open_xls, sheet::open_ooxml, sheet::open_xlsb, sheet::open_ods}) {
        // Other errors are dropped here, since they may only mean that the format is a different
        // one.
        auto wb = open(path);
        // A password is a definite answer: trying the other formats would only hide it.
        if (wb.ok() || wb.error_text() == kEncryptedWorkbook)
            return wb;
    }
    return error("Cannot detect file format");
}

}  // namespace qb
