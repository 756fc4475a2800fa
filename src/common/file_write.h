// The one way to write an output file: a temporary file in the target folder, synced, then
// renamed over the target, so a failed write never leaves a truncated file where a good one was.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/result.h"

namespace qb {

// Writes `data` to `path`, replacing an existing file (keeping its permission bits and writing
// through a symbolic link to its target). The parent folder must exist. The error text is the
// system's description of the cause alone; no temporary file is left behind on failure.
Result<void> write_file_atomic(const std::string& path, std::span<const std::uint8_t> data);

// The process's file-creation mask, read without changing it.
unsigned current_umask();

}  // namespace qb
