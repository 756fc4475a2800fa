// bench_sheet_scan [--once] FILE…: the reading side of the spreadsheet commands alone. Every sheet
// of every file is walked as the commands walk it (the rectangle first, then the cells in row
// order, each turned into its text) and nothing is written; prints {"seconds": S, "cells": N}.
// --once: a book of one sheet is walked once, as the CSV export writes it.
#include <chrono>
#include <cstdio>
#include <string_view>

#include "sheet_reader/sheet_walk.h"

namespace {

struct Texts : qb::CellVisitor {
    std::string text;
    std::uint64_t cells = 0;
    qb::Result<void> cell(const qb::CellValue& c) override {
        text.clear();
        qb::append_cell_text(text, c);
        ++cells;
        return {};
    }
};

}  // namespace

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    Texts texts;
    const bool once = argc > 1 && std::string_view(argv[1]) == "--once";
    for (int i = once ? 2 : 1; i < argc; ++i) {
        auto wb = qb::open_workbook(argv[i]);
        if (!wb.ok()) {
            std::fprintf(stderr, "%s: %s\n", argv[i], wb.error_text().c_str());
            return 1;
        }
        const std::size_t sheets = (*wb)->sheet_names().size();
        for (std::size_t s = 0; s < sheets; ++s) {
            if (once && sheets == 1) {
                if (auto walked = (*wb)->scan(s, texts); !walked.ok()) {
                    std::fprintf(stderr, "%s: %s\n", argv[i], walked.error_text().c_str());
                    return 1;
                }
                continue;
            }
            auto shape = qb::measure_sheet(**wb, s);
            auto walked = shape.ok() ? qb::walk_sheet(**wb, s, *shape, texts)
                                     : qb::Result<void>(qb::error(shape.error_text()));
            if (!walked.ok()) {
                std::fprintf(stderr, "%s: %s\n", argv[i], walked.error_text().c_str());
                return 1;
            }
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"seconds\": %.3f, \"cells\": %llu}\n", seconds,
                static_cast<unsigned long long>(texts.cells));
    return 0;
}
