/*
 * Splits workbooks into one xlsx per non-blank sheet, and merges the first non-blank sheet of
 * several workbooks into one xlsx. Both jobs run on OrderedWorkers: the threads read and copy,
 * while the calling thread goes through sheets or books in order, chooses output names and
 * collects errors. They meet through promises: a worker reports what it found, waits for its
 * target, then reports the copy. The calling thread must therefore answer every worker that waits,
 * or joining the threads would never end.
 */
#include "excel_workbook/excel_workbook.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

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

// Answers 0 when the file cannot be examined, so a size problem never fails a merge.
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
        // An unreadable sheet met before the first non-blank one fails the book; sheets after that
        // one are not looked at.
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
            // Subtracting the rectangle's origin moves the block to the corner: with first_row 4
            // and first_col 2, cell (6, 3) goes to (2, 1).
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
    // Checked before the walk's own result, so that a failed write is not reported as a sheet that
    // could not be read.
    if (!copy.failure.empty())
        return error(copy.failure);
    if (!walked.ok())
        return error(fill("读工作表失败：{}", walked.error_text()));
    return {};
}

// A few threads taking jobs 0, 1, 2… in turn, so that a job waiting on the caller never holds up
// an earlier one. Jobs not yet taken are dropped after stop(); the destructor waits for the rest.
class OrderedWorkers {
  public:
    using Job = std::function<void(std::size_t job, std::size_t worker)>;
    // The threads used for `jobs` jobs; workers are numbered from 0.
    static std::size_t count(std::size_t jobs) {
        // Half the hardware threads, kept between 2 and 4: 16 give min(8, 4) = 4, and an unknown
        // count (0) gives 2. No more threads than jobs are started, but at least one.
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency() / 2);
        return std::max<std::size_t>(1, std::min<std::size_t>(jobs, std::min(cores, 4u)));
    }
    OrderedWorkers(std::size_t jobs, Job job) : jobs_(jobs), job_(std::move(job)) {
        for (std::size_t w = 0, n = count(jobs); w < n; ++w)
            threads_.emplace_back([this, w] {
                // next_++ gives each index to one thread in rising order. The stop flag is read
                // before taking an index, so a job once taken is run to its end.
                for (std::size_t k; !stopped_ && (k = next_++) < jobs_;) job_(k, w);
            });
    }
    ~OrderedWorkers() {
        stop();
        join();
    }
    // Only sets the flag; a job blocked on a future must be released by its owner before join can
    // return.
    void stop() { stopped_ = true; }
    void join() {
        for (std::thread& t : threads_)
            if (t.joinable())
                t.join();
    }

  private:
    std::size_t jobs_;
    Job job_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stopped_{false};
    std::vector<std::thread> threads_;
};

}  // namespace

void emit(const Emitter& events, std::string_view event, std::uint8_t percent,
          std::string message) {
    events.emit(event, Json(ProgressPayload{percent, std::move(message)}));
}

// `total` must not be zero. One of three with span 95 gives 31.67, rounded to 32.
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

    // Sheets are measured, copied and compressed on a few threads, each thread with its own
    // reader; names, files and errors still come in sheet order.
    const std::vector<std::string> sheet_names = wb.sheet_names();
    const std::size_t n = sheet_names.size();
    struct Target {
        std::string name, path;  // empty: skip
    };
    // One sheet's exchange between its worker and the calling thread: the worker sets `measured`,
    // the caller answers with `target`, the worker then sets `saved`. For a blank or unreadable
    // sheet only `measured` is set.
    struct Sheet {
        std::promise<std::optional<SheetShape>> measured;  // nullopt: unreadable or blank
        std::promise<Target> target;
        std::promise<Result<void>> saved;  // the error as reported
        std::unique_ptr<XlsxWriter> out;
    };
    // Sized once: the threads keep references into these elements, so the vector must not grow.
    std::vector<Sheet> sheets(n);
    std::vector<std::future<std::optional<SheetShape>>> measured(n);
    std::vector<std::future<Target>> target(n);
    std::vector<std::future<Result<void>>> saved(n);
    for (std::size_t i = 0; i < n; ++i) {
        measured[i] = sheets[i].measured.get_future();
        target[i] = sheets[i].target.get_future();
        saved[i] = sheets[i].saved.get_future();
    }
    std::vector<std::unique_ptr<Workbook>> readers(OrderedWorkers::count(n));
    // The workbook already open serves worker 0; the other workers open their own at their first
    // job. From here the calling thread must use the copied sheet_names, not the reader.
    readers[0] = std::move(opened).value();
    auto work = [&](std::size_t i, std::size_t worker) {
        Sheet& sheet = sheets[i];
        if (!readers[worker]) {
            auto reader = open_workbook(input);
            if (reader.ok())
                readers[worker] = std::move(reader).value();
        }
        Workbook* reader = readers[worker].get();
        auto shape = reader ? measure_sheet(*reader, i) : Result<SheetShape>(error(""));
        if (!shape.ok() || range_is_blank(*shape)) {
            sheet.measured.set_value(std::nullopt);
            return;
        }
        sheet.measured.set_value(*shape);
        // Waits for the calling thread to name this sheet, which it does after hearing about the
        // sheets before it. Those were taken earlier by the workers, so the wait cannot become
        // circular.
        const Target to = target[i].get();
        if (to.path.empty())
            return;
        sheet.out = std::make_unique<XlsxWriter>(to.path);
        auto added = sheet.out->add_sheet(to.name);
        Result<void> copied = added.ok()
                                  ? write_range_to_sheet(*added, *reader, {i, *shape})
                                  : Result<void>(error(fill("表名无效：{}", added.error_text())));
        // Closing happens on the worker; the caller commits later, in sheet order, once the result
        // is known.
        if (copied.ok()) {
            auto closed = sheet.out->close();
            if (!closed.ok())
                copied = error(fill("写不出 {}：{}", sheet_names[i], closed.error_text()));
        }
        // Set last: once the caller has this result it uses sheet.out itself.
        sheet.saved.set_value(std::move(copied));
    };
    // Declared after everything the jobs refer to, so that on any return its destructor joins the
    // threads before that data is destroyed.
    OrderedWorkers workers(n, work);

    std::set<std::string> used;
    std::vector<std::size_t> kept;
    std::vector<std::string> paths(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Waiting in sheet order makes the name suffixes independent of which thread finishes
        // first. Skipped sheets get no target, as their worker does not wait for one.
        if (!measured[i].get())
            continue;
        // Sanitising removes separators and dots at the ends, and the stem and "_" come first,
        // so the file always lands inside the output folder.
        const std::string name = unique_name(safe_sheet_name(sheet_names[i]), used);
        paths[i] = dir + fill("{}_{}.xlsx", stem, name);
        sheets[i].target.set_value({name, paths[i]});
        kept.push_back(i);
    }
    std::vector<std::string> written;
    for (std::size_t i : kept) {
        // The first error in sheet order ends the split, and later sheets are not committed. All
        // targets are set by now, so the destructor's join is not held up.
        TRY(saved[i].get());
        auto committed = sheets[i].out->commit();
        if (!committed.ok())
            return error(fill("写不出 {}：{}", sheet_names[i], committed.error_text()));
        written.push_back(to_valid_utf8(paths[i]));
    }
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
        // A span of 95 leaves 100 for the closing event: two items start at 0 and 48.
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

    // Books are read and copied on a few threads at once, each into its own worksheet (the writer
    // shares nothing between worksheets in constant-memory mode); checks, sheet names and errors
    // still follow the books' order.
    struct Book {
        std::promise<Result<void>> read;      // opened, a sheet found; its error text as reported
        std::promise<lxw_worksheet*> target;  // null: stop
        std::promise<Result<void>> written;
        SheetRange sheet{};
        std::unique_ptr<Workbook> wb;
    };
    std::vector<Book> books(n);
    std::vector<std::future<Result<void>>> read(n), written(n);
    std::vector<std::future<lxw_worksheet*>> target(n);
    for (std::size_t k = 0; k < n; ++k) {
        read[k] = books[k].read.get_future();
        target[k] = books[k].target.get_future();
        written[k] = books[k].written.get_future();
    }
    auto work = [&](std::size_t k, std::size_t) {
        Book& book = books[k];
        const std::string& input = req.inputPaths[k];
        auto opened = is_excel(input) ? open_workbook(input)
                                      : Result<std::unique_ptr<Workbook>>(error(kNotExcel));
        if (!opened.ok()) {
            book.read.set_value(error(
                fill("打不开 {}：{}", valid_or(file_name(input), "表格"), opened.error_text())));
            return;
        }
        book.wb = std::move(opened).value();
        auto sheet = first_nonblank_sheet(*book.wb);
        if (!sheet.ok()) {
            book.read.set_value(error(sheet.error_text()));
            return;
        }
        book.sheet = *sheet;
        book.read.set_value({});
        // Worksheets are added only by the calling thread, in book order; the worker waits here
        // for its own.
        lxw_worksheet* to = target[k].get();
        // With a null target `written` stays unset, so nobody may wait for it; fail only waits for
        // books that were given a sheet.
        if (to)
            book.written.set_value(write_range_to_sheet(to, *book.wb, book.sheet));
        book.wb.reset();
    };
    OrderedWorkers workers(n, work);
    std::size_t given = 0;    // books told where to write, or to stop
    std::size_t checked = 0;  // books whose copy is known to have succeeded
    // Targets are answered before anything is joined, or a worker waiting for one would block the
    // destructor. `given` makes sure no promise is set twice, which would throw.
    auto stop = [&] {
        for (; given < n; ++given) books[given].target.set_value(nullptr);
        workers.stop();
    };
    // An earlier book's failed copy is what a sequential merge would have reported first.
    auto earlier_copies = [&](std::size_t upto) -> Result<void> {
        // `checked` carries over between calls because get() may be used only once on each future.
        for (; checked < upto; ++checked) {
            auto w = written[checked].get();
            if (!w.ok())
                return w;
        }
        return {};
    };
    // When book k fails, the books before it have all been read and given a sheet, so their copies
    // run to the end despite the stop and can be waited for. If book 0's copy failed and book 2
    // cannot be opened, book 0's error is the one returned.
    auto fail = [&](std::size_t k, Result<void> failure) -> Result<ExcelMergeResult> {
        stop();
        TRY(earlier_copies(k));
        return error(failure.error_text());
    };

    std::set<std::string> used;
    std::uint64_t before = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::string& input = req.inputPaths[k];
        const std::string display = valid_or(file_name(input), "表格");
        emit(events, kMergeProgressEvent, percent_of(k, n, 90.0f), fill("正在合 · {}", display));
        if (!is_excel(input))
            return fail(k, error(fill("{}：{}", display, kNotExcel)));
        const std::uint64_t size = file_size(input);
        auto ready = read[k].get();
        if (!ready.ok())
            return fail(k, ready);
        // Sheets are named after the files, not the sheets they came from: a/Sales.xlsx then
        // b/sales.xls give "Sales" and "sales_2".
        const std::string name =
            unique_name(safe_sheet_name(valid_or(file_stem(input), "表")), used);
        auto sheet = out.add_sheet(name);
        if (!sheet.ok())
            return fail(k, error(fill("表名无效：{}", sheet.error_text())));
        books[k].target.set_value(*sheet);
        ++given;
        before += size;
    }
    // All targets are answered, so the threads can finish; every worksheet must be complete before
    // save.
    workers.join();
    TRY(earlier_copies(n));
    // A bare file name has an empty parent and needs no folder; otherwise it is made only after
    // all copies succeed.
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
