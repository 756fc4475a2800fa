// The optional office engine ("office" extension). On this system it can be looked for but
// neither installed, removed nor run.
#pragma once

#include <optional>
#include <string>

#include "common/json.h"

namespace qb {

struct OfficeExtensionStatus {
    bool available = false;
    std::string source;
    std::optional<std::string> version;
    std::optional<std::string> install_dir;
    std::optional<std::string> soffice_path;
    bool can_install = false;
};
void to_json(Json& j, const OfficeExtensionStatus& s);

// The answer of every install and uninstall command.
inline constexpr const char* kOfficeExtensionWindowsOnly = "这项功能目前仅 Windows 可用";

// The same for every caller, whatever the extension folder holds.
OfficeExtensionStatus office_extension_status();

// extensions/office in the application data folder.
std::string office_extension_dir();

// The engine program in one of its fixed places under the extension folder (a regular file,
// symbolic links followed). Never runs anything.
std::optional<std::string> find_office_engine();

}  // namespace qb
