// Compound files (the container of older Office documents): the streams of a file read whole,
// with every sector chain checked for loops and for sectors outside the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace qb::sheet {

inline constexpr unsigned char kCfbMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

class CompoundFile {
  public:
    // Files beyond `max_bytes` are refused before they are read.
    static Result<CompoundFile> open(const std::string& path,
                                     std::uint64_t max_bytes = std::uint64_t(1) << 30);

    // The stream called `name` (compared ignoring ASCII case), anywhere in the directory.
    std::optional<std::size_t> find(std::string_view name) const;
    Result<std::string> read(std::size_t entry) const;

  private:
    struct Entry {
        std::string name;  // ASCII-folded UTF-16 name, non-ASCII units as '?'
        std::uint8_t type = 0;
        std::uint32_t start = 0;
        std::uint64_t size = 0;
    };

    Result<std::string> chain(std::uint32_t start, std::uint64_t size, bool mini) const;

    std::string file_;
    std::size_t sector_ = 512;
    std::size_t mini_sector_ = 64;
    std::uint32_t mini_cutoff_ = 4096;
    std::vector<std::uint32_t> fat_, mini_fat_;
    std::vector<Entry> entries_;
    std::string mini_stream_;
};

}  // namespace qb::sheet
