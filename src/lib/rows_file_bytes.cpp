/*
 * Registers commands that read and save a PDF's bytes, name a default folder and rename a file.
 * Reading and saving touch whole files, so their handlers only decode arguments and return a Job;
 * the other two answer directly.
 */
#include "lib/command_table.h"
#include "lib/file_bytes.h"

namespace qb {

void add_file_byte_rows(std::vector<CommandRow>& rows) {
    rows.push_back(
        pool_row("pdf_read", {"path"}, "读取任务异常结束: ", [](Args& a, App&) -> Result<Job> {
            auto path = TRY(a.get<std::string>("path"));
            return Job([path] { return to_answer(pdf_read(path)); });
        }));
    rows.push_back(pool_row(
        "pdf_save", {"path", "bytes"}, "写入任务异常结束: ", [](Args& a, App&) -> Result<Job> {
            auto path = TRY(a.get<std::string>("path"));
            // Held by shared_ptr so that capturing it, or copying the Job, copies a pointer and
            // not the document's bytes.
            auto bytes = std::make_shared<Bytes>(TRY(a.get<Bytes>("bytes")));
            return Job([path, bytes] { return to_answer(pdf_save(path, *bytes)); });
        }));
    rows.push_back(
        sync_row("pdf_default_dir", {}, [](Args&, App&) { return to_answer(pdf_default_dir()); }));
    rows.push_back(sync_row("file_rename", {"from", "to"}, [](Args& a, App&) -> Result<Answer> {
        auto from = TRY(a.get<std::string>("from"));
        auto to = TRY(a.get<std::string>("to"));
        return to_answer(file_rename(from, to));
    }));
}

}  // namespace qb
