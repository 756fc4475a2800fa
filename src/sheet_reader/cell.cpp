#include "sheet_reader/cell.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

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
    return "";
}
}  // namespace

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
        if (row < last.row || (row == last.row && col <= last.col))
            sorted_ = false;
    }
    Cell& c = range_.cells_.emplace_back();
    c.row = row;
    c.col = col;
    c.kind = kind;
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
    push(row, col, kind).text = std::uint32_t(range_.own_.size()) | kOwnText;
    range_.own_.push_back(std::move(text));
}
void RangeBuilder::add_shared(std::uint32_t row, std::uint16_t col, std::uint32_t index) {
    push(row, col, CellKind::String).text = index;
}
void RangeBuilder::add_empty(std::uint32_t row, std::uint16_t col) {
    push(row, col, CellKind::Empty);
}

Range RangeBuilder::finish() && {
    if (!sorted_) {
        std::stable_sort(range_.cells_.begin(), range_.cells_.end(),
                         [](const Cell& a, const Cell& b) {
                             return a.row != b.row ? a.row < b.row : a.col < b.col;
                         });
        // Keep the last of each run of equal positions.
        auto out = range_.cells_.begin();
        for (auto it = range_.cells_.begin(); it != range_.cells_.end(); ++it) {
            auto next = it + 1;
            if (next != range_.cells_.end() && next->row == it->row && next->col == it->col)
                continue;
            *out++ = *it;
        }
        range_.cells_.erase(out, range_.cells_.end());
    }
    std::erase_if(range_.cells_, [](const Cell& c) { return c.kind == CellKind::Empty; });
    range_.cells_.shrink_to_fit();
    if (!range_.cells_.empty()) {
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

std::string plain_number(double v) {
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    // Shortest round-trip digits come from the scientific form; the point is then moved by hand.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, std::size_t(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out = "-";
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.')
            digits += c;
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    const int point = exponent + 1;  // digits before the decimal point
    const int n = int(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(std::size_t(-point), '0');
        out += digits;
    } else if (point >= n) {
        out += digits;
        out.append(std::size_t(point - n), '0');
    } else {
        out += digits.substr(0, std::size_t(point));
        out += '.';
        out += digits.substr(std::size_t(point));
    }
    return out;
}

std::string cell_to_string(const Range& range, const Cell& cell) {
    switch (cell.kind) {
        case CellKind::Empty:
            return {};
        case CellKind::Int:
            return std::to_string(cell.integer);
        case CellKind::Float:
            if (std::trunc(cell.number) == cell.number && std::fabs(cell.number) < 1e15)
                return std::to_string(std::int64_t(cell.number));
            return plain_number(cell.number);
        case CellKind::DateTime:
            return plain_number(cell.number);
        case CellKind::String:
        case CellKind::DateTimeIso:
        case CellKind::DurationIso:
            return std::string(range.text(cell));
        case CellKind::Bool:
            return cell.boolean ? "TRUE" : "FALSE";
        case CellKind::Error:
            return error_name(cell.error);
    }
    return {};
}

}  // namespace qb
