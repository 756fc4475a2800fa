// The cells of one sheet as every spreadsheet reader delivers them, and the rule that turns a cell
// into the text the spreadsheet tools write.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

enum class CellKind : std::uint8_t {
    Empty,
    Int,
    Float,
    String,
    Bool,
    DateTime,     // a serial day number
    DateTimeIso,  // ISO date-time text, kept as written
    DurationIso,  // ISO duration text, kept as written
    Error,
};

enum class CellError : std::uint8_t { Div0, NA, Name, Null, Num, Ref, Value, GettingData };

// 16 bytes, so a sheet of millions of cells stays small; texts live beside the cells.
struct Cell {
    std::uint32_t row = 0;  // zero-based position in the sheet
    std::uint16_t col = 0;
    CellKind kind = CellKind::Empty;
    CellError error = CellError::Div0;  // Error cells
    union {
        double number;         // Float, DateTime
        std::int64_t integer;  // Int
        bool boolean;          // Bool
        std::uint32_t text;    // String, DateTimeIso, DurationIso: see Range::text
    };
    Cell() : integer(0) {}
};

// One cell as a reader hands it over while it walks a sheet; `text` (String, DateTimeIso,
// DurationIso) points into the reader's buffers and lives until the next cell.
struct CellValue {
    std::uint32_t row = 0;
    std::uint16_t col = 0;
    CellKind kind = CellKind::Empty;
    CellError error = CellError::Div0;
    union {
        double number;
        std::int64_t integer;
        bool boolean;
    };
    std::string_view text;
    CellValue() : integer(0) {}
};

// The used rectangle of one sheet: the bounding box of the cells that hold a value (a text cell
// with empty text counts; empty cells do not). Only the cells that hold a value are stored,
// sorted by row, then column, so a lone far-away cell costs one cell, not the rectangle.
class Range {
  public:
    using Strings = std::vector<std::string>;

    const std::vector<Cell>& cells() const { return cells_; }
    bool empty() const { return cells_.empty(); }
    std::uint32_t first_row() const { return first_row_; }
    std::uint32_t first_col() const { return first_col_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t width() const { return width_; }
    // The text of a String, DateTimeIso or DurationIso cell.
    std::string_view text(const Cell& c) const;

  private:
    friend class RangeBuilder;
    std::vector<Cell> cells_;
    std::shared_ptr<const Strings> shared_;  // the workbook's shared string table
    Strings own_;
    std::uint32_t first_row_ = 0, first_col_ = 0, height_ = 0, width_ = 0;
};

// Collects a sheet's cells in document order; a later cell at the same position replaces an
// earlier one.
class RangeBuilder {
  public:
    explicit RangeBuilder(std::shared_ptr<const Range::Strings> shared = nullptr);

    void add_float(std::uint32_t row, std::uint16_t col, double v);
    void add_int(std::uint32_t row, std::uint16_t col, std::int64_t v);
    void add_date_time(std::uint32_t row, std::uint16_t col, double serial);
    void add_bool(std::uint32_t row, std::uint16_t col, bool v);
    void add_error(std::uint32_t row, std::uint16_t col, CellError e);
    void add_text(std::uint32_t row, std::uint16_t col, std::string text,
                  CellKind kind = CellKind::String);
    // A String cell holding entry `index` of the shared string table (checked by the caller).
    void add_shared(std::uint32_t row, std::uint16_t col, std::uint32_t index);
    void add_empty(std::uint32_t row, std::uint16_t col);
    void add(const CellValue& cell);

    std::size_t size() const { return range_.cells_.size(); }
    Range finish() &&;

  private:
    Cell& push(std::uint32_t row, std::uint16_t col, CellKind kind);
    Range range_;
    bool sorted_ = true;
};

// The number as the shortest decimal text that reads back to the same double, written out in
// plain positional notation (1e23 gives a 1 and 23 zeros, never its exact binary expansion).
std::string plain_number(double v);

// The text a cell becomes in the outputs of the spreadsheet tools; empty for an empty cell.
std::string cell_to_string(const Range& range, const Cell& cell);
// The same text appended to `out`, without a string of its own per cell.
void append_cell_text(std::string& out, const CellValue& cell);
CellValue cell_value(const Range& range, const Cell& cell);

}  // namespace qb
