/*
 * Opens xlsx packages generated by a Python script and checks the cells, the range bounds and the
 * error texts. Each test opens a workbook by path and then reads sheets by their position in
 * sheet_names(). Opening and reading can fail separately, so both results are checked before use.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "reader_checks.h"
#include "sheet_reader/workbook.h"
#include "support/python.h"

namespace qb {
namespace {

class OoxmlReader : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = test::fixture_dir({"tests/sheet_reader/make_ooxml.py"});
        // An empty path means that the fixtures could not be made. A fatal failure in SetUp keeps
        // the test body from running, so no test works with paths built from it.
        ASSERT_FALSE(dir.empty());
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

TEST_F(OoxmlReader, reads_every_cell_kind_shared_strings_and_sheet_layout) {
    auto wb = open_workbook(path("edge.xlsx"));
    ASSERT_TRUE(wb.ok()) << wb.error_text();
    EXPECT_EQ((*wb)->sheet_names(), (std::vector<std::string>{"Blank", "Data", "Chart"}));

    auto blank = (*wb)->read_range(0);
    ASSERT_TRUE(blank.ok()) << blank.error_text();
    EXPECT_TRUE(blank->empty());  // styled cells and a shared-string cell without a value

    auto data = (*wb)->read_range(1);  // its relationship target is absolute
    ASSERT_TRUE(data.ok()) << data.error_text();
    EXPECT_EQ(data->first_row(), 2u);
    EXPECT_EQ(data->first_col(), 2u);
    EXPECT_EQ(data->height(), 5u);  // row 8 holds only styled cells
    EXPECT_EQ(data->width(), 10u);
    // Positions count from the first row and column of the range, not of the sheet: "4,9" lies at
    // sheet row 6, column 11, both zero-based. No entry starts with 3, since a row without values
    // inside the bounds yields no cells.
    const std::vector<std::string> expected = {
        "0,0=rich",  // runs joined, phonetic run dropped
        "0,1=  line\rbreak _x0041_ ",
        "0,2=\xF0\x9F\x98\x80",
        "1,0=3",
        "1,1=0",
        "1,2=0.30000000000000004",
        "1,3=100000000000000000000000",
        "1,4=0.00000015",
        "2,0=inline ",
        "2,1=",
        "2,2=TRUE",
        "2,3=FALSE",
        "2,4=2023-03-15T12:00:00",
        "4,0=plain",
        "4,1=Div0",
        "4,2=NA",
        "4,3=Name",
        "4,4=Null",
        "4,5=Num",
        "4,6=Ref",
        "4,7=Value",
        "4,8=GettingData",
        "4,9=#SPILL!",  // newer error kinds keep their literal
    };
    EXPECT_EQ(dump(*data), expected);

    // A chart sheet keeps its place in the list, so later positions do not shift, and it reads as
    // an empty range instead of an error.
    auto chart = (*wb)->read_range(2);
    ASSERT_TRUE(chart.ok());
    EXPECT_TRUE(chart->empty());
}

TEST_F(OoxmlReader, reads_strict_packages_and_far_corners_sparsely) {
    auto strict = open_workbook(path("strict.xlsx"));
    ASSERT_TRUE(strict.ok()) << strict.error_text();
    auto s = (*strict)->read_range(0);
    ASSERT_TRUE(s.ok()) << s.error_text();
    EXPECT_EQ(dump(*s), std::vector<std::string>{"0,0=7"});

    auto far = open_workbook(path("far.xlsx"));
    ASSERT_TRUE(far.ok());
    auto f = (*far)->read_range(0);
    ASSERT_TRUE(f.ok()) << f.error_text();
    // The one cell sits in the last row and column a sheet can have, XFD1048576, counted from zero
    // here. Its range stores that single cell, not a grid leading up to it.
    EXPECT_EQ(f->cells().size(), 1u);
    EXPECT_EQ(f->first_row(), 1048575u);
    EXPECT_EQ(f->first_col(), 16383u);

    auto empty_text = open_workbook(path("empty_text.xlsx"));
    ASSERT_TRUE(empty_text.ok());
    auto e = (*empty_text)->read_range(0);
    ASSERT_TRUE(e.ok());
    // Empty text is a value and gives a cell, unlike the cells without a value on the "Blank"
    // sheet above.
    EXPECT_EQ(dump(*e), std::vector<std::string>{"0,0="});
}

TEST_F(OoxmlReader, hostile_or_broken_packages_fail_with_a_reader_error) {
    // Each row gives one of two messages and leaves the other null. Several inputs sit just past a
    // limit: XFE is the column after the last one, XFD, and 4294967297 is 2^32 + 1, which would
    // wrap to row 1 in 32 bits if it were not rejected.
    const ReaderErrorCase cases[] = {
        {"not_zip.xlsx", "Not a zip archive", nullptr},
        {"no_workbook.xlsx", "missing part xl/workbook.xml", nullptr},
        {"doctype.xlsx", "DOCTYPE is not allowed", nullptr},
        {"locked.xlsx", "file is encrypted (password-protected)", nullptr},
        {"LOCKED.XLSX", "file is encrypted (password-protected)", nullptr},
        {"locked.xlsb", "file is encrypted (password-protected)", nullptr},
        {"missing.xlsx", "No such file", nullptr},
        {"book.XLSX", "Cannot detect file format", nullptr},
        {"dotdot.xlsx", nullptr, "outside the package"},
        {"bomb.xlsx", nullptr, "expands too far"},
        {"beyond.xlsx", nullptr, "out of range 'XFE1'"},
        {"sst_range.xlsx", nullptr, "shared string index '5' out of range"},
        {"bad_row.xlsx", nullptr, "bad row number '4294967297'"},
        {"bad_ref.xlsx", nullptr, "bad cell reference 'B01x'"},
        {"bad_index.xlsx", nullptr, "shared string index '0x' out of range"},
        {"late_error.xlsx", nullptr, "XML error at line 120001: mismatched tag"},
    };
    expect_reader_errors(dir, cases);
}

TEST_F(OoxmlReader, the_extension_picks_the_reader_and_an_unknown_one_tries_each) {
    test::write_text(path("old.xls"), "\xD0\xCF\x11\xE0");
    // The message is about compound files, which shows that the .xls extension alone chose the
    // reader.
    EXPECT_EQ(open_error(path("old.xls")), "not a compound file");
    // An unknown extension tries every format, so an xlsx under capitals still opens.
    std::filesystem::copy_file(path("strict.xlsx"), path("STRICT.XLSX"));
    // open_error() answers "opened" when there is no error. The match on extensions is
    // case-sensitive, so .XLSX counts as unknown; `book.XLSX` above fails because no reader
    // accepts it.
    EXPECT_EQ(open_error(path("STRICT.XLSX")), "opened");
}

}  // namespace
}  // namespace qb
