// Spreadsheet merge and split: workbooks in, new xlsx files out, every value copied as text.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/events.h"
#include "common/json.h"
#include "common/result.h"
#include "sheet_reader/sheet_walk.h"
#include "sheet_reader/workbook.h"

namespace qb {

struct ExcelSplitItem {
    std::string inputPath;
    std::string outputDir;
};

struct ExcelSplitFileResult {
    std::string inputPath;
    std::vector<std::string> outputPaths;
    bool success = false;
    std::optional<std::string> error;
};

struct ExcelMergeRequest {
    std::vector<std::string> inputPaths;
    std::string outputPath;
};

struct ExcelMergeResult {
    std::string outputPath;
    std::uint32_t sheetCount = 0;
    std::uint64_t before = 0;
    std::uint64_t after = 0;
};

void to_json(Json& j, const ExcelSplitFileResult& r);
void to_json(Json& j, const ExcelMergeResult& r);

inline constexpr std::string_view kSplitProgressEvent = "excel-split-progress";
inline constexpr std::string_view kMergeProgressEvent = "excel-merge-progress";

// One xlsx per non-blank sheet of each workbook; items fail independently. Rejects an empty list.
Result<std::vector<ExcelSplitFileResult>> excel_split(const std::vector<ExcelSplitItem>& items,
                                                      const Emitter& events);
// Rejects fewer than two inputs before any work; the merge itself is merge_workbooks.
Result<void> check_merge_request(const ExcelMergeRequest& req);
// One xlsx holding the first non-blank sheet of every input; all or nothing.
Result<ExcelMergeResult> merge_workbooks(const ExcelMergeRequest& req, const Emitter& events);

// The written list of written paths, or the item's failure text.
Result<std::vector<std::string>> split_one(const std::string& input, const std::string& output_dir);

// The extension, lower-cased (ASCII), is xls, xlsx, xlsm or xlsb.
bool is_excel(std::string_view path);
// A sheet name the writer accepts and that leaves room for a "_99" suffix.
std::string safe_sheet_name(std::string_view name);
// `base`, or base + "_n" with the smallest n ≥ 2 free in `used` (compared in lower case); the
// answer is added to `used`, which holds lower-cased names.
std::string unique_name(std::string_view base, std::set<std::string>& used);
bool range_is_blank(const SheetShape& shape);

// Helpers shared with the CSV export.

// Sends one progress event; a failure to send is ignored.
void emit(const Emitter& events, std::string_view event, std::uint8_t percent, std::string message);
// done ÷ total × span in single precision, rounded half away from zero.
std::uint8_t percent_of(std::size_t done, std::size_t total, float span);
// `name` with the characters no sheet or file name may hold replaced by "_" (square brackets
// only when `brackets`), white space and dots trimmed at both ends, cut to `max_chars`
// characters; "表" when nothing is left.
std::string clean_name(std::string_view name, bool brackets, std::size_t max_chars);
// Lower case by Unicode rules, for comparing names.
std::string fold_case(std::string_view s);
std::string_view file_name(std::string_view path);
// The file name without its last extension; a leading dot does not start one.
std::string_view file_stem(std::string_view path);
// `text` when it is non-empty valid UTF-8, else `fallback`.
std::string valid_or(std::string_view text, const char* fallback);

}  // namespace qb
