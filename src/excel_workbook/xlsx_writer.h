// xlsx output through libxlsxwriter in constant-memory mode: rows go to disk as they are
// written, so memory stays flat however long the sheet. The file is built unnamed in the target's
// folder (the library writes it through its /proc path) and named only when put in place, so a
// failed save, a file closed but never committed, or a killed process leaves nothing behind.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/file_write.h"
#include "common/result.h"

struct lxw_workbook;
struct lxw_worksheet;

namespace qb {

class XlsxWriter {
  public:
    explicit XlsxWriter(std::string path);
    ~XlsxWriter();
    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;

    // A new worksheet; the error is the writer's reason for refusing the name.
    Result<lxw_worksheet*> add_sheet(const std::string& name);
    // A text cell without a format; rows must not go backwards within a sheet.
    static Result<void> write_text(lxw_worksheet* sheet, std::uint32_t row, std::uint16_t col,
                                   const std::string& text);
    // Writes the file and renames it over `path`. The error is the writer's or the system's text.
    Result<void> save();
    // save() in two steps: the file written unnamed (the long part, which may run on another
    // thread while other workbooks are written), then put in place.
    Result<void> close();
    Result<void> commit();

  private:
    std::string path_;
    int slot_;                        // the descriptor whose /proc path the library writes to
    std::optional<AtomicFile> file_;  // written, not yet put in place
    lxw_workbook* book_ = nullptr;
};

}  // namespace qb
