// Spreadsheet to CSV: one UTF-8 CSV file per non-blank sheet of each workbook.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/events.h"
#include "common/json.h"
#include "common/result.h"
#include "sheet_reader/sheet_walk.h"

namespace qb {

struct ExcelToCsvItem {
    std::string inputPath;
    std::string outputPath;
};

struct ExcelToCsvResult {
    std::string inputPath;
    std::string outputPath;
    std::vector<std::string> outputPaths;
    std::uint64_t before = 0;
    std::uint64_t after = 0;
    bool success = false;
    std::optional<std::string> error;
    std::vector<std::string> sheetNames;
};

void to_json(Json& j, const ExcelToCsvResult& r);

inline constexpr std::string_view kCsvProgressEvent = "excel-to-csv-progress";

// Every item in turn; items fail independently. Rejects an empty list.
Result<std::vector<ExcelToCsvResult>> excel_to_csv(const std::vector<ExcelToCsvItem>& items,
                                                   const Emitter& events);

struct CsvConversion {
    std::vector<std::string> paths;
    std::vector<std::string> sheet_names;
    std::uint64_t before = 0;
    std::uint64_t after = 0;
};

// Called before each sheet is read: sheet number from 1, sheet count, the sheet's name.
using SheetProgress = std::function<void(std::size_t, std::size_t, const std::string&)>;

Result<CsvConversion> convert_one(const std::string& input, const std::string& output,
                                  const SheetProgress& progress);

// The file-name part for a sheet: like a sheet name, but square brackets stay and up to 60
// characters are kept.
std::string safe_sheet_file_stem(std::string_view sheet_name);

// Hands a sheet's cells to a visitor in row order: the second walk of the sheet.
using SheetCells = std::function<Result<void>(CellVisitor&)>;

// Writes the sheet whose rectangle is `shape` as CSV (byte-order mark, comma, LF, quoting only
// where needed) while `cells` walks it; answers the written file's size.
Result<std::uint64_t> write_sheet_csv(const std::string& path, const SheetShape& shape,
                                      const SheetCells& cells);

// What writing a workbook's only sheet in one walk came to. `undecided`: it could not be done
// exactly that way (cells out of order, a folder still to make, a failed write), and nothing was
// left behind; measuring the sheet first and write_sheet_csv then give the answer.
struct OnePassCsv {
    enum Outcome { undecided, blank, written } outcome = undecided;
    std::uint64_t size = 0;
};

// The sheet `cells` walks, written to `path` with the bytes write_sheet_csv gives. Its errors are
// the ones measuring the sheet, then write_sheet_csv, would give.
Result<OnePassCsv> write_only_sheet_csv(const std::string& path, const SheetCells& cells);

}  // namespace qb
