// Older binary workbooks (xls): a compound file whose "Workbook" stream holds BIFF8 records, or
// whose "Book" stream holds BIFF5 ones. The globals come first (sheets, shared strings, code
// page), then one substream per sheet, found by its offset.
#include <iconv.h>

#include <cstring>
#include <memory>

#include "common/input_file.h"
#include "common/text.h"
#include "sheet_reader/bytes.h"
#include "sheet_reader/cfb.h"
#include "sheet_reader/formats.h"
#include "sheet_reader/strings.h"

namespace qb::sheet {

namespace {

// The record types acted on below; records of other types are read past.
enum : std::uint16_t {
    kFormula = 0x0006,
    kEof = 0x000A,
    kFilePass = 0x002F,
    kContinue = 0x003C,
    kCodePage = 0x0042,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kRString = 0x00D6,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRk = 0x027E,
    kBof = 0x0809,
};
constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::uint16_t kBiff5 = 0x0500;

// The data leaves out the four header bytes that hold the type and length.
struct Record {
    std::uint16_t type = 0;
    std::string_view data;
};

// The records of a stream from a given offset on, read through a window of the stream: a
// record's data stays valid until the next record is taken.
class Records {
  public:
    Records(const CfbStream& stream, std::uint64_t at) : stream_(stream), at_(at) {}

    // The next record; nullopt at the end of the stream.
    Result<std::optional<Record>> next() {
        auto r = TRY(look());
        if (r)
            at_ += 4 + r->data.size();
        return r;
    }
    // The type of the next record when it is whole, without taking it.
    std::optional<std::uint16_t> peek() {
        // A damaged next record also gives nullopt here; its error comes out when next() is
        // called. Looking ahead can reload the buffer, so data of the record taken before may no
        // longer be valid after a peek.
        auto r = look();
        if (!r.ok() || !*r)
            return std::nullopt;
        return (*r)->type;
    }

  private:
    Result<std::optional<Record>> look() {
        // Fewer than four bytes left is taken as the end of the stream, not as an error.
        if (at_ + 4 > stream_.size())
            return std::optional<Record>();
        TRY(window(4));
        const std::string_view head = std::string_view(buf_).substr(std::size_t(at_ - base_), 4);
        // Both values are copied out before the second window call, which may replace the buffer
        // that head points into. The offset into the buffer is worked out again afterwards for the
        // same reason.
        const std::uint16_t type = le16(head, 0), len = le16(head, 2);
        if (at_ + 4 + len > stream_.size())
            return error("record runs past the end of the stream");
        TRY(window(4 + std::size_t(len)));
        return std::optional<Record>(
            Record{type, std::string_view(buf_).substr(std::size_t(at_ - base_) + 4, len)});
    }

    // Makes bytes [at_, at_ + n) of the stream present in the buffer.
    Result<void> window(std::size_t n) {
        if (at_ >= base_ && at_ + n <= base_ + buf_.size())
            return {};
        // A reload starts at the current record and takes at least 65,536 bytes, or what is left
        // of the stream. The longest record, 65,535 bytes and its header, needs 65,539, so n can
        // enlarge the window. look() has checked that the n bytes lie within the stream.
        base_ = at_;
        const std::uint64_t want =
            std::min<std::uint64_t>(std::max<std::size_t>(n, kWindow), stream_.size() - at_);
        buf_.resize(std::size_t(want));
        return stream_.read_at(at_, buf_.data(), buf_.size());
    }

    static constexpr std::size_t kWindow = std::size_t(1) << 16;
    const CfbStream& stream_;
    std::uint64_t at_;
    std::uint64_t base_ = 0;
    std::string buf_;
};

// A record's data followed by the data of the CONTINUE records after it, read as one sequence
// of bytes, except that characters split between two records resume with a fresh flag byte.
class Pieces {
  public:
    // `records` (may be null) is just past the first record; its CONTINUE records are taken.
    Pieces(std::string_view first, Records* records) {
        // The first piece is copied before any record is taken, because peek and next may
        // overwrite the buffer it points into. peek has parsed each CONTINUE record whole, so next
        // returns that record again.
        owned_.emplace_back(first);
        while (records && records->peek() == kContinue) {
            auto r = records->next();
            owned_.emplace_back((*r)->data);
        }
        // The views are made once owned_ has stopped growing: growth moves the strings, and the
        // characters of a short string move with it.
        for (const auto& part : owned_) parts_.push_back(part);
    }

    bool skip(std::size_t n) { return take(n, nullptr); }
    bool read8(std::uint8_t& v) {
        char c;
        if (!take(1, &c))
            return false;
        v = std::uint8_t(c);
        return true;
    }
    bool read16(std::uint16_t& v) { return take(2, &v); }
    bool read32(std::uint32_t& v) { return take(4, &v); }

    // `count` characters, 16 bits wide when `wide`, as UTF-8.
    bool chars(std::size_t count, bool wide, std::string& out) {
        // Units are collected across records before conversion, so a surrogate pair split between
        // two records still becomes one character.
        std::u16string units;
        while (units.size() < count) {
            std::string_view part = parts_[part_].substr(pos_);
            // Limits this pass to whole characters in the current piece. For 10 wide characters
            // with 12 bytes left, it takes 6; if the next record's flag byte is 0, the other 4
            // come from one byte each.
            const std::size_t avail =
                std::min(count - units.size(), wide ? part.size() / 2 : part.size());
            for (std::size_t i = 0; i < avail; ++i)
                units +=
                    wide ? char16_t(std::uint8_t(part[2 * i]) | std::uint8_t(part[2 * i + 1]) << 8)
                         : char16_t(std::uint8_t(part[i]));
            pos_ += wide ? 2 * avail : avail;
            if (units.size() == count)
                break;
            if (part_ + 1 >= parts_.size())
                return false;
            ++part_;
            pos_ = 0;
            std::uint8_t flags;
            if (!read8(flags))
                return false;
            // The width can change at a record boundary, so the flag replaces what the string's
            // own header said.
            wide = flags & 1;
        }
        out = utf16_to_utf8(units);
        return true;
    }

  private:
    // Reads across pieces without expecting a flag byte, which suits lengths, sizes and skipped
    // data; a null `into` only moves the position. It returns false when the pieces run out, after
    // using up what was there.
    bool take(std::size_t n, void* into) {
        auto* dst = static_cast<char*>(into);
        while (n > 0) {
            if (pos_ == parts_[part_].size()) {
                if (part_ + 1 >= parts_.size())
                    return false;
                ++part_;
                pos_ = 0;
                continue;
            }
            const std::size_t k = std::min(n, parts_[part_].size() - pos_);
            if (dst) {
                std::memcpy(dst, parts_[part_].data() + pos_, k);
                dst += k;
            }
            pos_ += k;
            n -= k;
        }
        return true;
    }

    std::vector<std::string> owned_;
    std::vector<std::string_view> parts_;
    std::size_t part_ = 0, pos_ = 0;
};

// A BIFF8 unicode string: length (8 or 16 bits), flags, optional run and extension sizes, the
// characters, then the runs and the extension, which are skipped.
bool unicode_string(Pieces& p, bool long_length, std::string& out) {
    std::uint16_t count = 0;
    if (long_length) {
        if (!p.read16(count))
            return false;
    } else {
        std::uint8_t c;
        if (!p.read8(c))
            return false;
        count = c;
    }
    std::uint8_t flags;
    if (!p.read8(flags))
        return false;
    std::uint16_t runs = 0;
    std::uint32_t ext = 0;
    if ((flags & 0x08) && !p.read16(runs))
        return false;
    if ((flags & 0x04) && !p.read32(ext))
        return false;
    // Each run takes 4 bytes, so 3 runs skip 12. In the shared string table these skips bring the
    // position to the next string's length field; without them the following strings would be read
    // from the wrong place.
    return p.chars(count, flags & 1, out) && p.skip(std::size_t(runs) * 4) && p.skip(ext);
}

// 8-bit text of a BIFF5 file in the workbook's code page.
std::string from_code_page(std::string_view bytes, std::uint16_t code_page) {
    // Text without a byte above 0x7F is returned unchanged, and no converter is opened for it.
    bool ascii = true;
    for (char c : bytes) ascii = ascii && std::uint8_t(c) < 0x80;
    if (ascii)
        return std::string(bytes);
    // A number without a special case goes straight into the name, so 1251 asks for "CP1251". If
    // iconv does not know the name, CP1252 is used instead.
    std::string name = code_page == 10000 || code_page == 32768 ? "MACINTOSH"
                       : code_page == 32769 || code_page == 0 || code_page == 1200
                           ? "CP1252"
                           : "CP" + std::to_string(code_page);
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == iconv_t(-1))
        cd = iconv_open("UTF-8", "CP1252");
    std::string out;
    char buf[256];
    char* in = const_cast<char*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
        char* o = buf;
        std::size_t room = sizeof buf;
        // iconv moves `in` and `left` past what it has converted. When the 256-byte buffer fills
        // it reports E2BIG, and the next pass carries on from there with an empty buffer.
        const std::size_t r = iconv(cd, &in, &left, &o, &room);
        out.append(buf, std::size_t(o - buf));
        // What was converted before the bad byte is already in `out`. A multibyte character cut
        // off at the end of the text comes here too, giving one replacement mark for each of its
        // bytes.
        if (r == std::size_t(-1) && errno != E2BIG) {
            append_utf8(out, 0xFFFD);  // a byte the code page does not define
            ++in;
            --left;
        }
    }
    iconv_close(cd);
    return out;
}

// Hands a sheet's cells to a visitor, counting them against the cap.
struct Cells {
    // One CellValue is reused for the whole sheet, so a visitor must go by `kind`: the fields of
    // other kinds may still hold values from earlier cells.
    explicit Cells(CellVisitor& v) : visitor(v) {}
    Result<void> send(std::uint32_t row, std::uint16_t col, CellKind kind) {
        cell.row = row;
        cell.col = col;
        cell.kind = kind;
        ++count;
        return visitor.cell(cell);
    }
    Result<void> number(std::uint32_t row, std::uint16_t col, double v) {
        cell.number = v;
        return send(row, col, CellKind::Float);
    }
    Result<void> boolean(std::uint32_t row, std::uint16_t col, bool v) {
        cell.boolean = v;
        return send(row, col, CellKind::Bool);
    }
    Result<void> error(std::uint32_t row, std::uint16_t col, CellError e) {
        cell.error = e;
        return send(row, col, CellKind::Error);
    }
    Result<void> text(std::uint32_t row, std::uint16_t col, std::string_view t) {
        cell.text = t;
        return send(row, col, CellKind::String);
    }
    CellVisitor& visitor;
    CellValue cell;
    std::size_t count = 0;
};

// The offset counts from the start of the workbook stream. It is not checked on opening; scan
// finds out whether a sheet begins there.
struct SheetEntry {
    std::uint32_t offset = 0;
    std::uint8_t type = 0;  // 0 worksheet, 1 macro sheet, 2 chart
};

// open_xls fills the names and the sheet entries in step, so one index serves both.
class XlsWorkbook : public Workbook {
  public:
    XlsWorkbook(CompoundFile file, CfbStream stream, std::uint16_t version, std::uint16_t code_page,
                StringTable sst, std::vector<std::string> names, std::vector<SheetEntry> sheets)
        : file_(std::move(file)),
          stream_(std::move(stream)),
          version_(version),
          code_page_(code_page),
          sst_(std::move(sst)),
          names_(std::move(names)),
          sheets_(std::move(sheets)) {}

    const std::vector<std::string>& sheet_names() const override { return names_; }

    Result<void> scan(std::size_t index, CellVisitor& visitor) override {
        if (index >= sheets_.size())
            return error("no such sheet");
        const SheetEntry& sheet = sheets_[index];
        Cells cells(visitor);
        if (sheet.type == 2)
            return {};
        // Each scan makes its own reader at the sheet's offset, so walks can be repeated and do
        // not depend on where an earlier one stopped.
        Records records(stream_, sheet.offset);
        auto bof = TRY(records.next());
        if (!bof || bof->type != kBof)
            return error("sheet offset does not point at a sheet");
        // The sheet's own BOF is already taken, hence 1. An embedded chart raises the depth to 2
        // and its EOF brings it back to 1; the next EOF makes it 0 and ends the walk. Records at
        // depth 2 or more are passed over, so a chart's cells do not mix with the sheet's.
        int depth = 1;  // charts embedded in a sheet nest their own BOF … EOF
        // A formula's text result follows in a STRING record.
        bool text_pending = false;
        std::uint32_t text_row = 0;
        std::uint16_t text_col = 0;
        while (depth > 0) {
            auto rec = TRY(records.next());
            if (!rec)
                return error("sheet ends without its EOF record");
            const Record r = *rec;
            if (r.type == kBof) {
                ++depth;
                continue;
            }
            if (r.type == kEof) {
                --depth;
                continue;
            }
            if (depth > 1)
                continue;
            if (r.type == kString) {
                if (text_pending) {
                    std::string text = TRY(string_record(r.data, &records));
                    TRY(cells.text(text_row, text_col, text));
                }
                text_pending = false;
                continue;
            }
            if (!is_cell(r.type))
                continue;
            text_pending = false;
            // Row and column take the first four bytes, and single-cell records have their value
            // or text from offset 6 on. This check also covers the substr(6) for text records
            // below.
            if (r.data.size() < 6)
                return error("cell record too short");
            const std::uint32_t row = le16(r.data, 0);
            const std::uint16_t col = le16(r.data, 2);
            if (col >= kMaxCols)
                return error("cell column out of range");
            switch (r.type) {
                case kNumber:
                    if (r.data.size() < 14)
                        return error("cell record too short");
                    TRY(cells.number(row, col, le_f64(r.data, 6)));
                    break;
                case kRk:
                    if (r.data.size() < 10)
                        return error("cell record too short");
                    TRY(cells.number(row, col, rk_number(le32(r.data, 6))));
                    break;
                case kMulRk: {
                    // Row, first column and a closing field take 6 bytes, and each cell takes 6
                    // more. A record of 24 bytes holds (24 - 6) / 6 = 3 cells; the number of the
                    // third starts at 4 + 12 + 2 = 18.
                    const std::size_t n = (r.data.size() - 6) / 6;
                    // The column after the last cell may equal the limit, since the last cell
                    // itself is at col + n - 1.
                    if (col + n > kMaxCols)
                        return error("cell column out of range");
                    for (std::size_t i = 0; i < n; ++i)
                        TRY(cells.number(row, std::uint16_t(col + i),
                                         rk_number(le32(r.data, 4 + 6 * i + 2))));
                    break;
                }
                case kLabelSst: {
                    if (r.data.size() < 10)
                        return error("cell record too short");
                    // A BIFF5 file leaves the table empty, so there each index is out of range.
                    const std::uint32_t i = le32(r.data, 6);
                    if (i >= sst_.size())
                        return error(
                            fill("shared string index '{}' out of range", std::to_string(i)));
                    TRY(cells.text(row, col, sst_[i]));
                    break;
                }
                case kLabel:
                case kRString: {
                    // Decoding may take CONTINUE records and reload the buffer, so r.data must not
                    // be used after this call.
                    TRY(cells.text(row, col, TRY(string_record(r.data.substr(6), &records))));
                    break;
                }
                case kBoolErr:
                    if (r.data.size() < 8)
                        return error("cell record too short");
                    // Byte 7 tells a boolean (0) from an error, and byte 6 holds the value. A code
                    // that error_code does not know yields no cell.
                    if (r.data[7] == 0)
                        TRY(cells.boolean(row, col, r.data[6] != 0));
                    else if (auto e = error_code(std::uint8_t(r.data[6])))
                        TRY(cells.error(row, col, *e));
                    break;
                case kFormula: {
                    if (r.data.size() < 14)
                        return error("cell record too short");
                    // These are the top two bytes of the 8-byte result. As a double, 0xFFFF there
                    // would be a NaN, so the mark cannot be confused with a finite number.
                    if (le16(r.data, 12) != 0xFFFF) {
                        TRY(cells.number(row, col, le_f64(r.data, 6)));
                        break;
                    }
                    // Byte 6 gives the kind of result and byte 8 the value of a boolean or an
                    // error. Kind 0 sends nothing yet, as the text comes in a later record; kind 3
                    // is an empty text, which still counts as a cell.
                    const std::uint8_t kind = std::uint8_t(r.data[6]);
                    if (kind == 0) {
                        text_pending = true;
                        text_row = row;
                        text_col = col;
                    } else if (kind == 1)
                        TRY(cells.boolean(row, col, r.data[8] != 0));
                    else if (kind == 2) {
                        if (auto e = error_code(std::uint8_t(r.data[8])))
                            TRY(cells.error(row, col, *e));
                    } else if (kind == 3)
                        TRY(cells.text(row, col, ""));
                    break;
                }
            }
            // Checked once per record, after its cells have gone to the visitor, so a kMulRk
            // record can pass the limit by several cells before the walk fails.
            if (cells.count > kMaxCells)
                return error("too many cells in the sheet");
        }
        return {};
    }

  private:
    // A type handled in scan's switch must be listed here as well, or its records are dropped
    // before they reach the switch.
    static bool is_cell(std::uint16_t type) {
        return type == kNumber || type == kRk || type == kMulRk || type == kLabelSst ||
               type == kLabel || type == kRString || type == kBoolErr || type == kFormula;
    }

    // The text of a LABEL or STRING record (from its length field on), whose characters may go
    // on in CONTINUE records.
    Result<std::string> string_record(std::string_view data, Records* records) const {
        // Only this branch follows the text into CONTINUE records. BIFF5 text must fit in its own
        // record: a length of 5 needs at least 7 bytes of data.
        if (version_ == kBiff8) {
            Pieces p(data, records);
            std::string out;
            if (!unicode_string(p, true, out))
                return error("string runs past its record");
            return out;
        }
        if (data.size() < 2 || 2 + std::size_t(le16(data, 0)) > data.size())
            return error("string runs past its record");
        return from_code_page(data.substr(2, le16(data, 0)), code_page_);
    }

    CompoundFile file_;
    CfbStream stream_;
    std::uint16_t version_, code_page_;
    StringTable sst_;
    std::vector<std::string> names_;
    std::vector<SheetEntry> sheets_;
};

Result<StringTable> shared_strings(Pieces& p) {
    // `total` is read just to get past it; `unique` decides how many strings are read.
    std::uint32_t total, unique;
    if (!p.read32(total) || !p.read32(unique))
        return error("shared string table too short");
    if (unique > kMaxSharedStrings)
        return error("too many shared strings");
    StringTable out;
    // The count is only a claim: the strings must still be there, each at least 3 bytes.
    std::string s;
    for (std::uint32_t i = 0; i < unique; ++i) {
        if (!unicode_string(p, true, s))
            return error("shared string table ends early");
        TRY(out.add(s));
    }
    return out;
}

// Files of BIFF2 to BIFF4 are bare record streams that begin with their own BOF.
bool is_old_biff(const std::string& path) {
    // Asked only after the file failed to open as a compound file. If it cannot be read here
    // either, the answer is false and open_xls reports the compound file's error.
    auto file = InputFile::open(path);
    if (!file.ok())
        return false;
    auto head = file->read_some(2);
    if (!head.ok() || head->size() != 2)
        return false;
    // The two bytes are a little-endian record type: 09 02 is 0x0209. The newer kBof, 0x0809, has
    // 08 as its second byte and does not match.
    return (*head)[0] == 0x09 && ((*head)[1] == 0x00 || (*head)[1] == 0x02 || (*head)[1] == 0x04);
}

}  // namespace

Opened open_xls(const std::string& path) {
    auto cf = CompoundFile::open(path);
    if (!cf.ok()) {
        if (is_old_biff(path))
            return error("unsupported BIFF version (older than Excel 5)");
        return error(cf.error_text());
    }
    // Tested before the workbook stream is looked for, so the caller gets the password answer.
    // open_workbook knows this text and stops trying other formats.
    if (cf->find("EncryptedPackage"))
        return error(std::string(kEncryptedWorkbook));
    auto entry = cf->find("Workbook");
    if (!entry)
        entry = cf->find("Book");
    if (!entry)
        return error("no workbook stream in the file");
    CfbStream stream = TRY(cf->stream(*entry));

    Records records(stream, 0);
    auto bof = TRY(records.next());
    if (!bof || bof->type != kBof || bof->data.size() < 2)
        return error("workbook stream does not begin with a BOF record");
    const std::uint16_t version = le16(bof->data, 0);
    if (version != kBiff8 && version != kBiff5)
        return error("unsupported BIFF version");

    std::uint16_t code_page = 1252;
    std::vector<std::string> raw_names;
    std::vector<SheetEntry> sheets;
    StringTable sst;
    for (;;) {
        auto rec = TRY(records.next());
        // A stream that ends without an EOF record is accepted for the globals, while scan treats
        // the same thing in a sheet as an error.
        if (!rec || rec->type == kEof)
            break;
        const Record r = *rec;
        if (r.type == kFilePass)
            return error(std::string(kEncryptedWorkbook));
        if (r.type == kCodePage && r.data.size() >= 2) {
            code_page = le16(r.data, 0);
        } else if (r.type == kBoundSheet && r.data.size() >= 7) {
            // Bytes 0 to 3 hold the offset, byte 5 the type, and the name starts at 6. The minimum
            // of 7 bytes leaves each raw name at least one byte, which the decoding of BIFF5 names
            // relies on when it reads raw[0].
            const std::uint8_t type = std::uint8_t(r.data[5]);
            if (type > 2)  // a VBA module, not a sheet
                continue;
            sheets.push_back({le32(r.data, 0), type});
            // Copied, because the record's data does not outlive the next call to next().
            raw_names.emplace_back(r.data.substr(6));
        } else if (r.type == kSst && version == kBiff8) {
            // Pieces takes the CONTINUE records of the table, so the loop goes on with the first
            // record after them.
            Pieces p(r.data, &records);
            sst = TRY(shared_strings(p));
        }
    }
    // Names are decoded last: the code page may come after them.
    std::vector<std::string> names;
    for (const std::string& raw : raw_names) {
        std::string name;
        if (version == kBiff8) {
            // Without a record reader the name has to lie wholly within its own record.
            Pieces p(raw, nullptr);
            if (!unicode_string(p, false, name))
                return error("bad sheet name");
        } else {
            // The cast keeps a length above 127 from turning negative where char is signed. A
            // length of 3 needs 4 raw bytes, counting the length byte itself.
            const std::size_t n = std::uint8_t(raw[0]);
            if (1 + n > raw.size())
                return error("bad sheet name");
            name = from_code_page(std::string_view(raw).substr(1, n), code_page);
        }
        names.push_back(std::move(name));
    }
    return std::unique_ptr<Workbook>(
        std::make_unique<XlsWorkbook>(std::move(cf).value(), std::move(stream), version, code_page,
                                      std::move(sst), std::move(names), std::move(sheets)));
}

}  // namespace qb::sheet
