/*
 * Converts each listed workbook to CSV and collects one result per workbook, so a book that fails
 * does not stop the ones after it. For each book, convert_one first measures the sheets, then
 * walks the non-blank ones a second time to write them; a workbook with a single sheet first tries
 * to do both in one walk. The callback passed to convert_one turns its sheet numbers into
 * percentages within that book's share of the progress bar.
 */
#include "excel_to_csv/excel_to_csv.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <set>

#include "common/text.h"
#include "excel_workbook/excel_workbook.h"
#include "sheet_reader/workbook.h"

namespace qb {

void to_json(Json& j, const ExcelToCsvResult& r) {
    j = Json{{"inputPath", r.inputPath},
             {"outputPath", r.outputPath},
             {"outputPaths", r.outputPaths},
             {"before", r.before},
             {"after", r.after},
             {"success", r.success},
             {"error", r.error ? Json(*r.error) : Json(nullptr)},
             {"sheetNames", r.sheetNames}};
}

namespace {

constexpr std::size_t kFileStemChars = 60;
// Sheet progress stops at 95, so 100 appears only with the closing event of excel_to_csv.
constexpr std::uint8_t kMaxSheetPercent = 95;

bool speaks_of_password(std::string_view reader_error) {
    std::string lower(reader_error);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower.find("password") != std::string::npos ||
           lower.find("encrypt") != std::string::npos ||
           reader_error.find("密码") != std::string_view::npos;
}

// A sheet that will be written: its position in the workbook and the rectangle found by measuring,
// kept for the second walk.
struct Retained {
    std::size_t index;
    SheetShape shape;
};

// File-name parts for every sheet, in workbook order. Parts that differ only in case count as
// taken, so two sheets never share one file on a folder that ignores case.
std::vector<std::string> file_parts(const std::vector<std::string>& names) {
    std::set<std::string> used;
    std::vector<std::string> parts;
    for (const auto& name : names) {
        const std::string base = safe_sheet_file_stem(name);
        std::string part = base;
        // The suffix is added to the base each time, not to the last attempt. Sheets "A", "a" and
        // "A_2" give "A", "a_2" and "A_2_2".
        for (unsigned n = 2; used.contains(fold_case(part)); ++n)
            part = base + "_" + std::to_string(n);
        used.insert(fold_case(part));
        parts.push_back(std::move(part));
    }
    return parts;
}

// percent = f × (100 ÷ n) + base in single precision, rounded half away from zero, at most 95.
std::uint8_t sheet_percent(float f, std::size_t workbooks, std::uint8_t base) {
    // For the second of two workbooks (base 50), half its sheets done gives 0.5 × 50 + 50 = 75.
    // The cap is applied before narrowing to eight bits.
    const long p = std::lround(f * (100.0f / float(workbooks)) + float(base));
    return std::uint8_t(std::min<long>(p, kMaxSheetPercent));
}

}  // namespace

std::string safe_sheet_file_stem(std::string_view sheet_name) {
    return clean_name(sheet_name, false, kFileStemChars);
}

Result<CsvConversion> convert_one(const std::string& input, const std::string& output,
                                  const SheetProgress& progress) {
    if (!is_excel(input))
        return error("先拖进 Excel 表格（xlsx、旧版 xls 都可以）");
    // Gives the input size for `before`, and a plain system error for a missing file before the
    // reader is tried.
    struct stat st;
    if (::stat(input.c_str(), &st) != 0)
        return error(fill("读不了这个文件：{}", os_error_text(errno)));
    auto opened = open_workbook(input);
    if (!opened.ok()) {
        if (speaks_of_password(opened.error_text()))
            return error("这本好像加了密码，解开后再拖进来");
        return error(fill("打不开表格：{}", opened.error_text()));
    }
    Workbook& wb = **opened;
    const auto& names = wb.sheet_names();
    if (names.empty())
        return error("这本簿里没有工作表");

    const std::size_t slash = output.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : output.substr(0, slash + 1);
    const std::string stem = valid_or(file_stem(output), "表格");

    std::vector<Retained> retained;
    bool any_blank = false;
    // On the two-walk route all sheets are measured before any is written, because the number
    // retained decides the file names.
    for (std::size_t i = 0; i < names.size(); ++i) {
        progress(i + 1, names.size(), names[i]);
        if (names.size() == 1) {
            // The only sheet goes to the chosen path, in one walk where that gives the same file.
            const auto once =
                TRY(write_only_sheet_csv(output, [&](CellVisitor& v) { return wb.scan(0, v); }));
            if (once.outcome == OnePassCsv::blank) {
                any_blank = true;
                continue;
            }
            // An undecided outcome falls past both tests to the measuring below, which starts the
            // sheet again.
            if (once.outcome == OnePassCsv::written) {
                CsvConversion done;
                done.before = std::uint64_t(st.st_size);
                done.after = once.size;
                done.paths.push_back(to_valid_utf8(output));
                done.sheet_names.push_back(names[0]);
                return done;
            }
        }
        auto shape = measure_sheet(wb, i);
        if (!shape.ok()) {
            // An unreadable sheet fails the book only when it is the sole one; otherwise it is
            // left out and the rest go on.
            if (names.size() == 1)
                return error(fill("读工作表失败：{}", shape.error_text()));
            continue;
        }
        if (shape->blank) {
            any_blank = true;
            continue;
        }
        retained.push_back({i, *shape});
    }
    if (retained.empty())
        return error(any_blank ? "这些表都是空的，没有可导出的内容"
                               : "一张表也没转出来，换一本试试？");

    CsvConversion done;
    done.before = std::uint64_t(st.st_size);
    auto write = [&](const std::string& path, const Retained& sheet) {
        return write_sheet_csv(path, sheet.shape, [&](CellVisitor& v) {
            return walk_sheet(wb, sheet.index, sheet.shape, v);
        });
    };
    // A single retained sheet takes the chosen path unchanged, even if the workbook has other
    // sheets that were blank or unreadable.
    if (retained.size() == 1) {
        done.after = TRY(write(output, retained[0]));
        done.paths.push_back(to_valid_utf8(output));
        done.sheet_names.push_back(names[retained[0].index]);
        return done;
    }
    // Parts are made for all sheets, not just the retained ones, so sheet.index can select them. A
    // blank "A" before a filled "a" still makes the second part "a_2".
    const std::vector<std::string> parts = file_parts(names);
    const std::string dir = folder.ends_with('/') ? folder : folder + "/";
    for (const Retained& sheet : retained) {
        // Parts hold no separator and never start with a dot, and the stem comes first, so
        // the file stays in the output folder.
        const std::string path = dir + fill("{}_{}.csv", stem, parts[sheet.index]);
        // A sheet that cannot be written is left out of the size, paths and names together, which
        // keeps the two lists in step.
        auto size = write(path, sheet);
        if (!size.ok())
            continue;
        done.after += *size;
        done.paths.push_back(to_valid_utf8(path));
        done.sheet_names.push_back(names[sheet.index]);
    }
    if (done.paths.empty())
        return error("一张表也没转出来，换一本试试？");
    return done;
}

Result<std::vector<ExcelToCsvResult>> excel_to_csv(const std::vector<ExcelToCsvItem>& items,
                                                   const Emitter& events) {
    if (items.empty())
        return error("先拖进至少一本表格");
    const std::size_t n = items.size();
    std::vector<ExcelToCsvResult> results;
    for (std::size_t i = 0; i < n; ++i) {
        const ExcelToCsvItem& item = items[i];
        const std::string display = valid_or(file_name(item.inputPath), "表格");
        const std::uint8_t base = percent_of(i, n, 100.0f);
        emit(events, kCsvProgressEvent, std::min(base, kMaxSheetPercent),
             fill("正在转 · {}", display));
        // Sheet numbers start at 1, so a - 1 counts the finished sheets: sheet 3 of 4 reports 0.5
        // of the book's share.
        auto sheet_progress = [&](std::size_t a, std::size_t b, const std::string& sheet) {
            if (b > 1)
                emit(events, kCsvProgressEvent, sheet_percent(float(a - 1) / float(b), n, base),
                     fill("正在转 · {}（{}/{} · {}）", display, std::to_string(a),
                          std::to_string(b), sheet));
            else
                emit(events, kCsvProgressEvent, sheet_percent(0.0f, n, base),
                     fill("正在转 · {}", display));
        };
        ExcelToCsvResult r;
        r.inputPath = item.inputPath;
        r.outputPath = item.outputPath;
        auto converted = convert_one(item.inputPath, item.outputPath, sheet_progress);
        if (converted.ok()) {
            // convert_one succeeds only with at least one path, so front() has an element; it is
            // copied before the list is moved away.
            r.outputPath = converted->paths.front();
            r.outputPaths = std::move(converted->paths);
            r.sheetNames = std::move(converted->sheet_names);
            r.before = converted->before;
            r.after = converted->after;
            r.success = true;
        } else {
            r.error = converted.error_text();
        }
        results.push_back(std::move(r));
    }
    emit(events, kCsvProgressEvent, 100, "转好了");
    return results;
}

}  // namespace qb
