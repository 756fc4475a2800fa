// Reading and writing a file's bytes for the page, the default output folder, and renaming.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/json.h"
#include "common/result.h"

namespace qb {

Result<Bytes> pdf_read(const std::string& path);
Result<std::string> pdf_save(const std::string& path, std::span<const std::uint8_t> bytes);
Result<std::string> pdf_default_dir();
Result<std::string> file_rename(const std::string& from, const std::string& to);

}  // namespace qb
