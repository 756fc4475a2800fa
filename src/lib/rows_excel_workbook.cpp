/*
 * Registers the commands that split workbooks into a folder and merge several into one file. A
 * decoder for each request shape turns the JSON into a struct first. Splitting does its work
 * inside the handler, while merging checks its request and hands back a Job that does the work
 * later.
 */
#include "common/progress.h"
#include "excel_workbook/excel_workbook.h"
#include "lib/command_table.h"

namespace qb {

template <>
struct Decode<ExcelSplitItem> {
    static Result<ExcelSplitItem> from(Json& v) {
        auto f = TRY(Fields::of(v, "ExcelSplitItem"));
        ExcelSplitItem item;
        item.inputPath = TRY(f.req<std::string>("inputPath"));
        item.outputDir = TRY(f.req<std::string>("outputDir"));
        return item;
    }
};

template <>
struct Decode<ExcelMergeRequest> {
    static Result<ExcelMergeRequest> from(Json& v) {
        auto f = TRY(Fields::of(v, "ExcelMergeRequest"));
        ExcelMergeRequest req;
        req.inputPaths = TRY(f.req<std::vector<std::string>>("inputPaths"));
        req.outputPath = TRY(f.req<std::string>("outputPath"));
        return req;
    }
};

void add_excel_workbook_rows(std::vector<CommandRow>& rows) {
    rows.push_back(task_row(
        "excel_split_cmd", {"items", "progressId"}, [](Args& a, App& app) -> Result<Answer> {
            auto items = TRY(a.get<std::vector<ExcelSplitItem>>("items"));
            const ProgressEmitter progress(app.events, TRY(a.opt<std::string>("progressId")));
            return to_answer(excel_split(items, progress.events()));
        }));
    rows.push_back(
        pool_row("excel_merge_cmd", {"req", "progressId"}, "合并中断：",
                 [](Args& a, App& app) -> Result<Job> {
                     auto req = TRY(a.get<ExcelMergeRequest>("req"));
                     auto progress_id = TRY(a.opt<std::string>("progressId"));
                     // Checked before the Job is built, so a refused request ends with its own
                     // error and no merge starts.
                     TRY(check_merge_request(req));
                     // The Job runs after this handler has returned, so it owns the request and
                     // the id. Only app is held by reference, and it must outlive the Job.
                     return Job([req = std::move(req), progress_id = std::move(progress_id), &app] {
                         const ProgressEmitter progress(app.events, progress_id);
                         return to_answer(merge_workbooks(req, progress.events()));
                     });
                 }));
}

}  // namespace qb
