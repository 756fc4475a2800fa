// A large generated sheet whose CSV and split outputs must keep the exact bytes they had when the
// digests below were taken: any change in reading, cell text or writing shows up here.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "common/zip.h"
#include "excel_to_csv/excel_to_csv.h"
#include "excel_workbook/excel_workbook.h"
#include "support/temp_dir.h"

namespace qb {
namespace {

// The digests below depend on both counts, on the order of random draws and on the literal text of
// the generators, so a change to any of these needs new digests.
constexpr int kRows = 200'000;
constexpr int kSharedStrings = 5'000;

// The digests of the outputs this generator gives, for the big sheet (stored in order) and a
// small one whose file repeats and reorders positions.
constexpr const char* kCsvDigests[] = {
    "04a4bad60c8723fe6f7bbe22068a94fac5b5865da082b6e793ce0e758529840c",
    "0a5c136610cacf8fd6fccf8dc2cce0f0ebd756f659dc7006780d2a3aa2979179"};
// Taken from the worksheet XML inside the split books and not from the zip files, so compression
// does not affect them.
constexpr const char* kSheetDigests[] = {
    "7e501989606517202bb490bbded9b47f5ae0fea1e625fd3d1f124d1467773003",
    "a67ec7dd3d1ebd278247ef0f89060e2e26b43107bcfc1736a46d423e8e67e8d3"};

// Returns the hash as 64 hex digits by running sha256sum on a temporary file. The stream is a
// temporary object, so the file is flushed and closed before the command starts. The array's 65th
// byte stays zero and ends the string. On failure the returned text cannot equal a digest, so the
// comparison fails.
std::string sha256(const std::string& data) {
    test::TempDir dir;
    const std::string file = dir / "data";
    std::ofstream(file, std::ios::binary) << data;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> p(
        ::popen(("sha256sum '" + file + "'").c_str(), "r"), ::pclose);
    std::array<char, 65> hex{};
    if (!p || std::fread(hex.data(), 1, 64, p.get()) != 64)
        return "sha256sum failed";
    return hex.data();
}

// Deterministic pseudo-random numbers, the same on every run.
struct Lcg {
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    // The unsigned arithmetic wraps at 64 bits by definition. Dropping the low 11 bits leaves a
    // value from 0 to 2^53 - 1.
    std::uint64_t next() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return state >> 11;
    }
};

// Turns a zero-based column into letters. There is no zero digit, so 1 is subtracted before each
// division: 25 gives Z, while 26 becomes 27, yields A, leaves 1 and yields A again, giving AA.
std::string column_name(int c) {
    std::string s;
    for (++c; c > 0; c = (c - 1) / 26) s.insert(s.begin(), char('A' + (c - 1) % 26));
    return s;
}

std::string shared_strings() {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"" +
                    std::string("http://schemas.openxmlformats.org/spreadsheetml/2006/main") +
                    "\" count=\"1\" uniqueCount=\"" + std::to_string(kSharedStrings) + "\">";
    // The position in this table is what a cell with t="s" refers to, and i % 6 picks the kind of
    // text, so the number in most entries also tells their index.
    for (int i = 0; i < kSharedStrings; ++i) {
        switch (i % 6) {
            case 0:
                x += "<si><t>城市" + std::to_string(i) + "</t></si>";
                break;
            case 1:  // runs joined, the phonetic run left out
                x += "<si><r><t>ri</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> ch " +
                     std::to_string(i) + "</t></r><rPh sb=\"0\" eb=\"1\"><t>ふり</t></rPh></si>";
                break;
            case 2:
                x += "<si><t xml:space=\"preserve\">  a, b &amp; \"q\" _x000D_ " +
                     std::to_string(i) + " </t></si>";
                break;
            case 3:
                // The character reference &#10; is a line break. In this format _x005F_ stands for
                // an underscore, so the text after it is a literal _x0041_ and not the letter A.
                x += "<si><t>line&#10;break_x005F_x0041_" + std::to_string(i) + "</t></si>";
                break;
            case 4:
                x += "<si><t/></si>";
                break;
            default:
                x += "<si><t>&lt;tag&gt; &#x1F600; " + std::to_string(i) + "</t></si>";
        }
    }
    return x + "</sst>";
}

// One row of every cell kind, with the gaps, missing references and odd numbers readers meet.
void append_row(std::string& x, int r, Lcg& rng) {
    // r counts from 0 and n is the row number in the file. big_sheet leaves out r = 999, 1999 and
    // so on, so the row after such a gap must state its number. For example, 4000 % 7 is 3, and
    // without the second condition row 4001 would be read as row 4000.
    const std::string n = std::to_string(r + 1);
    // A row may leave out its number when it follows on from the one before.
    x += r % 7 == 3 && r % 1000 != 0 ? "<row>" : "<row r=\"" + n + "\" spans=\"1:12\">";
    auto ref = [&](int c) { return column_name(c) + n; };
    x += "<c r=\"" + ref(0) + "\" t=\"s\"><v>" + std::to_string(rng.next() % kSharedStrings) +
         "</v></c>";
    x += "<c r=\"" + ref(1) + "\" s=\"2\"><v>" + std::to_string(r - 1000) + "</v></c>";
    // Doubles from their raw bits (finite ones only) and from ordinary decimals.
    const std::uint64_t bits = rng.next() << 11 | rng.next() % 2048;
    // The 53 bits of one draw, shifted by 11, and 11 bits of another fill all 64 bits. memcpy
    // reads them as a double without breaking the aliasing rules. NaN and infinity would print as
    // words, so 1.5 takes their place.
    double d;
    std::memcpy(&d, &bits, 8);
    char buf[64];
    if (!std::isfinite(d))
        d = 1.5;
    // The %.3f form of a very large double does not fit in buf, and snprintf then keeps the first
    // 63 characters. The digests include that cut, so the buffer size must not change.
    std::snprintf(buf, sizeof buf, r % 3 == 0 ? "%.17g" : r % 3 == 1 ? "%.6E" : "%.3f", d);
    // This cell has no reference, so it takes the column after the previous cell, which is C.
    x += std::string("<c><v>") + buf + "</v></c>";
    // Fifteen digits hide binary rounding: for r = 1 the sum is 0.30000000000000004 and is written
    // as 0.3.
    std::snprintf(buf, sizeof buf, "%.15g", r * 0.1 + 0.2);
    x += "<c r=\"" + ref(3) + "\"><v>" + buf + "</v></c>";
    switch (r % 5) {
        case 0:
            x += "<c r=\"" + ref(4) + "\" t=\"inlineStr\"><is><t>He said \"hi\", " + n +
                 "</t></is></c>";
            break;
        case 1:
            x += "<c r=\"" + ref(4) + "\" t=\"b\"><v>" + std::to_string(r % 2) + "</v></c>";
            break;
        case 2:
            // 5 and 9 share no factor, so the rows with r % 5 == 2 go through all nine error
            // texts, one full round per 45 rows; r = 2 gives #NAME?.
            x += "<c r=\"" + ref(4) + "\" t=\"e\"><v>" +
                 std::array{"#DIV/0!", "#N/A",    "#NAME?",        "#NULL!", "#NUM!",
                            "#REF!",   "#VALUE!", "#GETTING_DATA", "#SPILL!"}[r % 9] +
                 "</v></c>";
            break;
        case 3:
            x += "<c r=\"" + ref(4) + "\" t=\"str\"><f>A1&amp;\"\"</f><v>f&amp;" + n + "</v></c>";
            break;
        default:
            // Here r % 5 is 4, so r % 10 is 4 or 9 and the seconds are 04 or 09.
            x += "<c r=\"" + ref(4) + "\" t=\"d\"><v>2023-03-15T12:00:0" + std::to_string(r % 10) +
                 "</v></c>";
    }
    x += "<c r=\"" + ref(5) + "\" s=\"1\"/>";  // styled, no value
    if (r % 4 == 0)
        x += "<c r=\"" + ref(6) + "\" t=\"inlineStr\"><is><t></t></is></c>";
    // The raw \r\n is read as a single \n, since XML parsers normalise line ends.
    if (r % 11 == 0)
        x += "<c r=\"" + ref(8) + "\" t=\"inlineStr\"><is><r><t>中文</t></r><r><t>\r\n换行" +
             "</t></r></is></c>";
    // Subtracting 2^52 centres the draw on zero, so both signs occur, and E-3 gives a number in
    // exponent form. This extra draw shifts the random values of the rows after it.
    if (r % 13 == 0)
        x += "<c r=\"" + ref(10) + "\"><v>" +
             std::to_string(std::int64_t(rng.next()) - (1LL << 52)) + "E-3</v></c>";
    x += "</row>";
}

// The dimension says A1 although the rows reach far beyond it, so a reader cannot take the used
// range from it.
constexpr const char* kSheetHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><dimension "
    "ref=\"A1\"/><sheetData>";

std::string big_sheet() {
    std::string x = kSheetHead;
    // A new generator with the same seed on each call makes both books hold the same big sheet.
    Lcg rng;
    for (int r = 0; r < kRows; ++r) {
        if (r % 1000 == 999)
            continue;  // empty rows inside the range
        append_row(x, r, rng);
    }
    return x + "</sheetData></worksheet>";
}

// Rows from the bottom up, and a cell written twice (the later one counts).
std::string shuffled_sheet() {
    std::string x = kSheetHead;
    for (int r = 2000; r > 0; --r) {
        // Rows run from 2004 down to 5, so the first four rows of the sheet stay empty. Within a
        // row, C is written before B.
        const std::string n = std::to_string(r + 4);
        x += "<row r=\"" + n + "\"><c r=\"C" + n + "\"><v>" + std::to_string(r) +
             ".5</v></c><c r=\"B" + n + "\" t=\"inlineStr\"><is><t>b" + n + "</t></is></c>";
        // In 200 of the rows this boolean replaces the number already written to C.
        if (r % 10 == 0)
            x += "<c r=\"C" + n + "\" t=\"b\"><v>1</v></c>";
        x += "</row>";
    }
    return x + "</sheetData></worksheet>";
}

std::string rels(const std::string& body) {
    return "<?xml version=\"1.0\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           body + "</Relationships>";
}

// `only_data`: the big sheet alone, which the export writes in a single walk.
void write_book(const std::string& path, bool only_data = false) {
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string root = rels("<Relationship Id=\"rId1\" Type=\"" + rel +
                                  "/officeDocument\" Target=\"xl/workbook.xml\"/>");
    // With only_data the second sheet is missing from this list, while its part and relationship
    // stay in the package.
    const std::string workbook =
        "<?xml version=\"1.0\"?><workbook "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" +
        rel + "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>" +
        (only_data ? "" : "<sheet name=\"Shuffled\" sheetId=\"2\" r:id=\"rId3\"/>") +
        "</sheets></workbook>";
    const std::string wb_rels = rels(
        "<Relationship Id=\"rId1\" Type=\"" + rel +
        "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel +
        "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" Type=\"" + rel +
        "/worksheet\" Target=\"worksheets/sheet2.xml\"/>");
    const std::string sst = shared_strings(), data = big_sheet(), shuffled = shuffled_sheet();
    const ZipEntry entries[] = {{"_rels/.rels", root},
                                {"xl/workbook.xml", workbook},
                                {"xl/_rels/workbook.xml.rels", wb_rels},
                                {"xl/sharedStrings.xml", sst},
                                {"xl/worksheets/sheet1.xml", data},
                                {"xl/worksheets/sheet2.xml", shuffled}};
    auto zip = zip_deflated(entries, 0);
    // A failed ASSERT leaves only this function, not the test that called it; the caller then
    // fails on the missing book.
    ASSERT_TRUE(zip.ok()) << zip.error_text();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(zip->data()), std::streamsize(zip->size()));
}

TEST(SheetDigest, a_large_generated_book_exports_and_splits_to_the_same_bytes) {
    test::TempDir dir;
    const std::string book = dir / "big.xlsx";
    write_book(book);

    auto csv =
        convert_one(book, dir / "big.csv", [](std::size_t, std::size_t, const std::string&) {});
    ASSERT_TRUE(csv.ok()) << csv.error_text();
    ASSERT_EQ(csv->paths.size(), 2u);
    auto split = split_one(book, dir / "split");
    ASSERT_TRUE(split.ok()) << split.error_text();
    ASSERT_EQ(split->size(), 2u);
    // Output i is matched with digest i, so both exports must return their files in workbook
    // order. Each split book holds its one sheet as sheet1.xml, even the one that was sheet2.xml
    // in the source.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sha256(test::read_text(csv->paths[i])), kCsvDigests[i]) << csv->paths[i];
        auto zip = ZipReader::open((*split)[i]);
        ASSERT_TRUE(zip.ok()) << zip.error_text();
        auto entry = zip->find("xl/worksheets/sheet1.xml");
        ASSERT_TRUE(entry);
        auto xml = zip->read_all(*entry);
        ASSERT_TRUE(xml.ok()) << xml.error_text();
        EXPECT_EQ(sha256(*xml), kSheetDigests[i]) << (*split)[i];
    }

    const std::string alone = dir / "alone.xlsx";
    write_book(alone, true);
    auto one =
        convert_one(alone, dir / "alone.csv", [](std::size_t, std::size_t, const std::string&) {});
    ASSERT_TRUE(one.ok()) << one.error_text();
    // With one sheet the CSV takes the requested name as it is, and its bytes must equal those of
    // the same sheet from the two-sheet book.
    EXPECT_EQ(sha256(test::read_text(dir / "alone.csv")), kCsvDigests[0]);
}

}  // namespace
}  // namespace qb
