/*
 * Checks how workbooks are split into one file per sheet and merged into one workbook, from sheet
 * naming up to the finished files. The naming tests take their cases from a JSON table. The
 * command tests go through the in-process app with generated books, then read written files back
 * with cells_of() and compare answers, progress and folder listings, which also show whether a
 * stray file was left. One test drives XlsxWriter directly, where close() completes the content
 * and commit() gives it its name.
 */
#include "excel_workbook/excel_workbook.h"
#include "excel_workbook/xlsx_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "lib/in_process.h"
#include "support/python.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The page's merge preview reads the same table, so it names sheets as the merge does.
Json sheet_name_table() {
    std::ifstream in(fs::path(QB_TEST_SOURCE_DIR) / "tests/excel_workbook/sheet_names.json");
    // If the table cannot be opened, parse throws on the empty input and the test fails instead of
    // passing with no cases.
    return Json::parse(in);
}

TEST(SheetNames, safe_sheet_name_follows_the_shared_table) {
    const Json table = sheet_name_table();
    // An empty list would let the loop below run zero times and pass.
    ASSERT_FALSE(table["safeSheetName"].empty());
    for (const auto& c : table["safeSheetName"])
        EXPECT_EQ(safe_sheet_name(c["name"].get<std::string>()), c["safe"].get<std::string>())
            << c["name"];
}

TEST(SheetNames, unique_name_follows_the_shared_table) {
    const Json table = sheet_name_table();
    ASSERT_FALSE(table["uniqueName"].empty());
    for (const auto& c : table["uniqueName"]) {
        // Each case starts with no names taken; this set carries the names already given out from
        // one call to the next, so the order of the bases counts.
        std::set<std::string> used;
        std::vector<std::string> names;
        for (const auto& base : c["bases"])
            names.push_back(unique_name(base.get<std::string>(), used));
        EXPECT_EQ(names, c["names"].get<std::vector<std::string>>());
    }
}

TEST(SheetNames, is_excel_looks_at_the_extension_only) {
    for (const char* yes : {"a.xls", "a.XLSX", "dir.d/b.xlsm", "c.Xlsb"})
        EXPECT_TRUE(is_excel(yes));
    // The extension is the part after the last dot of the file name: a.xlsx.bak counts as bak, a
    // dot in a folder name does not matter, and a name that is only .xlsx has no extension.
    for (const char* no : {"a.csv", "xlsx", "dir.xlsx/file", ".xlsx", "a.ods", "a.xlsx.bak"})
        EXPECT_FALSE(is_excel(no)) << no;
}

struct Event {
    // Split and merge report to the same sink; progress() uses this name to tell them apart.
    std::string name;
    int percent;
    std::string message;
};

// Stores events whatever their name, so one sent while this sink is installed must carry percent
// and message.
class Collect : public EventSink {
  public:
    void send(std::string_view event, const Json& payload) override {
        std::lock_guard lock(mu);
        events.push_back({std::string(event), payload["percent"].get<int>(),
                          payload["message"].get<std::string>()});
    }
    std::mutex mu;
    std::vector<Event> events;
};

// Every cell of every sheet of an xlsx, as "Sheet!row,col=text", read back with our reader.
std::vector<std::string> cells_of(const std::string& path) {
    // Stays empty for a book that opens but has no cells; rows and columns count from 0.
    std::vector<std::string> out;
    auto wb = open_workbook(path);
    // A workbook that will not open comes back as a single entry holding its error text, so the
    // comparison fails with the reason in view.
    if (!wb.ok())
        return {"<" + wb.error_text() + ">"};
    for (std::size_t i = 0; i < (*wb)->sheet_names().size(); ++i) {
        auto r = (*wb)->read_range(i);
        for (const Cell& c : r->cells())
            out.push_back((*wb)->sheet_names()[i] + "!" + std::to_string(c.row) + "," +
                          std::to_string(c.col) + "=" + cell_to_string(*r, c));
    }
    return out;
}

class ExcelCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        books = test::fixture_dir(
            {"tests/excel_workbook/make_books.py", "tests/sheet_reader/make_ooxml.py"});
        ASSERT_FALSE(books.empty());
        calls.app().events.set_sink(sink);
    }

    std::string in(const std::string& name) const { return books + "/" + name; }
    Result<Json> split(const Json& items) {
        return calls.call_json("excel_split_cmd", Json{{"items", items}}.dump());
    }
    // Unlike split, this command takes its arguments wrapped in req.
    Result<Json> merge(const std::vector<std::string>& inputs, const std::string& output) {
        return calls.call_json(
            "excel_merge_cmd",
            Json{{"req", {{"inputPaths", inputs}, {"outputPath", output}}}}.dump());
    }
    std::vector<std::pair<int, std::string>> progress(std::string_view name) {
        std::vector<std::pair<int, std::string>> out;
        for (const auto& e : sink->events)
            if (e.name == name)
                out.emplace_back(e.percent, e.message);
        return out;
    }
    // Sorted because directory iteration has no fixed order. Hidden files and subfolders are
    // included, so a leftover temporary file shows up.
    static std::vector<std::string> listing(const std::string& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string books;
    TempDir dir;
    std::shared_ptr<Collect> sink = std::make_shared<Collect>();
    InProcess calls;
};

TEST_F(ExcelCommands, split_writes_one_text_only_file_per_nonblank_sheet) {
    auto r = split(Json::array({
        {{"inputPath", in("second.xlsx")}, {"outputDir", dir / "out"}},
        {{"inputPath", in("names/book.xlsx")}, {"outputDir", dir / "out"}},
        {{"inputPath", in("data.csv")}, {"outputDir", dir / "out"}},
        {{"inputPath", in("empty_text.xlsx")}, {"outputDir", dir / "x"}},
    }));
    ASSERT_TRUE(r.ok()) << r.error_text();
    // IN, OUT and X stand for folders known only at run time. The failing data.csv does not stop
    // the items around it, and of the two sheets in book.xlsx whose file names differ only in case
    // the second gets _2.
    const Json expected = Json::parse(R"([
        {"inputPath": "IN/second.xlsx", "outputPaths": ["OUT/second_Data.xlsx", "OUT/second_More.xlsx"],
         "success": true, "error": null},
        {"inputPath": "IN/names/book.xlsx", "outputPaths": ["OUT/book_A_b.xlsx", "OUT/book_a_b_2.xlsx"],
         "success": true, "error": null},
        {"inputPath": "IN/data.csv", "outputPaths": [], "success": false,
         "error": "先用 Excel 表格（xlsx / xls 都行）"},
        {"inputPath": "IN/empty_text.xlsx", "outputPaths": ["X/empty_text_E.xlsx"], "success": true,
         "error": null}
    ])");
    // Searching for the opening quote together with the placeholder and slash keeps matches to the
    // start of a value; at + 1 then leaves the quote in place. IN/data.csv becomes the books
    // folder followed by /data.csv.
    std::string text = expected.dump();
    for (auto [from, to] :
         {std::pair<std::string, std::string>{"IN", books}, {"OUT", dir / "out"}, {"X", dir / "x"}})
        for (std::size_t at; (at = text.find("\"" + from + "/")) != std::string::npos;)
            text.replace(at + 1, from.size(), to);
    EXPECT_EQ(*r, Json::parse(text));

    // Values land from A1 as text; the source's leading empty rows and columns are gone.
    EXPECT_EQ(cells_of(dir / "out/second_Data.xlsx"),
              (std::vector<std::string>{"Data!0,0=top left", "Data!1,1=2.5", "Data!2,0=TRUE"}));
    // A sheet holding only empty text is not blank: its file has a sheet without cells.
    EXPECT_EQ(cells_of(dir / "x/empty_text_E.xlsx"), std::vector<std::string>{});
    EXPECT_EQ(listing(dir / "out"),
              (std::vector<std::string>{"book_A_b.xlsx", "book_a_b_2.xlsx", "second_Data.xlsx",
                                        "second_More.xlsx"}));

    // The starting points fit 95 * i / 4 rounded: 23.75 gives 24, 47.5 gives 48 and 71.25 gives
    // 71. The failed item takes its step like the others.
    EXPECT_EQ(progress("excel-split-progress"),
              (std::vector<std::pair<int, std::string>>{{0, "正在拆 · second.xlsx"},
                                                        {24, "正在拆 · book.xlsx"},
                                                        {48, "正在拆 · data.csv"},
                                                        {71, "正在拆 · empty_text.xlsx"},
                                                        {100, "拆好了"}}));
}

TEST_F(ExcelCommands, split_items_fail_one_by_one_with_their_texts) {
    struct Case {
        std::string input;
        std::string error;
    } cases[] = {
        {"blank.xlsx", "这些表都是空的，没有可拆的内容"},
        {"not_zip.xlsx", "打不开表格：Not a zip archive"},
        {"locked.xlsx", "打不开表格：file is encrypted (password-protected)"},
        {"LOCKED.XLSX", "打不开表格：file is encrypted (password-protected)"},
        {"old.xls", "打不开表格：not a compound file"},
        {"dotdot.xlsx",
         "这些表都是空的，没有可拆的内容"},  // its only sheet cannot be read: skipped
    };
    // Four bytes are too short for a compound file, so the item passes the extension check and
    // fails on opening.
    test::write_text(dir / "old.xls", "\xD0\xCF\x11\xE0");
    Json items = Json::array();
    for (const auto& c : cases)
        items.push_back({{"inputPath", c.input == "old.xls" ? dir / "old.xls" : in(c.input)},
                         {"outputDir", dir / "out"}});
    auto r = split(items);
    ASSERT_TRUE(r.ok()) << r.error_text();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FALSE((*r)[i]["success"].get<bool>()) << cases[i].input;
        EXPECT_EQ((*r)[i]["error"], cases[i].error) << cases[i].input;
    }
    // With every item failed the batch still finishes at 100, while an empty list makes the call
    // itself fail.
    EXPECT_EQ(progress("excel-split-progress").back(),
              (std::pair<int, std::string>{100, "拆好了"}));

    auto none = split(Json::array());
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error_text(), "先拖进至少一本表格");
}

TEST_F(ExcelCommands, split_names_over_the_file_name_limit_fail_the_item_and_keep_earlier_files) {
    // 80 characters of three UTF-8 bytes plus .xlsx make 245 bytes, which fits the usual limit of
    // 255 for one name. An output name adds an underscore and the sheet name; the 246 bytes
    // without the sheet name leave room for only nine more.
    const std::string input = in("long/" + [] {
        std::string s;
        for (int i = 0; i < 80; ++i) s += "表";
        return s;
    }() + ".xlsx");
    auto r = split(Json::array({{{"inputPath", input}, {"outputDir", dir / "out"}},
                                {{"inputPath", in("one/a.xlsx")}, {"outputDir", dir / "out"}}}));
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_FALSE((*r)[0]["success"].get<bool>());
    std::string sheet;
    for (int i = 0; i < 40; ++i) sheet += "名";
    EXPECT_EQ((*r)[0]["error"], "写不出 " + sheet + "：File name too long");
    EXPECT_TRUE((*r)[1]["success"].get<bool>());
    EXPECT_EQ(listing(dir / "out"), std::vector<std::string>{"a_S.xlsx"});  // no temporary left
}

TEST_F(ExcelCommands, merge_takes_the_first_nonblank_sheet_of_each_book_under_its_file_name) {
    // a.xlsx and A.xlsx give sheet names that clash once case is ignored, so the second becomes
    // A_2. The test does not make the folder new; the command does.
    auto r = merge({in("one/a.xlsx"), in("two/A.xlsx"), in("b.xlsx")}, dir / "new/merged.xlsx");
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ((*r)["outputPath"], dir / "new/merged.xlsx");
    EXPECT_EQ((*r)["sheetCount"], 3);
    EXPECT_EQ((*r)["before"], fs::file_size(in("one/a.xlsx")) + fs::file_size(in("two/A.xlsx")) +
                                  fs::file_size(in("b.xlsx")));
    EXPECT_EQ((*r)["after"], fs::file_size(dir / "new/merged.xlsx"));
    EXPECT_EQ(cells_of(dir / "new/merged.xlsx"),
              (std::vector<std::string>{"a!0,0=from a", "A_2!0,0=from A", "b!0,0=from b"}));
    EXPECT_EQ(listing(dir / "new"), std::vector<std::string>{"merged.xlsx"});
    // Reading the books covers 0 to 90, here 30 for each of three; 95 marks the start of saving.
    EXPECT_EQ(progress("excel-merge-progress"),
              (std::vector<std::pair<int, std::string>>{{0, "正在合 · a.xlsx"},
                                                        {30, "正在合 · A.xlsx"},
                                                        {60, "正在合 · b.xlsx"},
                                                        {95, "正在写入…"},
                                                        {100, "合好了"}}));
}

TEST_F(ExcelCommands, a_failed_merge_leaves_the_output_path_untouched) {
    // Plain text, not a workbook, so a write by one of the cases below would show in the content
    // check after the loop.
    test::write_text(dir / "merged.xlsx", "old content");
    // One bad book fails the whole merge, where split would report it and go on. dotdot.xlsx shows
    // the difference too: its unreadable sheet is skipped by split but is an error here.
    struct Case {
        std::vector<std::string> inputs;
        std::string error;
    } cases[] = {
        {{in("one/a.xlsx"), in("not_zip.xlsx")}, "打不开 not_zip.xlsx：Not a zip archive"},
        {{in("one/a.xlsx"), in("data.csv")}, "data.csv：先用 Excel 表格（xlsx / xls 都行）"},
        {{in("one/a.xlsx"), in("blank.xlsx")}, "这些表都是空的，没有可合并的内容"},
        {{in("one/a.xlsx"), in("dotdot.xlsx")},
         "读工作表失败：sheet part outside the package: ../../../etc/passwd"},
        {{in("one/a.xlsx")}, "至少拖进两本表格再合并"},
        // Books are read side by side, but the first failing book in order is the one named.
        {{in("one/a.xlsx"), in("blank.xlsx"), in("not_zip.xlsx"), in("b.xlsx")},
         "这些表都是空的，没有可合并的内容"},
        {{in("b.xlsx"), in("data.csv"), in("dotdot.xlsx"), in("one/a.xlsx"), in("not_zip.xlsx")},
         "data.csv：先用 Excel 表格（xlsx / xls 都行）"},
    };
    for (const auto& c : cases) {
        auto r = merge(c.inputs, dir / "merged.xlsx");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error_text(), c.error);
    }
    EXPECT_EQ(test::read_text(dir / "merged.xlsx"), "old content");
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"merged.xlsx"});
}

TEST_F(ExcelCommands, a_merge_whose_save_fails_leaves_no_file_behind) {
    fs::create_directories(dir / "taken.xlsx");  // a folder where the file should go
    auto r = merge({in("one/a.xlsx"), in("b.xlsx")}, dir / "taken.xlsx");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text(), "写不出合并表：Is a directory");
    // Checked before the next file is written, since the listing must hold nothing but the folder
    // made above.
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"taken.xlsx"});

    test::write_text(dir / "file", "");
    // The parent named file is a regular file, so file/sub cannot be created below it.
    auto nested = merge({in("one/a.xlsx"), in("b.xlsx")}, dir / "file/sub/out.xlsx");
    ASSERT_FALSE(nested.ok());
    EXPECT_EQ(nested.error_text(), "建不了输出目录：Not a directory");
}

// A workbook is named only when put in place: a process killed while writing or before the
// rename leaves no temporary file in the user's folder.
TEST_F(ExcelCommands, a_workbook_has_no_name_in_the_folder_until_it_is_put_in_place) {
    // Returns a closed but uncommitted workbook. The checks are EXPECT because ASSERT returns
    // without a value and so does not compile in a lambda that returns one.
    auto write = [&](const std::string& text) {
        auto book = std::make_unique<XlsxWriter>(dir / "out.xlsx");
        auto sheet = book->add_sheet("S");
        EXPECT_TRUE(sheet.ok());
        EXPECT_TRUE(XlsxWriter::write_text(*sheet, 0, 0, text).ok());
        EXPECT_TRUE(book->close().ok());
        return book;
    };
    auto first = write("old");
    EXPECT_TRUE(listing(dir.path()).empty());
    ASSERT_TRUE(first->commit().ok());
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"out.xlsx"});

    // Dropping the writer without commit() discards the new content; the cells read below are
    // still the old ones.
    write("new").reset();  // closed, never committed
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"out.xlsx"});
    EXPECT_EQ(cells_of(dir / "out.xlsx"), std::vector<std::string>{"S!0,0=old"});
}

TEST_F(ExcelCommands, written_text_survives_characters_xml_cannot_hold_raw) {
    auto r = merge({in("controls.xlsx"), in("one/a.xlsx")}, dir / "m.xlsx");
    ASSERT_TRUE(r.ok()) << r.error_text();
    // openpyxl reads the same text cells, with no number or formula among them.
    ASSERT_TRUE(test::run_python(dir, R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
with open(sys.argv[2], 'w') as f:
    for ws in wb:
        for row in ws.iter_rows():
            for c in row:
                if c.value is not None:
                    f.write('%s!%d,%d=%s:%s\n' % (ws.title, c.row - 1, c.column - 1, c.data_type, c.value))
)PY",
                                 "'" + (dir / "m.xlsx") + "' '" + (dir / "dump.txt") + "'"));
    // Control characters are stored as _xHHHH_ escapes, 1 as _x0001_ and 31 as _x001F_. openpyxl
    // shows them as they stand, while the program's own reader turns them back into the
    // characters. Tab and line feed come through both readers unchanged.
    EXPECT_EQ(test::read_text(dir / "dump.txt"),
              "controls!0,0=s:a_x0001_b_x001F_c\ncontrols!0,1=s:tab\there\nLF\na!0,0=s:from a\n");
    // The literal is cut after each \x escape because b and c are hex digits and would be read as
    // part of it.
    EXPECT_EQ(cells_of(dir / "m.xlsx"),
              (std::vector<std::string>{"controls!0,0=a\x01"
                                        "b\x1f"
                                        "c",
                                        "controls!0,1=tab\there\nLF", "a!0,0=from a"}));
}

}  // namespace
}  // namespace qb
