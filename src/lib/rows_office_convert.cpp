/*
 * Registers the two document conversions and a query for the engine's status. Both conversions
 * share one row builder and differ just in name and function.
 */
#include "lib/command_table.h"
#include "office_convert/office_convert.h"

namespace qb {

namespace {

using Conversion = Result<OfficeConvertResult> (*)(const std::string&, const std::string&);

// Takes a plain function pointer, so the Job can copy it freely. A new conversion fits if it takes
// an input path and an output folder, in that order.
CommandRow conversion_row(std::string_view name, Conversion convert) {
    return pool_row(name, {"inputPath", "outputDir"},
                    "转换任务异常结束: ", [convert](Args& a, App&) -> Result<Job> {
                        auto input = TRY(a.get<std::string>("inputPath"));
                        auto output_dir = TRY(a.get<std::string>("outputDir"));
                        return Job([=] { return to_answer(convert(input, output_dir)); });
                    });
}

}  // namespace

void add_office_convert_rows(std::vector<CommandRow>& rows) {
    rows.push_back(conversion_row("office_to_pdf", office_to_pdf));
    rows.push_back(conversion_row("pdf_to_docx", pdf_to_docx));
    rows.push_back(sync_row("office_engine_available", {}, [](Args&, App&) -> Result<Answer> {
        return to_answer(Result<OfficeEngineStatus>(office_engine_available()));
    }));
}

}  // namespace qb
