/*
 * Registers the command that turns spreadsheets into CSV files: the handler decodes a list of
 * input and output paths, converts them all in one call and reports progress under the caller's
 * optional id.
 */
#include "common/progress.h"
#include "excel_to_csv/excel_to_csv.h"
#include "lib/command_table.h"

namespace qb {

template <>
struct Decode<ExcelToCsvItem> {
    static Result<ExcelToCsvItem> from(Json& v) {
        auto f = TRY(Fields::of(v, "ExcelToCsvItem"));
        ExcelToCsvItem item;
        // TRY leaves at the first field that fails to decode, so no half-filled item is returned.
        item.inputPath = TRY(f.req<std::string>("inputPath"));
        item.outputPath = TRY(f.req<std::string>("outputPath"));
        return item;
    }
};

void add_excel_to_csv_rows(std::vector<CommandRow>& rows) {
    rows.push_back(task_row(
        "excel_to_csv_cmd", {"items", "progressId"}, [](Args& a, App& app) -> Result<Answer> {
            auto items = TRY(a.get<std::vector<ExcelToCsvItem>>("items"));
            const ProgressEmitter progress(app.events, TRY(a.opt<std::string>("progressId")));
            return to_answer(excel_to_csv(items, progress.events()));
        }));
}

}  // namespace qb
