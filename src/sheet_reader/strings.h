// A workbook's shared strings, kept once: every text in one buffer, each found by where it ends,
// so a table of a million short texts costs their bytes and four more each.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace qb::sheet {

class StringTable {
  public:
    std::size_t size() const { return ends_.size(); }
    std::string_view operator[](std::size_t i) const {
        const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(chars_).substr(begin, ends_[i] - begin);
    }
    // The next text is appended here, then closed by end_text().
    std::string& chars() { return chars_; }
    Result<void> end_text() {
        if (chars_.size() > UINT32_MAX)
            return error("shared strings too large");
        ends_.push_back(std::uint32_t(chars_.size()));
        return {};
    }
    Result<void> add(std::string_view text) {
        chars_ += text;
        return end_text();
    }
    // Room for what a part of `bytes` can hold; untouched room costs no memory.
    void reserve_for(std::uint64_t bytes) {
        const std::size_t capped = std::size_t(std::min<std::uint64_t>(bytes, 256u << 20));
        chars_.reserve(capped);
        ends_.reserve(capped / 8);
    }

  private:
    std::string chars_;
    std::vector<std::uint32_t> ends_;
};

}  // namespace qb::sheet
