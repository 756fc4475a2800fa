// The spreadsheet reader: opens a workbook of any supported format and reads its sheets into
// sparse ranges. Error texts are the reader's own (English); callers put them after their own
// Chinese text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "sheet_reader/cell.h"

namespace qb {

// Receives the cells of a sheet that hold a value, in the order the file stores them (usually
// row by row, but a file may repeat or reorder positions). Its error ends the walk.
class CellVisitor {
  public:
    virtual ~CellVisitor() = default;
    virtual Result<void> cell(const CellValue& cell) = 0;
};

// One open workbook, whatever its format. Not shared between threads.
class Workbook {
  public:
    virtual ~Workbook() = default;
    // Sheet names in workbook order.
    virtual const std::vector<std::string>& sheet_names() const = 0;
    // Walks sheet `index` (an index into sheet_names()) without keeping its cells; every walk
    // of a sheet hands over the same cells, or fails with the same reader error.
    virtual Result<void> scan(std::size_t index, CellVisitor& visitor) = 0;
    // The used rectangle of sheet `index`, held whole.
    Result<Range> read_range(std::size_t index);
};

// The reader's answer for a package that needs a password; callers may recognise it.
inline constexpr std::string_view kEncryptedWorkbook = "file is encrypted (password-protected)";

// The format follows the extension as written: "xls"/"xla" older binary workbooks,
// "xlsx"/"xlsm"/"xlam" Office Open XML, "xlsb" binary workbooks, "ods"; any other extension
// (BOOK.XLSX too) tries each format in turn and fails with "Cannot detect file format".
Result<std::unique_ptr<Workbook>> open_workbook(const std::string& path);

}  // namespace qb
