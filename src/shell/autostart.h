// Launch at login: an XDG autostart entry that starts the program hidden ("--tray").
//   isEnabled {} -> bool   enable {}   disable {}   refresh {} -> bool
// `refresh` rewrites an enabled entry whose command names another executable (the program moved)
// and answers whether the entry is enabled.
#pragma once

#include <memory>
#include <string>

#include "common/result.h"
#include "shell/facility.h"

namespace qb::shell {

// $XDG_CONFIG_HOME/autostart/com.merrowfield.quillbox.desktop (else ~/.config/autostart/…).
Result<std::string> autostart_entry_path();

// `path` as one argument of a desktop entry's Exec value: quoted, escaped, "%" doubled.
std::string desktop_exec_argument(const std::string& path);

// The entry for `executable`, as written.
std::string autostart_entry(const std::string& executable);

// The file exists, `Hidden` is not true and `X-GNOME-Autostart-enabled` is not false.
bool autostart_enabled(const std::string& entry_path);

Result<void> enable_autostart(const std::string& entry_path, const std::string& executable);
Result<void> disable_autostart(const std::string& entry_path);
// Rewrites an enabled entry whose Exec differs from the one for `executable`; answers enabled.
Result<bool> refresh_autostart(const std::string& entry_path, const std::string& executable);

std::unique_ptr<Facility> autostart_facility();

}  // namespace qb::shell
