// Binary workbooks (xlsb): the package of an xlsx, with BIFF12 record parts in place of the XML
// ones (workbook.bin, sharedStrings.bin, one part per sheet); relationship parts stay XML.
#include "common/text.h"
#include "common/zip.h"
#include "sheet_reader/bytes.h"
#include "sheet_reader/formats.h"
#include "sheet_reader/package.h"

namespace qb::sheet {

namespace {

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
constexpr std::uint32_t kNullString = 0xFFFFFFFF;

using RecordFn = std::function<Result<void>(std::uint32_t type, std::string_view data)>;

// Hands every record of a part to `fn` while the part inflates. A record header is a type of up
// to two bytes and a length of up to four, seven bits each with a continuation bit.
Result<void> read_records(const ZipReader& zip, std::uint64_t entry, const RecordFn& fn,
                          std::uint64_t cap = 0) {
    std::string buffer;
    std::size_t used = 0;
    auto drain = [&]() -> Result<void> {
        for (;;) {
            const std::string_view rest = std::string_view(buffer).substr(used);
            std::size_t i = 0;
            std::uint32_t type = 0, size = 0;
            bool more = true;
            for (int k = 0; more; ++k) {
                if (k == 2)
                    return error("bad record type");
                if (i >= rest.size())
                    return {};
                const std::uint8_t b = std::uint8_t(rest[i++]);
                type |= std::uint32_t(b & 0x7F) << (7 * k);
                more = b & 0x80;
            }
            more = true;
            for (int k = 0; more; ++k) {
                if (k == 4)
                    return error("record length longer than four bytes");
                if (i >= rest.size())
                    return {};
                const std::uint8_t b = std::uint8_t(rest[i++]);
                size |= std::uint32_t(b & 0x7F) << (7 * k);
                more = b & 0x80;
            }
            if (rest.size() - i < size)
                return {};
            TRY(fn(type, rest.substr(i, size)));
            used += i + size;
        }
    };
    TRY(zip.read(
        entry,
        [&](std::string_view chunk) -> Result<void> {
            buffer.erase(0, used);
            used = 0;
            buffer.append(chunk);
            return drain();
        },
        cap));
    if (used != buffer.size())
        return error(fill("truncated record at the end of {}", zip.entry_name(entry)));
    return {};
}

// Reads the fields of one record, each checked against the record's length.
class Fields {
  public:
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
    // The same where a null string may stand: that reads as empty text.
    Result<std::string> nullable_text() {
        const std::uint32_t count = TRY(u32());
        return count == kNullString ? std::string() : chars(count);
    }

  private:
    Result<std::string> chars(std::uint32_t count) {
        if (count > kMaxStringChars)
            return error("string longer than 32767 characters");
        if (at_ + 2 * std::size_t(count) > data_.size())
            return error("string runs past its record");
        std::u16string units(count, u'\0');
        for (std::size_t i = 0; i < count; ++i) units[i] = char16_t(le16(data_, at_ + 2 * i));
        at_ += 2 * std::size_t(count);
        return utf16_to_utf8(units);
    }

    std::string_view data_;
    std::size_t at_;
};

class XlsbWorkbook : public PackageWorkbook {
  public:
    using PackageWorkbook::PackageWorkbook;

  private:
    static Result<void> cell(RangeBuilder& cells, const std::shared_ptr<const Range::Strings>& sst,
                             std::uint32_t& row, std::int64_t& last_col, std::uint32_t type,
                             std::string_view data) {
        if (type == kRowHdr) {
            row = TRY(Fields(data).u32());
            if (row >= kMaxRows)
                return error("row number out of range");
            last_col = -1;
            return {};
        }
        const bool is_short = type >= kShortBlank && type <= kShortIsst;
        if (!is_short && !(type >= kCellBlank && type <= kFmlaError) && type != kCellRString)
            return {};
        Fields f(data);
        std::uint32_t col;
        if (is_short) {
            col = std::uint32_t(last_col + 1);
            TRY(f.u32());  // style
        } else {
            col = TRY(f.u32());
            TRY(f.u32());  // style and flags
        }
        if (col >= kMaxCols)
            return error("cell column out of range");
        last_col = col;
        const auto c = std::uint16_t(col);
        switch (is_short ? type - kShortBlank + kCellBlank : type) {
            case kCellRk:
                cells.add_float(row, c, rk_number(TRY(f.u32())));
                break;
            case kCellError:
            case kFmlaError:
                if (auto e = error_code(TRY(f.u8())))
                    cells.add_error(row, c, *e);
                break;
            case kCellBool:
            case kFmlaBool:
                cells.add_bool(row, c, TRY(f.u8()) != 0);
                break;
            case kCellReal:
            case kFmlaNum:
                cells.add_float(row, c, TRY(f.f64()));
                break;
            case kCellSt:
            case kFmlaString:
                cells.add_text(row, c, TRY(f.text()));
                break;
            case kCellIsst: {
                const std::uint32_t i = TRY(f.u32());
                if (!sst || i >= sst->size())
                    return error(fill("shared string index '{}' out of range", std::to_string(i)));
                cells.add_shared(row, c, i);
                break;
            }
            case kCellRString:
                TRY(f.u8());  // flags: the runs after the text are not needed
                cells.add_text(row, c, TRY(f.text()));
                break;
        }
        if (cells.size() > kMaxCells)
            return error("too many cells in the sheet");
        return {};
    }

    Result<Range> read_sheet(std::uint64_t entry,
                             std::shared_ptr<const Range::Strings> sst) override {
        RangeBuilder cells(sst);
        std::uint32_t row = 0;
        std::int64_t last_col = -1;
        TRY(read_records(zip(), entry, [&](std::uint32_t type, std::string_view data) {
            return cell(cells, sst, row, last_col, type, data);
        }));
        return std::move(cells).finish();
    }

    Result<Range::Strings> read_shared_strings(std::uint64_t entry) override {
        Range::Strings strings;
        TRY(read_records(zip(), entry, [&](std::uint32_t type, std::string_view data) {
            if (type != kSstItem)
                return Result<void>();
            if (strings.size() >= kMaxSharedStrings)
                return Result<void>(error("too many shared strings"));
            Fields f(data, 1);  // after the flags byte
            auto text = f.text();
            if (!text.ok())
                return Result<void>(error(text.error_text()));
            strings.push_back(std::move(text).value());
            return Result<void>();
        }));
        return strings;
    }
};

}  // namespace

Opened open_xlsb(const std::string& path) {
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
            std::string rel_id = TRY(f.nullable_text());
            std::string name = TRY(f.text());
            listed.emplace_back(std::move(name), std::move(rel_id));
            return {};
        },
        kSmallPartCap));
    auto rels = TRY(read_rels(zip, wb_part));
    WorkbookParts parts = find_parts(rels, wb_part, listed);
    std::vector<std::string> names;
    for (auto& [name, _] : listed) names.push_back(std::move(name));
    return std::unique_ptr<Workbook>(
        std::make_unique<XlsbWorkbook>(std::move(zip), std::move(names), std::move(parts)));
}

}  // namespace qb::sheet
