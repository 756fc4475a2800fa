// The xls and xlsb readers on hand-made books: every cell record, strings that cross record
// boundaries, and hostile or broken files.
#include <gtest/gtest.h>

#include "reader_checks.h"
#include "sheet_reader/workbook.h"
#include "support/python.h"

namespace qb {
namespace {

class BinaryReaders : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = test::fixture_dir({"tests/sheet_reader/make_binary.py"});
        ASSERT_FALSE(dir.empty());
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

// Absolute "row,col=text" of every cell of sheet `index`.
std::vector<std::string> cells(Workbook& wb, std::size_t index) {
    auto r = wb.read_range(index);
    if (!r.ok())
        return {"<" + r.error_text() + ">"};
    std::vector<std::string> out;
    for (const Cell& c : r->cells())
        out.push_back(std::to_string(c.row) + "," + std::to_string(c.col) + "=" +
                      cell_to_string(*r, c));
    return out;
}

TEST_F(BinaryReaders, xlsb_reads_every_cell_record_and_far_corners_sparsely) {
    auto wb = open_workbook(path("edge.xlsb"));
    ASSERT_TRUE(wb.ok()) << wb.error_text();
    EXPECT_EQ((*wb)->sheet_names(), (std::vector<std::string>{"Data", "空"}));
    const std::vector<std::string> expected = {
        "2,2=shared",
        "2,3=second",
        "2,4=7",  // a short shared string and a short number follow
        "2,5=1.5",
        "2,6=123.45",  // on from the previous cell's column
        "3,2=0.30000000000000004",
        "3,3=TRUE",
        "3,4=Div0",
        "3,5=42",
        "3,6=fx",
        "3,7=FALSE",
        "3,8=NA",
        "3,9=inline 中文😀",
        "3,10=rich",
        "4,3=",  // empty text is a value; the styled blank before it is not
        "4,5=-2.5",
        "1048575,16383=1",
    };
    EXPECT_EQ(cells(**wb, 0), expected);
    auto far = (*wb)->read_range(0);
    EXPECT_EQ(far->width(), 16384u - 2);
    EXPECT_EQ(cells(**wb, 1), std::vector<std::string>{});
}

TEST_F(BinaryReaders, xlsb_reads_parts_whose_records_end_where_a_read_buffer_does) {
    auto wb = open_workbook(path("aligned.xlsb"));
    ASSERT_TRUE(wb.ok()) << wb.error_text();
    auto r = (*wb)->read_range(0);
    ASSERT_TRUE(r.ok()) << r.error_text();
    ASSERT_EQ(r->cells().size(), 100000u);
    EXPECT_EQ(r->height(), 100000u);
    EXPECT_EQ(cell_to_string(*r, r->cells().back()), "d");
}

TEST_F(BinaryReaders, xls_reads_biff8_cells_and_strings_across_continue_records) {
    auto wb = open_workbook(path("biff8.xls"));
    ASSERT_TRUE(wb.ok()) << wb.error_text();
    EXPECT_EQ((*wb)->sheet_names(), (std::vector<std::string>{"Sheet 一", "Blank"}));
    auto r = (*wb)->read_range(0);
    ASSERT_TRUE(r.ok()) << r.error_text();
    std::vector<std::string> column0, column1;
    for (const Cell& c : r->cells())
        (c.col == 0 ? column0 : column1)
            .push_back(std::to_string(c.row) + "=" + cell_to_string(*r, c));
    ASSERT_EQ(column0.size(), 400u);
    EXPECT_EQ(column0[7], "7=s0007-xxxxxxx");
    // Broken mid-string into a CONTINUE record that goes on in 16-bit characters.
    EXPECT_EQ(column0[150], "150=crossing " + std::string(3000, 'y'));
    std::string cjk;
    for (int i = 0; i < 2000; ++i) cjk += "中文";
    EXPECT_EQ(column0[300], "300=" + cjk);
    EXPECT_EQ(column0[399], "399=s0399-" + std::string(399 % 40, 'x'));
    // Every cell beyond column 0: NUMBER, RK, MULRK (two cells, the second one /100), BOOLERR
    // as boolean and error, LABEL, and FORMULA with a number, a text in the STRING record after
    // it, a boolean, an error and empty text.
    const std::vector<std::string> kinds = {
        "0=1.5",          "1=-5",   "2=1",          "2=123.45",
        "3=TRUE",         "4=Div0", "5=label 中文", "6=0.30000000000000004",
        "7=from formula", "8=TRUE", "9=NA",         "10=",
    };
    EXPECT_EQ(column1, kinds);
    EXPECT_EQ(cells(**wb, 1), std::vector<std::string>{});
}

TEST_F(BinaryReaders, xls_reads_biff5_texts_in_the_workbook_code_page) {
    auto wb = open_workbook(path("biff5.xls"));
    ASSERT_TRUE(wb.ok()) << wb.error_text();
    EXPECT_EQ((*wb)->sheet_names(), std::vector<std::string>{"表一"});
    EXPECT_EQ(cells(**wb, 0), (std::vector<std::string>{"0,0=中文", "1,0=2.5"}));
}

TEST_F(BinaryReaders, hostile_or_broken_files_fail_with_a_reader_error) {
    const ReaderErrorCase cases[] = {
        {"filepass.xls", "file is encrypted (password-protected)", nullptr},
        {"fat_loop.xls", "broken sector chain", nullptr},
        {"sst_claims.xls", "too many shared strings", nullptr},
        {"sst_short.xls", "shared string table ends early", nullptr},
        {"biff4.xls", "unsupported BIFF version", nullptr},
        {"offset.xls", nullptr, "sheet offset does not point at a sheet"},
        {"truncated.xlsb", nullptr, "truncated record"},
        {"varint.xlsb", nullptr, "record length longer than four bytes"},
        {"long_text.xlsb", nullptr, "string longer than 32767 characters"},
        {"column.xlsb", nullptr, "cell column out of range"},
        {"row.xlsb", nullptr, "row number out of range"},
        {"bad_isst.xlsb", nullptr, "shared string index '9' out of range"},
    };
    expect_reader_errors(dir, cases);
    // A compound file under an xlsb name is neither package nor workbook.
    std::filesystem::copy_file(path("biff8.xls"), path("book.xlsb"));
    EXPECT_EQ(open_error(path("book.xlsb")), "Not a zip archive");
    // Under an unknown extension each reader is tried in turn.
    std::filesystem::copy_file(path("biff8.xls"), path("BOOK.XLS"));
    std::filesystem::copy_file(path("edge.xlsb"), path("EDGE.XLSB"));
    EXPECT_EQ(open_error(path("BOOK.XLS")), "opened");
    EXPECT_EQ(open_error(path("EDGE.XLSB")), "opened");
}

}  // namespace
}  // namespace qb
