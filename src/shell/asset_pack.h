// The page's files, Brotli-compressed at build time and embedded in the executable, served from
// memory by exact path.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace qb::shell {

// Layout of a pack: the magic, a little-endian u32 entry count, per entry a u16 path length, the
// path ("/index.html"), u64 raw size, u64 offset into the data, u64 compressed size; then the
// data, one Brotli stream per entry.
inline constexpr std::string_view kPackMagic = "QBPAGE01";

class AssetPack {
  public:
    struct Entry {
        std::string path;
        std::uint64_t raw_size = 0;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };

    // Reads the index of a pack held in memory that outlives the pack object. A malformed index
    // is an error; the streams are only checked when decoded.
    static Result<AssetPack> open(std::span<const std::uint8_t> bytes);
    // The page embedded in this executable.
    static const AssetPack& embedded();

    const Entry* find(std::string_view path) const;
    // The file's bytes; a stream that does not decode to exactly its recorded size is an error.
    Result<Bytes> read(const Entry& entry) const;
    // The compressed bytes, to serve to a client that accepts Brotli as it is.
    std::span<const std::uint8_t> compressed(const Entry& entry) const;

    const std::vector<Entry>& entries() const { return entries_; }

  private:
    std::vector<Entry> entries_;  // sorted by path
    std::span<const std::uint8_t> data_;
};

// The content type served for a path, by its extension.
std::string_view mime_type(std::string_view path);

}  // namespace qb::shell
