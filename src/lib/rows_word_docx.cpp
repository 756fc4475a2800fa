/*
 * Adds the two Word commands to the caller's table: each handler reads its named arguments from
 * the request first, then calls into word_docx and turns the outcome into an answer or an error.
 */
#include "lib/command_table.h"
#include "lib/word_docx.h"

namespace qb {

void add_word_docx_rows(std::vector<CommandRow>& rows) {
    rows.push_back(
        sync_row("write_text_docx", {"path", "text"}, [](Args& a, App&) -> Result<Answer> {
            auto path = TRY(a.get<std::string>("path"));
            auto text = TRY(a.get<std::string>("text"));
            return null_answer(write_text_docx(path, text));
        }));
    rows.push_back(sync_row("docx_meaningful_chars", {"path"}, [](Args& a, App&) -> Result<Answer> {
        auto path = TRY(a.get<std::string>("path"));
        return to_answer(docx_meaningful_chars(path));
    }));
}

}  // namespace qb
