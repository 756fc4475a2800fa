// Compound files (the container of older Office documents): streams read in pieces straight
// from the file, never held whole, with every sector chain checked for loops and for sectors
// outside the file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace qb::sheet {

inline constexpr unsigned char kCfbMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// The open file, shared by the compound file and its streams.
class CfbFile;

// One stream: its sectors, in order.
class CfbStream {
  public:
    std::uint64_t size() const { return size_; }
    // Bytes [at, at + n) of the stream into `dst`; the caller keeps within size().
    Result<void> read_at(std::uint64_t at, char* dst, std::size_t n) const;

  private:
    friend class CompoundFile;
    std::shared_ptr<const CfbFile> file_;
    const std::string* mini_ = nullptr;  // the mini stream, for small streams
    std::vector<std::uint32_t> sectors_;
    std::size_t unit_ = 512;
    std::uint64_t size_ = 0;
};

class CompoundFile {
  public:
    // Files beyond `max_bytes` are refused before they are read.
    static Result<CompoundFile> open(const std::string& path,
                                     std::uint64_t max_bytes = std::uint64_t(1) << 30);

    // The stream called `name` (compared ignoring ASCII case), anywhere in the directory.
    std::optional<std::size_t> find(std::string_view name) const;
    // The stream; it reads through this compound file, which must outlive it.
    Result<CfbStream> stream(std::size_t entry) const;

  private:
    struct Entry {
        std::string name;  // ASCII-folded UTF-16 name, non-ASCII units as '?'
        std::uint8_t type = 0;
        std::uint32_t start = 0;
        std::uint64_t size = 0;
    };

    Result<CfbStream> chain(std::uint32_t start, std::uint64_t size, bool mini) const;
    Result<std::string> read_chain(std::uint32_t start, std::uint64_t size, bool mini) const;

    std::shared_ptr<const CfbFile> file_;
    std::size_t sector_ = 512;
    std::size_t mini_sector_ = 64;
    std::uint32_t mini_cutoff_ = 4096;
    std::vector<std::uint32_t> fat_, mini_fat_;
    std::vector<Entry> entries_;
    std::unique_ptr<std::string> mini_stream_;  // stays put when the compound file moves
};

}  // namespace qb::sheet
