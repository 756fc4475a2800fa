// The table of every command the page can call.
#pragma once

#include <span>
#include <vector>

#include "lib/dispatcher.h"

namespace qb {

// The span views storage that is filled once and kept, so the dispatcher can hold it and pointers
// to its rows.
std::span<const CommandRow> command_table();

// Rows of each module, gathered by command_table().
void add_file_byte_rows(std::vector<CommandRow>& rows);
// A new module needs both a declaration here and a call in command_table(); without the call its
// commands are not found. Row names should be unique, because Dispatcher::find returns the first
// match and a later duplicate is never reached.
void add_word_docx_rows(std::vector<CommandRow>& rows);
void add_office_convert_rows(std::vector<CommandRow>& rows);
void add_office_extension_rows(std::vector<CommandRow>& rows);
void add_excel_workbook_rows(std::vector<CommandRow>& rows);
void add_ocr_rows(std::vector<CommandRow>& rows);
void add_excel_to_csv_rows(std::vector<CommandRow>& rows);
void add_image_compress_rows(std::vector<CommandRow>& rows);
void add_image_format_rows(std::vector<CommandRow>& rows);
void add_inpaint_rows(std::vector<CommandRow>& rows);
void add_markitdown_rows(std::vector<CommandRow>& rows);
void add_folder_watch_rows(std::vector<CommandRow>& rows);
void add_small_command_rows(std::vector<CommandRow>& rows);
void add_open_files_rows(std::vector<CommandRow>& rows);
void add_update_rows(std::vector<CommandRow>& rows);
void add_maintenance_rows(std::vector<CommandRow>& rows);

}  // namespace qb
