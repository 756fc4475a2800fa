// Binary workbooks (xlsb): the package of an xlsx, with BIFF12 record parts in place of the XML
// ones (workbook.bin, sharedStrings.bin, one part per sheet); relationship parts stay XML.
#include <cstring>

#include "common/text.h"
#include "common/zip.h"
#include "sheet_reader/bytes.h"
#include "sheet_reader/formats.h"
#include "sheet_reader/package.h"
#include "sheet_reader/strings.h"

namespace qb::sheet {

namespace {

// The order of the values carries meaning: `SheetRecords::record` tests ranges, and the short
// forms 12 to 18 repeat 1 to 7 in the same order, so subtracting 11 turns one into its long form
// (17, kShortSt, gives 6, kCellSt).
enum : std::uint32_t {
    kRowHdr = 0,
    kCellBlank = 1,
    kCellRk = 2,
    kCellError = 3,
    kCellBool = 4,
    kCellReal = 5,
    kCellSt = 6,
    kCellIsst = 7,
    kFmlaString = 8,
    kFmlaNum = 9,
    kFmlaBool = 10,
    kFmlaError = 11,
    kShortBlank = 12,  // short forms: no column, which follows on from the previous cell
    kShortRk = 13,
    kShortError = 14,
    kShortBool = 15,
    kShortReal = 16,
    kShortSt = 17,
    kShortIsst = 18,
    kSstItem = 19,
    kCellRString = 62,
    kBundleSh = 156,
};
constexpr std::uint32_t kMaxStringChars = 32767;
// Stands where a length would; it is far above kMaxStringChars, so it has to be tested before the
// length check.
constexpr std::uint32_t kNullString = 0xFFFFFFFF;

using RecordFn = std::function<Result<void>(std::uint32_t type, std::string_view data)>;

// Hands every record of a part to `fn` while the part inflates, each in place in one reused
// buffer. A record header is a type of up to two bytes and a length of up to four, seven bits
// each with a continuation bit.
Result<void> read_records(const ZipReader& zip, std::uint64_t entry, const RecordFn& fn,
                          std::uint64_t cap = 0) {
    auto in = TRY(zip.open_entry(entry, cap));
    std::string buffer(std::size_t(1) << 20, '\0');
    // Bytes from `used` to `end` have been read but not yet handed on.
    std::size_t used = 0, end = 0;
    bool eof = false;
    for (;;) {
        const std::string_view rest(buffer.data() + used, end - used);
        // Nothing is consumed until a whole record is present, so a header cut by the end of the
        // buffer is simply parsed again from its first byte after the next read.
        std::size_t i = 0;
        std::uint32_t type = 0, size = 0;
        bool more = true, complete = true;
        // Low bits come first: the bytes 9C 01 give 0x1C + (1 << 7) = 156, kBundleSh. A second
        // byte that still has its continuation bit set is refused.
        for (int k = 0; more && complete; ++k) {
            if (k == 2)
                return error("bad record type");
            if (i >= rest.size()) {
                complete = false;
                break;
            }
            const std::uint8_t b = std::uint8_t(rest[i++]);
            type |= std::uint32_t(b & 0x7F) << (7 * k);
            more = b & 0x80;
        }
        more = true;
        // Four groups of seven bits keep the length below 2^28, so adding the header size to it
        // cannot overflow.
        for (int k = 0; more && complete; ++k) {
            if (k == 4)
                return error("record length longer than four bytes");
            if (i >= rest.size()) {
                complete = false;
                break;
            }
            const std::uint8_t b = std::uint8_t(rest[i++]);
            size |= std::uint32_t(b & 0x7F) << (7 * k);
            more = b & 0x80;
        }
        // `complete` comes first because `size` holds only part of the length when the header was
        // cut.
        if (complete && rest.size() - i >= size) {
            // The view points into `buffer` and is valid only during the call; the next move or
            // resize overwrites it. An error from `fn` ends the whole read.
            TRY(fn(type, rest.substr(i, size)));
            used += i + size;
            continue;
        }
        // Only an incomplete record, or no bytes at all, gets here; once the input has ended no
        // more can arrive to finish it.
        if (eof)
            break;
        // The buffer keeps its size: a record ending right at its end leaves nothing to move.
        std::memmove(buffer.data(), buffer.data() + used, end - used);
        end -= used;
        used = 0;
        // A record larger than the buffer gets exactly the room it needs: a length of 3,000,000
        // takes four bytes, so with a one-byte type the buffer grows to 3,000,005 bytes.
        if (complete && i + size > buffer.size())
            buffer.resize(i + size);
        else if (end == buffer.size())
            buffer.resize(buffer.size() * 2);
        // A read of zero bytes is taken as the end of the part, so there must be free room behind
        // `end` here, or a full buffer would look like the end.
        const std::size_t got = TRY(in.read(buffer.data() + end, buffer.size() - end));
        eof = got == 0;
        end += got;
    }
    // Leftover bytes mean that the part stopped inside a header or a body.
    if (used != end)
        return error(fill("truncated record at the end of {}", zip.entry_name(entry)));
    return {};
}

// Reads the fields of one record, each checked against the record's length.
class Fields {
  public:
    // `at` skips leading bytes the caller has no use for. It is not checked here; the first read
    // fails if it lies past the end.
    explicit Fields(std::string_view data, std::size_t at = 0) : data_(data), at_(at) {}

    Result<std::uint32_t> u32() {
        if (at_ + 4 > data_.size())
            return error("record too short");
        at_ += 4;
        return le32(data_, at_ - 4);
    }
    Result<std::uint8_t> u8() {
        if (at_ + 1 > data_.size())
            return error("record too short");
        return std::uint8_t(data_[at_++]);
    }
    Result<double> f64() {
        if (at_ + 8 > data_.size())
            return error("record too short");
        at_ += 8;
        return le_f64(data_, at_ - 8);
    }
    // A length-prefixed UTF-16 string.
    Result<std::string> text() { return chars(TRY(u32())); }
    // The same into a reused buffer.
    Result<void> text_into(std::string& out) {
        // `out` is cleared only after both checks pass, so a failed read leaves its old content.
        const std::uint32_t count = TRY(u32());
        TRY(check_chars(count));
        out.clear();
        append_utf16(out, data_.substr(at_, 2 * std::size_t(count)));
        at_ += 2 * std::size_t(count);
        return {};
    }
    // The same where a null string may stand: that reads as empty text.
    Result<std::string> nullable_text() {
        // The marker is tested before `chars`, whose limit would refuse it as too long.
        const std::uint32_t count = TRY(u32());
        return count == kNullString ? std::string() : chars(count);
    }

  private:
    // The count is in UTF-16 units of two bytes. Limiting it first keeps the byte length to 65534
    // at most, so the sum in the second check cannot wrap.
    Result<void> check_chars(std::uint32_t count) const {
        if (count > kMaxStringChars)
            return error("string longer than 32767 characters");
        if (at_ + 2 * std::size_t(count) > data_.size())
            return error("string runs past its record");
        return {};
    }
    // Expects the length prefix to be consumed already, with `at_` on the first character.
    Result<std::string> chars(std::uint32_t count) {
        TRY(check_chars(count));
        std::string out;
        append_utf16(out, data_.substr(at_, 2 * std::size_t(count)));
        at_ += 2 * std::size_t(count);
        return out;
    }

    std::string_view data_;
    std::size_t at_;
};

// Turns the records of one sheet part into cells for a visitor.
class SheetRecords {
  public:
    SheetRecords(const StringTable& sst, CellVisitor& visitor) : sst_(sst), visitor_(visitor) {}

    // Depends on record order: a row header sets the row for the cells after it, and each cell
    // sets the column from which a short form continues. Types not handled here are passed over
    // without error.
    Result<void> record(std::uint32_t type, std::string_view data) {
        if (type == kRowHdr) {
            row_ = TRY(Fields(data).u32());
            if (row_ >= kMaxRows)
                return error("row number out of range");
            // A short cell right after a row header then lands in column 0.
            last_col_ = -1;
            return {};
        }
        const bool is_short = type >= kShortBlank && type <= kShortIsst;
        if (!is_short && !(type >= kCellBlank && type <= kFmlaError) && type != kCellRString)
            return {};
        Fields f(data);
        std::uint32_t col;
        if (is_short) {
            col = std::uint32_t(last_col_ + 1);
            // Read only to move on to the value behind it.
            TRY(f.u32());  // style
        } else {
            col = TRY(f.u32());
            TRY(f.u32());  // style and flags
        }
        // Has to precede the cast to 16 bits below, which would otherwise wrap a large column into
        // a valid one.
        if (col >= kMaxCols)
            return error("cell column out of range");
        // Updated for blank cells too, although they send nothing; a short cell after a blank
        // would otherwise land one column too far left.
        last_col_ = col;
        cell_.row = row_;
        cell_.col = std::uint16_t(col);
        // Short types are mapped to their long form here: kShortRk, 13, becomes 13 - 12 + 1 = 2,
        // kCellRk.
        switch (is_short ? type - kShortBlank + kCellBlank : type) {
            case kCellRk:
                cell_.number = rk_number(TRY(f.u32()));
                return send(CellKind::Float);
            case kCellError:
            case kFmlaError:
                // A code that `error_code` does not know drops the cell without failing the sheet.
                if (auto e = error_code(TRY(f.u8()))) {
                    cell_.error = *e;
                    return send(CellKind::Error);
                }
                return {};
            case kCellBool:
            case kFmlaBool:
                cell_.boolean = TRY(f.u8()) != 0;
                return send(CellKind::Bool);
            case kCellReal:
            case kFmlaNum:
                cell_.number = TRY(f.f64());
                return send(CellKind::Float);
            case kCellSt:
            case kFmlaString:
                TRY(f.text_into(text_));
                cell_.text = text_;
                return send(CellKind::String);
            case kCellIsst: {
                const std::uint32_t i = TRY(f.u32());
                // Cells refer to shared strings by position, so the table has to be filled before
                // a sheet is scanned.
                if (i >= sst_.size())
                    return error(fill("shared string index '{}' out of range", std::to_string(i)));
                cell_.text = sst_[i];
                return send(CellKind::String);
            }
            case kCellRString:
                TRY(f.u8());  // flags: the runs after the text are not needed
                TRY(f.text_into(text_));
                cell_.text = text_;
                return send(CellKind::String);
        }
        // Blank cells end up here, having moved only the column.
        return {};
    }

  private:
    Result<void> send(CellKind kind) {
        cell_.kind = kind;
        // Counts only cells that carry a value; exactly kMaxCells of them are accepted.
        if (++count_ > kMaxCells)
            return error("too many cells in the sheet");
        return visitor_.cell(cell_);
    }

    const StringTable& sst_;
    CellVisitor& visitor_;
    // Reused for each cell, so values of earlier kinds stay behind in it; `kind` tells which one
    // is current.
    CellValue cell_;
    std::string text_;
    std::size_t count_ = 0;
    std::uint32_t row_ = 0;
    // Signed, so that -1 can stand for "before the first column".
    std::int64_t last_col_ = -1;
};

class XlsbWorkbook : public PackageWorkbook {
  public:
    using PackageWorkbook::PackageWorkbook;

  private:
    Result<void> scan_sheet(std::uint64_t entry, const StringTable& sst,
                            CellVisitor& visitor) override {
        // A new object per scan, so row, column and cell count do not carry over from another
        // sheet.
        SheetRecords sheet(sst, visitor);
        return read_records(zip(), entry, [&](std::uint32_t type, std::string_view data) {
            return sheet.record(type, data);
        });
    }

    Result<void> read_shared_strings(std::uint64_t entry, StringTable& into) override {
        std::string text;
        return read_records(zip(), entry,
                            [&](std::uint32_t type, std::string_view data) -> Result<void> {
                                if (type != kSstItem)
                                    return {};
                                // Tested before adding, so the table never grows past the limit.
                                if (into.size() >= kMaxSharedStrings)
                                    return error("too many shared strings");
                                Fields f(data, 1);  // after the flags byte
                                TRY(f.text_into(text));
                                // Added in record order, repeated texts included, because a cell
                                // names its string by index.
                                return into.add(text);
                            });
    }
};

}  // namespace

Opened open_xlsb(const std::string& path) {
    // Comes before the zip is opened so that an encrypted workbook gets its own message.
    if (is_encrypted_package(path))
        return error(std::string(kEncryptedWorkbook));
    auto zip = TRY(ZipReader::open(path));
    const std::string wb_part = TRY(workbook_part(zip, "xl/workbook.bin"));
    auto wb_entry = zip.find(wb_part);
    if (!wb_entry)
        return error(fill("missing part {}", wb_part));
    std::vector<std::pair<std::string, std::string>> listed;
    TRY(read_records(
        zip, *wb_entry,
        [&](std::uint32_t type, std::string_view data) -> Result<void> {
            if (type != kBundleSh)
                return {};
            Fields f(data, 8);  // after the visibility and the tab id
            // The record holds the relationship id before the name, while `listed` stores the name
            // first.
            std::string rel_id = TRY(f.nullable_text());
            std::string name = TRY(f.text());
            listed.emplace_back(std::move(name), std::move(rel_id));
            return {};
        },
        kSmallPartCap));
    auto rels = TRY(read_rels(zip, wb_part));
    // Has to run before the loop below moves the names out of `listed`.
    WorkbookParts parts = find_parts(rels, wb_part, listed);
    std::vector<std::string> names;
    for (auto& [name, _] : listed) names.push_back(std::move(name));
    return std::unique_ptr<Workbook>(
        std::make_unique<XlsbWorkbook>(std::move(zip), std::move(names), std::move(parts)));
}

}  // namespace qb::sheet
