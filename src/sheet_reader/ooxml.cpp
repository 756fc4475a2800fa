// Office Open XML workbooks (xlsx, xlsm): the package relationships lead to the workbook part,
// its sheets and the shared strings; every part is parsed while it inflates.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "common/text.h"
#include "common/zip.h"
#include "sheet_reader/formats.h"
#include "sheet_reader/package.h"
#include "sheet_reader/strings.h"
#include "sheet_reader/xml_stream.h"

namespace qb::sheet {

namespace {

// Lists the sheets in document order, each with the relationship id that leads to its part. A
// missing attribute leaves an empty string here and is not an error.
class WorkbookHandler : public XmlHandler {
  public:
    struct Sheet {
        std::string name, rel_id;
    };
    std::vector<Sheet> sheets;
    Result<void> start(std::string_view name, std::span<const XmlAttr> attrs) override {
        if (name != "sheet")
            return {};
        Sheet s;
        if (auto v = xml_attr(attrs, "name"))
            s.name = *v;
        if (auto v = xml_attr(attrs, "id"))  // r:id; the other one is "sheetId"
            s.rel_id = *v;
        sheets.push_back(std::move(s));
        return {};
    }
    Result<void> end(std::string_view) override { return {}; }
};

// Text may carry "_xHHHH_" escapes for characters XML cannot hold ("_x000D_" is CR, "_x005F_"
// a literal underscore); UTF-16 pairs arrive as two escapes. Decodes `s` from `from` on, in
// place: a decoded escape is never longer than the escape.
void decode_escapes(std::string& s, std::size_t from = 0) {
    if (s.find("_x", from) == std::string::npos)
        return;
    // Matches exactly seven characters. from_chars stops at the first character that is no hex
    // digit, so its end pointer is compared too; "_x00G0_" therefore stays as plain text.
    auto hex4 = [&](std::size_t at, unsigned& out) {
        if (at + 7 > s.size() || s[at] != '_' || s[at + 1] != 'x' || s[at + 6] != '_')
            return false;
        auto r = std::from_chars(s.data() + at + 2, s.data() + at + 6, out, 16);
        return r.ec == std::errc() && r.ptr == s.data() + at + 6;
    };
    std::size_t out = from;
    char utf8[4];
    // `out` never passes `i`, so writing cannot overwrite text still to be read. Output is not
    // scanned again: in "_x005F_x000D_" the first seven characters become "_", the rest is copied,
    // and the result is the literal "_x000D_".
    for (std::size_t i = from; i < s.size();) {
        unsigned cp;
        if (!hex4(i, cp)) {
            s[out++] = s[i++];
            continue;
        }
        i += 7;
        unsigned low;
        // "_xD83D__xDE00_" gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. If the second escape is
        // not a low half, it is not consumed and the next turn decodes it by itself.
        if (cp >= 0xD800 && cp < 0xDC00 && hex4(i, low) && low >= 0xDC00 && low < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 7;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            // Half a pair alone has no valid UTF-8 form, so it becomes the replacement character.
            cp = 0xFFFD;
        }
        std::string one;
        append_utf8(one, cp);
        std::memcpy(utf8, one.data(), one.size());
        for (std::size_t k = 0; k < one.size(); ++k) s[out++] = utf8[k];
    }
    s.resize(out);
}

// Builds each entry directly at the end of the table's character buffer: `si` marks where it
// starts, text() appends the pieces, and the closing `si` decodes and ends it. The text runs of a
// rich string thus join into one entry.
class SharedStringsHandler : public XmlHandler {
  public:
    explicit SharedStringsHandler(StringTable& strings) : strings_(strings) {}
    Result<void> start(std::string_view name, std::span<const XmlAttr>) override {
        if (name == "si") {
            in_si_ = true;
            from_ = strings_.chars().size();
        } else if (name == "rPh") {
            ++phonetic_;  // reading aids above the text, not part of it
        } else if (name == "t" && in_si_ && phonetic_ == 0) {
            in_t_ = true;
        }
        return {};
    }
    Result<void> end(std::string_view name) override {
        if (name == "t") {
            in_t_ = false;
        } else if (name == "rPh") {
            --phonetic_;
        } else if (name == "si") {
            in_si_ = false;
            // Every `si` adds an entry, even an empty one, because cells refer to strings by
            // position; leaving one out would shift all later indexes.
            if (strings_.size() >= kMaxSharedStrings)
                return error("too many shared strings");
            // Decoding waits for the whole entry, as an escape could be split between two text()
            // calls. It starts at from_ so earlier entries stay untouched, and comes before
            // end_text() so that the entry is closed at its final length.
            decode_escapes(strings_.chars(), from_);
            TRY(strings_.end_text());
        }
        return {};
    }
    void text(std::string_view chars) override {
        if (in_t_)
            strings_.chars() += chars;
    }

  private:
    StringTable& strings_;
    std::size_t from_ = 0;
    bool in_si_ = false, in_t_ = false;
    int phonetic_ = 0;
};

// The match is exact, including case. No match is not a failure: emit() then delivers the literal
// as text.
std::optional<CellError> error_kind(std::string_view literal) {
    static const std::pair<std::string_view, CellError> kErrors[] = {
        {"#DIV/0!", CellError::Div0},  {"#N/A", CellError::NA},
        {"#NAME?", CellError::Name},   {"#NULL!", CellError::Null},
        {"#NUM!", CellError::Num},     {"#REF!", CellError::Ref},
        {"#VALUE!", CellError::Value}, {"#GETTING_DATA", CellError::GettingData},
    };
    for (const auto& [text, kind] : kErrors)
        if (literal == text)
            return kind;
    return std::nullopt;
}

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The leading decimal digits of `s` as std::from_chars reads them into a uint32, without its call
// (the sheet parser reads one or two per cell). False when there are none or they overflow.
[[gnu::always_inline]] inline bool leading_u32(std::string_view s, std::uint32_t& out,
                                               std::size_t& used) {
    std::uint64_t v = 0;
    std::size_t i = 0;
    // Once the value exceeds 32 bits it stops growing but the digits are still counted, so the
    // 64-bit sum cannot wrap: 99999999999 stays at 9999999999 after ten digits and is refused
    // below.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        if (v <= UINT32_MAX)
            v = v * 10 + std::uint64_t(s[i] - '0');
    used = i;
    if (i == 0 || v > UINT32_MAX)
        return false;
    out = std::uint32_t(v);
    return true;
}

// "B12" → column 1, row 11.
bool parse_ref(std::string_view ref, std::uint32_t& row, std::uint32_t& col) {
    std::size_t i = 0;
    std::uint32_t c = 0;
    // Letters count in base 26 with A as 1, so "AA" is 27, column 26, and "XFD" is 16,384, column
    // 16,383. Four letters cannot overflow `c`; the caller refuses columns beyond kMaxCols. A
    // fifth letter is left for the digit check, which fails on it.
    while (i < ref.size() && i < 4 &&
           ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        c = c * 26 + std::uint32_t((ref[i] | 0x20) - 'a' + 1);
        ++i;
    }
    if (i == 0)
        return false;
    std::uint32_t r = 0;
    std::size_t used = 0;
    // The digits must reach the end of the reference, so "B12x" fails, and so does row 0, which
    // would wrap when 1 is subtracted.
    if (!leading_u32(ref.substr(i), r, used) || used != ref.size() - i || r == 0)
        return false;
    row = r - 1;
    col = c - 1;
    return true;
}

enum class CellType { Number, Shared, Inline, Formula, Bool, Error, Date };

// A missing or unknown type counts as a number, so a value that is not numeric then fails in
// emit().
CellType cell_type(std::optional<std::string_view> t) {
    if (!t)
        return CellType::Number;
    std::string_view v = *t;
    if (v == "s")
        return CellType::Shared;
    if (v == "inlineStr")
        return CellType::Inline;
    if (v == "str")
        return CellType::Formula;
    if (v == "b")
        return CellType::Bool;
    if (v == "e")
        return CellType::Error;
    if (v == "d")
        return CellType::Date;
    return CellType::Number;
}

// Turns the XML events of one sheet into visitor calls. start() fixes the position and type of a
// cell, text() gathers its content, and the closing `c` makes emit() convert and send it. No cells
// are kept, so memory does not grow with the sheet. One handler serves one sheet, since the row
// position and cell count are never reset.
class SheetHandler : public XmlHandler {
  public:
    SheetHandler(const StringTable& sst, CellVisitor& visitor) : sst_(sst), visitor_(visitor) {}

    Result<void> start(std::string_view name, std::span<const XmlAttr> attrs) override {
        if (name == "row") {
            if (auto r = xml_attr(attrs, "r")) {
                std::uint32_t n = 0;
                std::size_t used = 0;
                if (!leading_u32(*r, n, used) || n == 0 || n > kMaxRows)
                    return error(fill("bad row number '{}'", *r));
                row_ = n - 1;
            } else {
                // A row without a number follows the one before it: after row 5, stored as 4, it
                // becomes 5, the sixth row. The first such row is 0.
                row_ = seen_row_ ? row_ + 1 : 0;
            }
            if (row_ >= kMaxRows)
                return error("too many rows");
            seen_row_ = true;
            next_col_ = 0;
        } else if (name == "c") {
            // Without a reference the cell goes in the column after the previous cell, so an
            // unmarked cell after "C7" lands in D. With one, the reference decides both row and
            // column, whatever the enclosing row says.
            std::uint32_t row = row_, col = next_col_;
            std::optional<std::string_view> r, t;
            for (const XmlAttr& a : attrs) {
                if (a.name == "r" && !r)
                    r = a.value;
                else if (a.name == "t" && !t)
                    t = a.value;
            }
            if (r && !parse_ref(*r, row, col))
                return error(fill("bad cell reference '{}'", *r));
            if (row >= kMaxRows || col >= kMaxCols)
                return error(fill("cell reference out of range '{}'", r ? *r : ""));
            c_row_ = row;
            // The narrowing is lossless only because the range check above has already limited the
            // column to below 16,384.
            c_col_ = std::uint16_t(col);
            next_col_ = col + 1;
            type_ = cell_type(t);
            in_c_ = true;
            // All per-cell state is reset here, so a cell without `v` cannot pick up the value of
            // the one before. The flags also tell a missing element from an empty one.
            has_v_ = has_is_ = false;
            value_.clear();
        } else if (in_c_) {
            // Only `v` and the `t` inside `is` are gathered. Formula source in other elements is
            // skipped, so a formula cell delivers its stored result.
            if (name == "v") {
                has_v_ = collecting_ = true;
            } else if (name == "is") {
                has_is_ = true;
                inline_.clear();
            } else if (name == "rPh") {
                ++phonetic_;
            } else if (name == "t" && has_is_ && phonetic_ == 0) {
                in_t_ = true;
            }
        }
        return {};
    }

    Result<void> end(std::string_view name) override {
        if (!in_c_)
            return {};
        if (name == "v") {
            collecting_ = false;
        } else if (name == "t") {
            in_t_ = false;
        } else if (name == "rPh") {
            --phonetic_;
        } else if (name == "c") {
            in_c_ = false;
            TRY(emit());
        }
        return {};
    }

    void text(std::string_view chars) override {
        if (collecting_)
            value_.append(chars);
        else if (in_t_)
            inline_.append(chars);
    }

  private:
    // The one way out to the visitor, so the cell limit holds for every kind. Cells that emit()
    // drops are not counted. An error from the visitor is returned and passes up through emit()
    // and end().
    Result<void> send(CellKind kind) {
        // cell_ is reused for every cell and only the field that belongs to `kind` is fresh; the
        // others may hold values from earlier cells.
        cell_.row = c_row_;
        cell_.col = c_col_;
        cell_.kind = kind;
        if (++count_ > kMaxCells)
            return error("too many cells in the sheet");
        return visitor_.cell(cell_);
    }
    Result<void> send_text(std::string_view text, CellKind kind = CellKind::String) {
        // Only a view: it points into the string table, value_ or inline_, and the latter two are
        // overwritten by later cells.
        cell_.text = text;
        return send(kind);
    }

    // Runs once per cell, at its closing tag. A cell without content returns success and sends
    // nothing, which leaves a gap in the sheet. Text types send an empty `v` as an empty text,
    // while shared, boolean and number cells treat a blank value as no cell.
    Result<void> emit() {
        switch (type_) {
            case CellType::Shared: {
                auto v = trim_ascii(value_);
                if (!has_v_ || v.empty())
                    return {};
                std::uint32_t index = 0;
                std::size_t used = 0;
                // The whole value must be digits and lie within the table, so the table has to be
                // filled before the sheet is scanned; otherwise every shared index would fail
                // here.
                if (!leading_u32(v, index, used) || used != v.size() || index >= sst_.size())
                    return error(fill("shared string index '{}' out of range", v));
                return send_text(sst_[index]);
            }
            case CellType::Inline:
                if (has_is_) {
                    decode_escapes(inline_);
                    return send_text(inline_);
                }
                // An inline cell without an `is` element falls back to its plain value.
                if (has_v_)
                    return send_text(value_);
                return {};
            case CellType::Formula:
                if (has_v_)
                    return send_text(value_);
                return {};
            case CellType::Date:
                if (has_v_)
                    return send_text(value_, CellKind::DateTimeIso);
                return {};
            case CellType::Bool: {
                auto v = trim_ascii(value_);
                if (!has_v_ || v.empty())
                    return {};
                // Any other value that is not blank counts as false.
                cell_.boolean = v == "1" || v == "true";
                return send(CellKind::Bool);
            }
            case CellType::Error: {
                if (!has_v_)
                    return {};
                const auto v = trim_ascii(value_);
                if (auto kind = error_kind(v)) {
                    cell_.error = *kind;
                    return send(CellKind::Error);
                }
                // an error kind newer than the eight we name: keep its literal text
                return send_text(v);
            }
            case CellType::Number: {
                auto v = trim_ascii(value_);
                if (!has_v_ || v.empty())
                    return {};
                double d = 0;
                auto res = std::from_chars(v.data(), v.data() + v.size(), d);
                if (res.ec == std::errc::result_out_of_range)
                    d = v.starts_with('-') ? -HUGE_VAL : HUGE_VAL;
                else if (res.ec != std::errc() || res.ptr != v.data() + v.size())
                    return error(fill("bad number '{}'", v));
                // Whole numbers are delivered as Float as well. start() reads only the `r` and `t`
                // attributes, so a number styled as a date also arrives as a plain number.
                cell_.number = d;
                return send(CellKind::Float);
            }
        }
        return {};
    }

    // Both are references, so the table and the visitor must outlive the handler; scan_sheet
    // ensures this by creating it on its own stack.
    const StringTable& sst_;
    CellVisitor& visitor_;
    CellValue cell_;
    std::size_t count_ = 0;
    std::uint32_t row_ = 0, next_col_ = 0, c_row_ = 0;
    std::uint16_t c_col_ = 0;
    bool seen_row_ = false, in_c_ = false, has_v_ = false, has_is_ = false;
    bool collecting_ = false, in_t_ = false;
    int phonetic_ = 0;
    CellType type_ = CellType::Number;
    std::string value_, inline_;
};

class OoxmlWorkbook : public PackageWorkbook {
  public:
    using PackageWorkbook::PackageWorkbook;

  private:
    Result<void> scan_sheet(std::uint64_t entry, const StringTable& sst,
                            CellVisitor& visitor) override {
        SheetHandler h(sst, visitor);
        return parse_xml_part(zip(), entry, h);
    }
    Result<void> read_shared_strings(std::uint64_t entry, StringTable& into) override {
        // This stream is opened only to learn the size for reserving memory. If that fails, no
        // error is returned here, as the parse below goes to the same entry and reports its own
        // result.
        if (auto stream = zip().open_entry(entry); stream.ok())
            into.reserve_for(stream->claimed_size());
        SharedStringsHandler h(into);
        return parse_xml_part(zip(), entry, h);
    }
};

}  // namespace

Opened open_ooxml(const std::string& path) {
    // Checked first because a workbook saved with a password is a compound file, not a zip;
    // opening it as a zip would fail with a message that hides the reason.
    if (is_encrypted_package(path))
        return error(std::string(kEncryptedWorkbook));
    auto zip = TRY(ZipReader::open(path));
    const std::string wb_part = TRY(workbook_part(zip, "xl/workbook.xml"));
    auto wb_entry = zip.find(wb_part);
    if (!wb_entry)
        return error(fill("missing part {}", wb_part));
    WorkbookHandler wb;
    TRY(parse_xml_part(zip, *wb_entry, wb, kSmallPartCap));
    auto rels = TRY(read_rels(zip, wb_part));

    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> listed;
    for (auto& s : wb.sheets) {
        // The name is copied before the next line moves it away; swapping the two lines would
        // leave empty or unspecified names. Both lists keep the order of the workbook.
        names.push_back(s.name);
        listed.emplace_back(std::move(s.name), std::move(s.rel_id));
    }
    WorkbookParts parts = find_parts(rels, wb_part, listed);
    // `zip` is moved into the workbook here, so everything that reads from it has to come earlier.
    return std::unique_ptr<Workbook>(
        std::make_unique<OoxmlWorkbook>(std::move(zip), std::move(names), std::move(parts)));
}

}  // namespace qb::sheet
