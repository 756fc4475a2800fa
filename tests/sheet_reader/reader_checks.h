// Checks shared by the reader tests of every workbook format.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "sheet_reader/workbook.h"

namespace qb {

// "row,col=text" for every cell, positions relative to the rectangle.
inline std::vector<std::string> dump(const Range& r) {
    std::vector<std::string> out;
    for (const Cell& c : r.cells())
        out.push_back(std::to_string(c.row - r.first_row()) + "," +
                      std::to_string(c.col - r.first_col()) + "=" + cell_to_string(r, c));
    return out;
}

inline std::string open_error(const std::string& path) {
    auto wb = open_workbook(path);
    if (wb.ok())
        return "opened";
    return wb.error_text();
}

struct ReaderErrorCase {
    const char* file;
    const char* open_error;  // nullptr: opens, and reading the first sheet fails
    const char* read_error;
};

// Each file fails where its case says, with a text that holds the case's words.
inline void expect_reader_errors(const std::string& dir, std::span<const ReaderErrorCase> cases) {
    for (const auto& c : cases) {
        const std::string path = dir + "/" + c.file;
        auto wb = open_workbook(path);
        if (c.open_error) {
            EXPECT_NE(open_error(path).find(c.open_error), std::string::npos)
                << c.file << ": " << open_error(path);
            continue;
        }
        ASSERT_TRUE(wb.ok()) << c.file << ": " << wb.error_text();
        auto r = (*wb)->read_range(0);
        ASSERT_FALSE(r.ok()) << c.file;
        EXPECT_NE(r.error_text().find(c.read_error), std::string::npos)
            << c.file << ": " << r.error_text();
    }
}

}  // namespace qb
