/*
 * Checks how a cell becomes text and how a set of cells becomes a range. Cells go into a
 * RangeBuilder in any order, finish() consumes the builder and yields the Range, and
 * cell_to_string() needs that range along with the cell.
 */
#include "sheet_reader/cell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qb {
namespace {

std::string text_of(void (*add)(RangeBuilder&)) {
    RangeBuilder b;
    add(b);
    Range r = std::move(b).finish();
    return r.empty() ? "<none>" : cell_to_string(r, r.cells()[0]);
}

// The digits are the fewest that still identify the double, and zeros fill the remaining places:
// 12345678901234567168 becomes 12345678901234567 followed by 000. No exponent appears even at the
// extremes, so 5e-324 has 323 zeros after the point before its 5.
TEST(CellToString, numbers_are_shortest_digits_in_plain_notation) {
    struct Case {
        double v;
        std::string text;
    } cases[] = {
        {3.0, "3"},
        {-12.0, "-12"},
        {-0.0, "0"},
        {1e15, "1000000000000000"},
        {999999999999999.0, "999999999999999"},
        {1e20, "100000000000000000000"},
        {1e23, "100000000000000000000000"},
        {12345678901234567168.0, "12345678901234567000"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.5e-7, "0.00000015"},
        {-2.5, "-2.5"},
        {123.456, "123.456"},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {HUGE_VAL, "inf"},
        {-HUGE_VAL, "-inf"},
    };
    for (const auto& c : cases) {
        RangeBuilder b;
        b.add_float(0, 0, c.v);
        Range r = std::move(b).finish();
        EXPECT_EQ(cell_to_string(r, r.cells()[0]), c.text) << c.v;
    }
}

TEST(CellToString, other_kinds_follow_the_rule) {
    EXPECT_EQ(text_of([](RangeBuilder& b) { b.add_int(0, 0, -42); }), "-42");
    EXPECT_EQ(text_of([](RangeBuilder& b) { b.add_bool(0, 0, true); }), "TRUE");
    EXPECT_EQ(text_of([](RangeBuilder& b) { b.add_bool(0, 0, false); }), "FALSE");
    // Dates come out as their serial number, not as a calendar date.
    EXPECT_EQ(text_of([](RangeBuilder& b) { b.add_date_time(0, 0, 45000.5); }), "45000.5");
    EXPECT_EQ(text_of([](RangeBuilder& b) { b.add_date_time(0, 0, 45000.0); }), "45000");
    EXPECT_EQ(text_of([](RangeBuilder& b) { b.add_text(0, 0, "x", CellKind::DurationIso); }), "x");
    EXPECT_EQ(text_of([](RangeBuilder& b) { b.add_text(0, 0, ""); }), "");
    EXPECT_EQ(text_of([](RangeBuilder& b) { b.add_empty(0, 0); }), "<none>");
    const std::pair<CellError, const char*> errors[] = {
        {CellError::Div0, "Div0"},   {CellError::NA, "NA"},
        {CellError::Name, "Name"},   {CellError::Null, "Null"},
        {CellError::Num, "Num"},     {CellError::Ref, "Ref"},
        {CellError::Value, "Value"}, {CellError::GettingData, "GettingData"},
    };
    for (auto [e, name] : errors) {
        RangeBuilder b;
        b.add_error(0, 0, e);
        Range r = std::move(b).finish();
        EXPECT_EQ(cell_to_string(r, r.cells()[0]), name);
    }
}

// Cells arrive unsorted, and (5,3) arrives twice. What remains is (2,7), (5,3) and (9,2) in row
// order, so rows 2 to 9 give height 8 and columns 2 to 7 give width 6.
TEST(Range, is_the_sorted_bounding_box_of_cells_with_values) {
    auto shared = std::make_shared<const Range::Strings>(Range::Strings{"s0", "s1"});
    RangeBuilder b(shared);
    b.add_float(5, 3, 1);
    b.add_empty(0, 0);  // empty cells never bound the rectangle
    b.add_shared(2, 7, 1);
    b.add_text(5, 3, "later wins");
    b.add_text(9, 2, "");  // empty text still counts
    Range r = std::move(b).finish();
    ASSERT_EQ(r.cells().size(), 3u);
    EXPECT_EQ(r.first_row(), 2u);
    EXPECT_EQ(r.first_col(), 2u);
    EXPECT_EQ(r.height(), 8u);
    EXPECT_EQ(r.width(), 6u);
    EXPECT_EQ(r.text(r.cells()[0]), "s1");
    EXPECT_EQ(r.text(r.cells()[1]), "later wins");
    EXPECT_EQ(r.cells()[2].row, 9u);

    RangeBuilder only_empty;
    only_empty.add_empty(3, 3);
    EXPECT_TRUE(std::move(only_empty).finish().empty());
}

}  // namespace
}  // namespace qb
