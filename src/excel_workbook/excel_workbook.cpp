#include "excel_workbook/excel_workbook.h"

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>

#include "common/progress.h"
#include "common/text.h"
#include "excel_workbook/xlsx_writer.h"

namespace qb {

void to_json(Json& j, const ExcelSplitFileResult& r) {
    j = Json{{"inputPath", r.inputPath},
             {"outputPaths", r.outputPaths},
             {"success", r.success},
             {"error", r.error ? Json(*r.error) : Json(nullptr)}};
}

void to_json(Json& j, const ExcelMergeResult& r) {
    j = Json{{"outputPath", r.outputPath},
             {"sheetCount", r.sheetCount},
             {"before", r.before},
             {"after", r.after}};
}

namespace {

constexpr const char* kNotExcel = "先用 Excel 表格（xlsx / xls 都行）";

std::uint64_t file_size(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

Result<void> create_folder(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return error(fill("建不了输出目录：{}", os_error_text(ec.value())));
    return {};
}

struct SheetRange {
    std::size_t index;
    SheetShape shape;
};

// The merge's choice of sheet: the first one holding anything.
Result<SheetRange> first_nonblank_sheet(Workbook& wb) {
    const auto& names = wb.sheet_names();
    if (names.empty())
        return error("这本簿里没有工作表");
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto shape = measure_sheet(wb, i);
        if (!shape.ok())
            return error(fill("读工作表失败：{}", shape.error_text()));
        if (!range_is_blank(*shape))
            return SheetRange{i, *shape};
    }
    return error("这些表都是空的，没有可合并的内容");
}

// Copies every cell as text while the sheet is walked again, its top-left cell landing in A1.
Result<void> write_range_to_sheet(lxw_worksheet* sheet, Workbook& wb, const SheetRange& source) {
    struct Copy : CellVisitor {
        lxw_worksheet* sheet;
        const SheetShape& shape;
        std::string text, failure;
        Copy(lxw_worksheet* s, const SheetShape& sh) : sheet(s), shape(sh) {}
        Result<void> cell(const CellValue& c) override {
            text.clear();
            append_cell_text(text, c);
            if (text.empty())
                return {};
            auto written = XlsxWriter::write_text(sheet, c.row - shape.first_row,
                                                  std::uint16_t(c.col - shape.first_col), text);
            if (!written.ok()) {
                failure = fill("写单元格失败：{}", written.error_text());
                return error(failure);
            }
            return {};
        }
    } copy(sheet, source.shape);
    auto walked = walk_sheet(wb, source.index, source.shape, copy);
    if (!copy.failure.empty())
        return error(copy.failure);
    if (!walked.ok())
        return error(fill("读工作表失败：{}", walked.error_text()));
    return {};
}

}  // namespace

void emit(const Emitter& events, std::string_view event, std::uint8_t percent,
          std::string message) {
    events.emit(event, Json(ProgressPayload{percent, std::move(message)}));
}

std::uint8_t percent_of(std::size_t done, std::size_t total, float span) {
    return std::uint8_t(std::lround(float(done) / float(total) * span));
}

std::string_view file_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view file_stem(std::string_view path) {
    const std::string_view name = file_name(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string valid_or(std::string_view text, const char* fallback) {
    return !text.empty() && is_valid_utf8(text) ? std::string(text) : fallback;
}

Result<std::vector<std::string>> split_one(const std::string& input,
                                           const std::string& output_dir) {
    if (!is_excel(input))
        return error(kNotExcel);
    auto opened = open_workbook(input);
    if (!opened.ok())
        return error(fill("打不开表格：{}", opened.error_text()));
    Workbook& wb = **opened;
    if (wb.sheet_names().empty())
        return error("这本簿里没有工作表");
    TRY(create_folder(output_dir));
    const std::string stem = valid_or(file_stem(input), "表格");
    const std::string dir = output_dir.ends_with('/') ? output_dir : output_dir + "/";

    std::set<std::string> used;
    std::vector<std::string> written;
    // Each file is finished (compressed) on another thread while the next sheet is written;
    // files still appear in sheet order, and a failure is reported where it was before.
    struct Saving {
        std::unique_ptr<XlsxWriter> out;
        std::string source_name, path;
        std::future<Result<void>> closed;
    };
    std::optional<Saving> saving;
    auto finish_saving = [&]() -> Result<void> {
        if (!saving)
            return {};
        Saving s = std::move(*saving);
        saving.reset();
        auto saved = s.closed.get();
        if (saved.ok())
            saved = s.out->commit();
        if (!saved.ok())
            return error(fill("写不出 {}：{}", s.source_name, saved.error_text()));
        written.push_back(to_valid_utf8(s.path));
        return {};
    };
    for (std::size_t i = 0; i < wb.sheet_names().size(); ++i) {
        auto shape = measure_sheet(wb, i);
        if (!shape.ok() || range_is_blank(*shape))
            continue;
        const std::string& source_name = wb.sheet_names()[i];
        // Sanitising removes separators and dots at the ends, and the stem and "_" come first,
        // so the file always lands inside the output folder.
        const std::string name = unique_name(safe_sheet_name(source_name), used);
        const std::string path = dir + fill("{}_{}.xlsx", stem, name);
        auto out = std::make_unique<XlsxWriter>(path);
        auto sheet = out->add_sheet(name);
        Result<void> copied = sheet.ok()
                                  ? write_range_to_sheet(*sheet, wb, {i, *shape})
                                  : Result<void>(error(fill("表名无效：{}", sheet.error_text())));
        TRY(finish_saving());
        TRY(copied);
        XlsxWriter* closing = out.get();
        saving = Saving{std::move(out), source_name, path,
                        std::async(std::launch::async, [closing] { return closing->close(); })};
    }
    TRY(finish_saving());
    if (written.empty())
        return error("这些表都是空的，没有可拆的内容");
    return written;
}

Result<std::vector<ExcelSplitFileResult>> excel_split(const std::vector<ExcelSplitItem>& items,
                                                      const Emitter& events) {
    if (items.empty())
        return error("先拖进至少一本表格");
    std::vector<ExcelSplitFileResult> results;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        emit(events, kSplitProgressEvent, percent_of(i, items.size(), 95.0f),
             fill("正在拆 · {}", valid_or(file_name(item.inputPath), "表格")));
        ExcelSplitFileResult r{item.inputPath, {}, false, std::nullopt};
        auto paths = split_one(item.inputPath, item.outputDir);
        if (paths.ok()) {
            r.outputPaths = std::move(paths).value();
            r.success = true;
        } else {
            r.error = paths.error_text();
        }
        results.push_back(std::move(r));
    }
    emit(events, kSplitProgressEvent, 100, "拆好了");
    return results;
}

Result<void> check_merge_request(const ExcelMergeRequest& req) {
    if (req.inputPaths.size() < 2)
        return error("至少拖进两本表格再合并");
    return {};
}

Result<ExcelMergeResult> merge_workbooks(const ExcelMergeRequest& req, const Emitter& events) {
    const std::size_t n = req.inputPaths.size();
    if (n == 0)
        return error("一本也没合进去");
    XlsxWriter out(req.outputPath);
    std::set<std::string> used;
    std::uint64_t before = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::string& input = req.inputPaths[k];
        const std::string display = valid_or(file_name(input), "表格");
        emit(events, kMergeProgressEvent, percent_of(k, n, 90.0f), fill("正在合 · {}", display));
        if (!is_excel(input))
            return error(fill("{}：{}", display, kNotExcel));
        const std::uint64_t size = file_size(input);
        auto opened = open_workbook(input);
        if (!opened.ok())
            return error(fill("打不开 {}：{}", display, opened.error_text()));
        auto sheet = TRY(first_nonblank_sheet(**opened));
        const std::string name =
            unique_name(safe_sheet_name(valid_or(file_stem(input), "表")), used);
        auto target = out.add_sheet(name);
        if (!target.ok())
            return error(fill("表名无效：{}", target.error_text()));
        TRY(write_range_to_sheet(*target, **opened, sheet));
        before += size;
    }
    const std::string parent = std::filesystem::path(req.outputPath).parent_path().string();
    if (!parent.empty())
        TRY(create_folder(parent));
    emit(events, kMergeProgressEvent, 95, "正在写入…");
    auto saved = out.save();
    if (!saved.ok())
        return error(fill("写不出合并表：{}", saved.error_text()));
    const std::uint64_t after = file_size(req.outputPath);
    emit(events, kMergeProgressEvent, 100, "合好了");
    return ExcelMergeResult{to_valid_utf8(req.outputPath), std::uint32_t(n), before, after};
}

}  // namespace qb
