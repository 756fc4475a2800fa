// The readers behind open_workbook, one per workbook format.
#pragma once

#include <memory>
#include <string>

#include "common/result.h"
#include "sheet_reader/workbook.h"

namespace qb::sheet {

using Opened = Result<std::unique_ptr<Workbook>>;

Opened open_ooxml(const std::string& path);
Opened open_xls(const std::string& path);
Opened open_xlsb(const std::string& path);
Opened open_ods(const std::string& path);

// True when the file is a compound file holding an `EncryptedPackage` stream: an Office Open XML
// workbook saved with a password.
bool is_encrypted_package(const std::string& path);

// Caps shared by the readers; a breach is a reader error, never an abort.
inline constexpr std::uint32_t kMaxRows = 1'048'576;
inline constexpr std::uint32_t kMaxCols = 16'384;
inline constexpr std::size_t kMaxCells = 50'000'000;
inline constexpr std::size_t kMaxSharedStrings = 16'000'000;

}  // namespace qb::sheet
