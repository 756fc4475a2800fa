/*
 * Scans a sheet once to find its bounding rectangle and whether its positions strictly increase,
 * then uses that finding to choose how the second walk runs. An ordered sheet streams straight to
 * the visitor; any other goes through read_range first.
 */
#include "sheet_reader/sheet_walk.h"

#include <algorithm>

namespace qb {

Result<SheetShape> measure_sheet(Workbook& wb, std::size_t index) {
    struct Measure : CellVisitor {
        SheetShape shape;
        std::uint32_t last_row = 0, last_col = 0;
        Result<void> cell(const CellValue& c) override {
            if (shape.blank) {
                shape.blank = false;
                shape.first_row = shape.last_row = c.row;
                shape.first_col = shape.last_col = c.col;
            } else {
                // After a cell at (3, 5), one at (4, 0) keeps the order, while (2, 9) or a repeat
                // of (3, 5) clears the flag for good.
                if (c.row < last_row || (c.row == last_row && c.col <= last_col))
                    shape.in_order = false;
                shape.first_row = std::min<std::uint32_t>(shape.first_row, c.row);
                shape.last_row = std::max<std::uint32_t>(shape.last_row, c.row);
                shape.first_col = std::min<std::uint32_t>(shape.first_col, c.col);
                shape.last_col = std::max<std::uint32_t>(shape.last_col, c.col);
            }
            last_row = c.row;
            last_col = c.col;
            return {};
        }
    } m;
    TRY(wb.scan(index, m));
    return m.shape;
}

Result<void> walk_sheet(Workbook& wb, std::size_t index, const SheetShape& shape,
                        CellVisitor& visitor) {
    if (shape.in_order)
        return wb.scan(index, visitor);
    const Range range = TRY(wb.read_range(index));
    for (const Cell& c : range.cells()) TRY(visitor.cell(cell_value(range, c)));
    return {};
}

}  // namespace qb
