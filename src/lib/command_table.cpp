/*
 * Gathers the command rows of the modules into one table, built on the first call and then shared
 * by every caller.
 */
#include "lib/command_table.h"

namespace qb {

std::span<const CommandRow> command_table() {
    // Initialised once, even with concurrent first calls, and never changed later, so spans and
    // row pointers into it stay valid.
    static const std::vector<CommandRow> rows = [] {
        std::vector<CommandRow> r;
        add_file_byte_rows(r);
        add_word_docx_rows(r);
        add_office_convert_rows(r);
        add_office_extension_rows(r);
        add_excel_workbook_rows(r);
        add_ocr_rows(r);
        add_excel_to_csv_rows(r);
        add_image_compress_rows(r);
        add_image_format_rows(r);
        add_inpaint_rows(r);
        add_markitdown_rows(r);
        add_folder_watch_rows(r);
        add_small_command_rows(r);
        add_open_files_rows(r);
        add_update_rows(r);
        add_maintenance_rows(r);
        return r;
    }();
    return rows;
}

}  // namespace qb
