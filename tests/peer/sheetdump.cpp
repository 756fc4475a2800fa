// qb-sheetdump FILE: every cell the spreadsheet reader finds, as JSON
// {"sheets": [{"name", "cells": [[row, col, text], …]}]} with zero-based sheet positions, for the
// peer comparisons. A reader error goes to stderr with status 1.
#include <cstdio>

#include "common/json.h"
#include "sheet_reader/workbook.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qb-sheetdump FILE\n");
        return 2;
    }
    auto wb = qb::open_workbook(argv[1]);
    if (!wb.ok()) {
        std::fprintf(stderr, "%s\n", wb.error_text().c_str());
        return 1;
    }
    qb::Json sheets = qb::Json::array();
    for (std::size_t i = 0; i < (*wb)->sheet_names().size(); ++i) {
        auto range = (*wb)->read_range(i);
        if (!range.ok()) {
            std::fprintf(stderr, "%s\n", range.error_text().c_str());
            return 1;
        }
        qb::Json cells = qb::Json::array();
        for (const qb::Cell& c : range->cells())
            cells.push_back({c.row, c.col, qb::cell_to_string(*range, c)});
        sheets.push_back({{"name", (*wb)->sheet_names()[i]}, {"cells", std::move(cells)}});
    }
    std::printf("%s\n", qb::Json{{"sheets", sheets}}.dump().c_str());
    return 0;
}
