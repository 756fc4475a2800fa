// Unpacking an extension package into a folder. Private to the converter module.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qb {

struct PackageLimits {
    std::uint64_t max_entries = 20'000;
    // Expanded bytes of all entries together, counted while copying (the directory may lie).
    std::uint64_t max_total_bytes = std::uint64_t(2) << 30;
};

// The entry's path below the folder with "\" read as "/" and "." and ".." steps resolved; none
// for a name that is empty, absolute or climbs above the folder. "" is the folder itself.
std::optional<std::string> package_entry_path(std::string_view name);

// Writes every entry of the archive in `package` below `dir` (which must exist), in archive order.
// Entries become folders or regular files, never links; their permission bits are ignored, and
// files whose names end in "markitdown" get mode 755. The error is English, the cause alone.
Result<void> unpack_package(std::span<const std::uint8_t> package, const std::string& dir,
                            const PackageLimits& limits = {});

}  // namespace qb
