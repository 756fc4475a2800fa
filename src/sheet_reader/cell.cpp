/*
 * Gathers cells in whatever order they arrive, turns them into a range sorted by row and column
 * with one cell per position, and renders cells as text. A text cell stores a 32-bit number
 * instead of a string: an index into a table shared with the range, or, with the top bit set, into
 * the range's own list. Finishing comes last, as it moves the range out of the builder. Rendering
 * first resolves that number through the range, so a cell must be paired with the range it came
 * from.
 */
#include "sheet_reader/cell.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qb {

namespace {
// Texts owned by the range are marked by the top bit; the rest index the shared table.
constexpr std::uint32_t kOwnText = 0x8000'0000u;

const char* error_name(CellError e) {
    switch (e) {
        case CellError::Div0:
            return "Div0";
        case CellError::NA:
            return "NA";
        case CellError::Name:
            return "Name";
        case CellError::Null:
            return "Null";
        case CellError::Num:
            return "Num";
        case CellError::Ref:
            return "Ref";
        case CellError::Value:
            return "Value";
        case CellError::GettingData:
            return "GettingData";
    }
    // Reached only by a value outside the enumeration.
    return "";
}
}  // namespace

// Valid for text kinds only, and the index is not checked against the list. For example,
// 0x80000002 selects own_[2] and 2 selects entry 2 of the shared table.
std::string_view Range::text(const Cell& c) const {
    if (c.text & kOwnText)
        return own_[c.text & ~kOwnText];
    return (*shared_)[c.text];
}

RangeBuilder::RangeBuilder(std::shared_ptr<const Range::Strings> shared) {
    range_.shared_ = std::move(shared);
}

Cell& RangeBuilder::push(std::uint32_t row, std::uint16_t col, CellKind kind) {
    if (!range_.cells_.empty()) {
        const Cell& last = range_.cells_.back();
        // An equal position also clears the flag, because duplicates are resolved only in the
        // sorting branch of finish(). Strictly ascending input skips that work.
        if (row < last.row || (row == last.row && col <= last.col))
            sorted_ = false;
    }
    Cell& c = range_.cells_.emplace_back();
    c.row = row;
    c.col = col;
    c.kind = kind;
    // The reference lasts until the next push, which may move the cells; callers fill in the value
    // at once.
    return c;
}

void RangeBuilder::add_float(std::uint32_t row, std::uint16_t col, double v) {
    push(row, col, CellKind::Float).number = v;
}
void RangeBuilder::add_int(std::uint32_t row, std::uint16_t col, std::int64_t v) {
    push(row, col, CellKind::Int).integer = v;
}
void RangeBuilder::add_date_time(std::uint32_t row, std::uint16_t col, double serial) {
    push(row, col, CellKind::DateTime).number = serial;
}
void RangeBuilder::add_bool(std::uint32_t row, std::uint16_t col, bool v) {
    push(row, col, CellKind::Bool).boolean = v;
}
void RangeBuilder::add_error(std::uint32_t row, std::uint16_t col, CellError e) {
    push(row, col, CellKind::Error).error = e;
}
void RangeBuilder::add_text(std::uint32_t row, std::uint16_t col, std::string text, CellKind kind) {
    // The number is taken before the text is appended, so it is the index the text is about to
    // get: the first one is 0 with the top bit set.
    push(row, col, kind).text = std::uint32_t(range_.own_.size()) | kOwnText;
    range_.own_.push_back(std::move(text));
}
// The index must have its top bit clear, or text() would take it for one of the range's own.
void RangeBuilder::add_shared(std::uint32_t row, std::uint16_t col, std::uint32_t index) {
    push(row, col, CellKind::String).text = index;
}
// Not a no-op: an empty cell added after a value at the same position replaces it in finish().
void RangeBuilder::add_empty(std::uint32_t row, std::uint16_t col) {
    push(row, col, CellKind::Empty);
}

Range RangeBuilder::finish() && {
    if (!sorted_) {
        // Stability keeps equal positions in the order they were added, so the last one added
        // wins. Adding (0,1)=5, (0,0)=1, (0,1)=7 ends as (0,0)=1, (0,1)=7.
        std::stable_sort(range_.cells_.begin(), range_.cells_.end(),
                         [](const Cell& a, const Cell& b) {
                             return a.row != b.row ? a.row < b.row : a.col < b.col;
                         });
        // Keep the last of each run of equal positions.
        auto out = range_.cells_.begin();
        // The write position never passes the read position, so compacting in place overwrites no
        // cell still to be read.
        for (auto it = range_.cells_.begin(); it != range_.cells_.end(); ++it) {
            auto next = it + 1;
            if (next != range_.cells_.end() && next->row == it->row && next->col == it->col)
                continue;
            *out++ = *it;
        }
        range_.cells_.erase(out, range_.cells_.end());
    }
    // Must follow the removal of duplicates; done earlier, it would bring back a value that a
    // later empty cell had replaced.
    std::erase_if(range_.cells_, [](const Cell& c) { return c.kind == CellKind::Empty; });
    range_.cells_.shrink_to_fit();
    if (!range_.cells_.empty()) {
        // Rows can be read off the two ends of the sorted cells, but columns need a scan. Cells
        // (3,2) and (5,1) give first row 3, height 3, first column 1, width 2.
        std::uint32_t min_col = UINT32_MAX, max_col = 0;
        for (const Cell& c : range_.cells_) {
            min_col = std::min<std::uint32_t>(min_col, c.col);
            max_col = std::max<std::uint32_t>(max_col, c.col);
        }
        range_.first_row_ = range_.cells_.front().row;
        range_.height_ = range_.cells_.back().row - range_.cells_.front().row + 1;
        range_.first_col_ = min_col;
        range_.width_ = max_col - min_col + 1;
    }
    return std::move(range_);
}

namespace {

// Shortest round-trip digits come from the scientific form; the point is then moved by hand.
void append_plain_number(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return;
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, std::size_t(res.ptr - buf));
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    // Large enough, as the shortest form of a double has at most 17 significant digits.
    char digits[24];
    int n = 0;
    for (char c : sci.substr(0, e))
        if (c != '.')
            digits[n++] = c;
    std::string_view exp_text = sci.substr(e + 1);
    const bool negative = exp_text.front() == '-';
    // std::from_chars does not accept a leading plus, which the scientific form writes for
    // exponents of zero and above.
    if (exp_text.front() == '-' || exp_text.front() == '+')
        exp_text.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    // For 1234.5 the form is 1.2345e+03: digits 12345, exponent 3, point 4, which gives 1234.5 in
    // the last branch.
    const int point = (negative ? -exponent : exponent) + 1;  // digits before the decimal point
    const std::string_view all(digits, std::size_t(n));
    if (point <= 0) {
        // 0.00125 is 1.25e-03, so point is -2: two zeros go between \"0.\" and 125.
        out += "0.";
        out.append(std::size_t(-point), '0');
        out += all;
    } else if (point >= n) {
        // 1.5e+20 has the digits 15 and point 21, so 19 zeros follow. Zero itself has one digit
        // and point 1 and comes out as 0.
        out += all;
        out.append(std::size_t(point - n), '0');
    } else {
        out += all.substr(0, std::size_t(point));
        out += '.';
        out += all.substr(std::size_t(point));
    }
}

void append_integer(std::string& out, std::int64_t v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

}  // namespace

std::string plain_number(double v) {
    std::string out;
    append_plain_number(out, v);
    return out;
}

void RangeBuilder::add(const CellValue& c) {
    switch (c.kind) {
        case CellKind::Empty:
            add_empty(c.row, c.col);
            break;
        case CellKind::Int:
            add_int(c.row, c.col, c.integer);
            break;
        case CellKind::Float:
            add_float(c.row, c.col, c.number);
            break;
        case CellKind::DateTime:
            add_date_time(c.row, c.col, c.number);
            break;
        case CellKind::Bool:
            add_bool(c.row, c.col, c.boolean);
            break;
        case CellKind::Error:
            add_error(c.row, c.col, c.error);
            break;
        case CellKind::String:
        case CellKind::DateTimeIso:
        case CellKind::DurationIso:
            // The text is copied into this range, even if it came from another range's shared
            // table.
            add_text(c.row, c.col, std::string(c.text), c.kind);
            break;
    }
}

CellValue cell_value(const Range& range, const Cell& cell) {
    CellValue v;
    v.row = cell.row;
    v.col = cell.col;
    v.kind = cell.kind;
    v.error = cell.error;
    switch (cell.kind) {
        case CellKind::String:
        case CellKind::DateTimeIso:
        case CellKind::DurationIso:
            v.text = range.text(cell);
            break;
        case CellKind::Bool:
            v.boolean = cell.boolean;
            break;
        default:
            v.integer = cell.integer;  // the whole union, whichever member it holds
    }
    return v;
}

void append_cell_text(std::string& out, const CellValue& cell) {
    switch (cell.kind) {
        case CellKind::Empty:
            return;
        case CellKind::Int:
            return append_integer(out, cell.integer);
        case CellKind::Float:
            // Whole values print without a fraction, 3.0 as 3 and negative zero as 0. The bound
            // keeps the cast within 64 bits and sends infinities to the other path; NaN fails the
            // first comparison.
            if (std::trunc(cell.number) == cell.number && std::fabs(cell.number) < 1e15)
                return append_integer(out, std::int64_t(cell.number));
            return append_plain_number(out, cell.number);
        case CellKind::DateTime:
            // The serial number is printed as it is, with no calendar conversion: 45000.5 stays
            // 45000.5.
            return append_plain_number(out, cell.number);
        case CellKind::String:
        case CellKind::DateTimeIso:
        case CellKind::DurationIso:
            out += cell.text;
            return;
        case CellKind::Bool:
            out += cell.boolean ? "TRUE" : "FALSE";
            return;
        case CellKind::Error:
            out += error_name(cell.error);
            return;
    }
}

std::string cell_to_string(const Range& range, const Cell& cell) {
    std::string out;
    append_cell_text(out, cell_value(range, cell));
    return out;
}

}  // namespace qb
