// Two walks over a sheet instead of holding it: the first finds the used rectangle (and every
// reader error), the second hands the cells over in row order.
#pragma once

#include <cstdint>

#include "common/result.h"
#include "sheet_reader/workbook.h"

namespace qb {

// What the first walk finds.
struct SheetShape {
    bool blank = true;  // no cell holds a value (a text cell with empty text does)
    std::uint32_t first_row = 0, first_col = 0, last_row = 0, last_col = 0;
    // Cells came strictly by row, then column, each position once.
    bool in_order = true;

    std::uint32_t height() const { return blank ? 0 : last_row - first_row + 1; }
    std::uint32_t width() const { return blank ? 0 : last_col - first_col + 1; }
};

Result<SheetShape> measure_sheet(Workbook& wb, std::size_t index);

// Walks the sheet again, handing over its cells by row, then column, each position once (the
// last written wins, as in read_range). A sheet whose file does not store its cells in that
// order is read whole and sorted, the one case that costs memory.
Result<void> walk_sheet(Workbook& wb, std::size_t index, const SheetShape& shape,
                        CellVisitor& visitor);

}  // namespace qb
