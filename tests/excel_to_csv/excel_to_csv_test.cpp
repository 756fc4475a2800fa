/*
 * Runs excel_to_csv_cmd in process on workbooks made by two Python scripts and checks the CSV
 * bytes on disk, the JSON answer and the progress events. The fixture gets the workbook folder and
 * installs the event sink before each test, and convert() turns pairs of paths into the command's
 * items. Results come back in the order of the items, so the tests index them by position. The
 * sink keeps its events until it is cleared, which matters when one test converts twice.
 */
#include "excel_to_csv/excel_to_csv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "lib/in_process.h"
#include "support/python.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Keeps percent and message of the progress events in arrival order and drops other events unread,
// so those may have another payload shape. send() takes the lock, while the tests read events
// directly once the call has returned.
class Collect : public EventSink {
  public:
    void send(std::string_view event, const Json& payload) override {
        std::lock_guard lock(mu);
        if (event == kCsvProgressEvent)
            events.emplace_back(payload["percent"].get<int>(),
                                payload["message"].get<std::string>());
    }
    std::mutex mu;
    std::vector<std::pair<int, std::string>> events;
};

// Binary mode keeps CR and LF as they are on disk. A file that cannot be opened gives an empty
// string, so a missing output shows up as a failed comparison.
std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ExcelToCsv : public ::testing::Test {
  protected:
    void SetUp() override {
        books = test::fixture_dir(
            {"tests/excel_to_csv/make_csv_books.py", "tests/sheet_reader/make_binary.py"});
        ASSERT_FALSE(books.empty());
        calls.app().events.set_sink(sink);
    }
    std::string in(const std::string& name) const { return books + "/" + name; }
    std::string out(const std::string& name) const { return dir / name; }
    Result<Json> convert(const std::vector<std::pair<std::string, std::string>>& items) {
        Json list = Json::array();
        for (const auto& [i, o] : items) list.push_back({{"inputPath", i}, {"outputPath", o}});
        return calls.call_json("excel_to_csv_cmd", Json{{"items", list}}.dump());
    }

    std::string books;
    TempDir dir;
    std::shared_ptr<Collect> sink = std::make_shared<Collect>();
    InProcess calls;
};

TEST_F(ExcelToCsv, several_sheets_go_beside_the_chosen_path_and_one_sheet_to_it) {
    auto r = convert({{in("report.xlsx"), out("dir/report.csv")},
                      {in("report_one.xlsx"), out("one/report.csv")}});
    ASSERT_TRUE(r.ok()) << r.error_text();
    const Json& several = (*r)[0];
    // outputPath repeats the first entry of outputPaths, not the report.csv that was asked for.
    EXPECT_EQ(several["outputPath"], out("dir/report_Sheet1.csv"));
    EXPECT_EQ(several["outputPaths"],
              Json::array({out("dir/report_Sheet1.csv"), out("dir/report_Sheet3.csv")}));
    EXPECT_EQ(several["sheetNames"], Json::array({"Sheet1", "Sheet3"}));
    EXPECT_FALSE(fs::exists(out("dir/report.csv")));
    EXPECT_EQ(several["before"], fs::file_size(in("report.xlsx")));
    // The sum over the written files. Doubling one size works only as long as Sheet1 and Sheet3
    // give CSVs of equal length.
    EXPECT_EQ(several["after"], 2 * fs::file_size(out("dir/report_Sheet1.csv")));
    EXPECT_EQ(several["success"], true);
    EXPECT_TRUE(several["error"].is_null());
    // Keys in the order the page expects.
    std::vector<std::string> keys;
    for (const auto& [k, v] : several.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"inputPath", "outputPath", "outputPaths", "before",
                                              "after", "success", "error", "sheetNames"}));

    const Json& one = (*r)[1];
    // Progress for this book counts three sheets, yet only one yields a file, so the asked-for
    // name is kept without a sheet suffix.
    EXPECT_EQ(one["outputPaths"], Json::array({out("one/report.csv")}));
    EXPECT_EQ(bytes_of(out("one/report.csv")), "\xEF\xBB\xBFx,1\n");
}

TEST_F(ExcelToCsv, writes_byte_exact_csv) {
    auto r = convert({{in("quoting.xlsx"), out("q.csv")}, {in("one_column.xlsx"), out("c.csv")}});
    ASSERT_TRUE(r.ok()) << r.error_text();
    // The UTF-8 byte order mark comes first. A comma, quote, CR or LF makes a field quoted, with
    // inner quotes doubled; spaces alone do not, and they are kept. Rows end in a bare LF, and an
    // empty row still has its two commas.
    EXPECT_EQ(bytes_of(out("q.csv")),
              "\xEF\xBB\xBF"
              "\"He said \"\"hi\"\"\",\"a, b\",\"line\nbreak\"\n"
              "12,  spaced  ,0.30000000000000004\n"
              ",,\n"
              "TRUE,\"cr\r\",\n");
    // The empty middle row of a one-column sheet is written as a pair of quotes, since a bare line
    // end would look like a blank line rather than a row.
    EXPECT_EQ(bytes_of(out("c.csv")), "\xEF\xBB\xBFx\n\"\"\ny\n");

    // An xls book whose second sheet is blank: its one sheet goes to the chosen path.
    auto xls = convert({{in("biff8.xls"), out("x.csv")}});
    ASSERT_TRUE(xls.ok()) << xls.error_text();
    EXPECT_EQ((*xls)[0]["sheetNames"], Json::array({"Sheet 一"}));
    const std::string head = "\xEF\xBB\xBFs0000-,1.5,\ns0001-x,-5,\ns0002-xx,1,123.45\n";
    EXPECT_EQ(bytes_of(out("x.csv")).substr(0, head.size()), head);
}

// Only sheets whose first row is narrower than the rectangle, or starts right of it.
TEST_F(ExcelToCsv, a_first_row_narrower_than_the_sheet_still_gives_the_whole_rectangle) {
    // Each row is padded to the width of the whole sheet: Title alone in its row becomes "Title,,"
    // in a sheet three columns wide, and h in the third column becomes ",,h".
    const std::pair<std::string, std::string> cases[] = {
        {"title.xlsx", "Title,,\nx,1,\"a\nb\"\n,,\n,\"q\"\"\",\n"},
        {"right_first.xlsx", ",,h\n1,,\n"},
        {"widened.xlsx", ",,\n\"y,z\",,\n,,2\n"},
    };
    for (const auto& [book, csv] : cases) {
        auto r = convert({{in(book), out(book + ".csv")}});
        ASSERT_TRUE(r.ok()) << r.error_text();
        EXPECT_EQ((*r)[0]["success"], true) << book;
        EXPECT_EQ(bytes_of(out(book + ".csv")), "\xEF\xBB\xBF" + csv) << book;
        EXPECT_EQ((*r)[0]["after"], fs::file_size(out(book + ".csv"))) << book;
    }
    // Nothing but the outputs is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST_F(ExcelToCsv, file_name_parts_are_unique_ignoring_case_and_keep_brackets) {
    auto r = convert({{in("parts.xlsx"), out("p.csv")}});
    ASSERT_TRUE(r.ok()) << r.error_text();
    // The names a<b, a|b and A|B all turn into a_b when case is ignored, so the two later ones get
    // a number, here 3 and 4. sheetNames keeps the original names.
    EXPECT_EQ((*r)[0]["outputPaths"], Json::array({out("p_a_b.csv"), out("p_a_b_3.csv"),
                                                   out("p_Q1[final].csv"), out("p_A_B_4.csv")}));
    EXPECT_EQ((*r)[0]["sheetNames"], Json::array({"a<b", "a|b", "Q1[final]", "A|B"}));
    EXPECT_EQ(safe_sheet_file_stem(std::string(70, 'x')), std::string(60, 'x'));
    // The slash becomes an underscore and the spaces and dots around it go. When nothing is left,
    // as with two dots, a fallback name is used.
    EXPECT_EQ(safe_sheet_file_stem(" ../.. "), "_");
    EXPECT_EQ(safe_sheet_file_stem(".."), "表");
}

TEST_F(ExcelToCsv, items_fail_one_by_one_with_their_texts) {
    const std::string file = out("plain-file");
    // The unnamed stream closes at the end of the statement, so the file is on disk before it is
    // used as a parent folder below.
    std::ofstream(file) << "x";
    const std::pair<std::string, std::string> cases[] = {
        {in("../x.csv"), "先拖进 Excel 表格（xlsx、旧版 xls 都可以）"},
        {in("missing.xlsx"), "读不了这个文件：No such file or directory"},
        {in("locked.xlsx"), "这本好像加了密码，解开后再拖进来"},
        {in("LOCKED.XLSX"), "这本好像加了密码，解开后再拖进来"},
        {in("locked.xlsb"), "这本好像加了密码，解开后再拖进来"},
        {in("filepass.xls"), "这本好像加了密码，解开后再拖进来"},
        {in("biff4.xls"), "打不开表格：unsupported BIFF version (older than Excel 5)"},
        {in("not_zip.xlsx"), "打不开表格：Not a zip archive"},
        {in("all_blank.xlsx"), "这些表都是空的，没有可导出的内容"},
        {in("sst_range.xlsx"),
         "读工作表失败：xl/worksheets/sheet1.xml: shared string index '5' out of range"},
    };
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto& [input, _] : cases) items.emplace_back(input, out("x.csv"));
    // An output folder that cannot be made: the only sheet fails, several sheets are skipped.
    items.emplace_back(in("report_one.xlsx"), file + "/out.csv");
    items.emplace_back(in("report.xlsx"), file + "/out.csv");
    items.emplace_back(in("three.xlsx"), out("ok.csv"));
    auto r = convert(items);
    ASSERT_TRUE(r.ok()) << r.error_text();
    ASSERT_EQ(r->size(), items.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ((*r)[i]["error"], cases[i].second) << cases[i].first;
        EXPECT_EQ((*r)[i]["success"], false);
        // A failed item still echoes the requested path, but lists no outputs and reports a before
        // size of 0.
        EXPECT_EQ((*r)[i]["outputPath"], out("x.csv"));
        EXPECT_EQ((*r)[i]["outputPaths"], Json::array());
        EXPECT_EQ((*r)[i]["before"], 0);
    }
    const std::size_t k = std::size(cases);
    EXPECT_EQ((*r)[k]["error"], "建不了输出目录：Not a directory");
    EXPECT_EQ((*r)[k + 1]["error"], "一张表也没转出来，换一本试试？");
    EXPECT_EQ((*r)[k + 2]["success"], true);
    EXPECT_EQ(sink->events.back(), std::make_pair(100, std::string("转好了")));

    auto none = calls.call_json("excel_to_csv_cmd", R"({"items": []})");
    EXPECT_EQ(none.error_text(), "先拖进至少一本表格");
}

TEST_F(ExcelToCsv, progress_walks_the_workbooks_and_their_sheets) {
    auto r = convert({{in("report_one.xlsx"), out("a.csv")}, {in("three.xlsx"), out("b.csv")}});
    ASSERT_TRUE(r.ok()) << r.error_text();
    // Each book has an equal share, split evenly among its sheets, and the result is rounded: the
    // second of three sheets in the first of two books is 100 * (0 + 1/3) / 2 = 16.7, so 17.
    const std::vector<std::pair<int, std::string>> expected = {
        {0, "正在转 · report_one.xlsx"},
        {0, "正在转 · report_one.xlsx（1/3 · Sheet1）"},
        {17, "正在转 · report_one.xlsx（2/3 · Sheet2）"},
        {33, "正在转 · report_one.xlsx（3/3 · Sheet3）"},
        {50, "正在转 · three.xlsx"},
        {50, "正在转 · three.xlsx（1/3 · A）"},
        {67, "正在转 · three.xlsx（2/3 · B）"},
        {83, "正在转 · three.xlsx（3/3 · C）"},
        {100, "转好了"},
    };
    EXPECT_EQ(sink->events, expected);

    sink->events.clear();
    ASSERT_TRUE(convert({{in("quoting.xlsx"), out("q.csv")}}).ok());
    // This book sends its text twice at 0, with no sheet count in brackets, unlike the three-sheet
    // books above.
    EXPECT_EQ(sink->events,
              (std::vector<std::pair<int, std::string>>{
                  {0, "正在转 · quoting.xlsx"}, {0, "正在转 · quoting.xlsx"}, {100, "转好了"}}));
}

}  // namespace
}  // namespace qb
