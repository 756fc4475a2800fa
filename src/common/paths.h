// The user's folders, from HOME and the XDG variables, so tests run in a temporary home.
#pragma once

#include <optional>
#include <string>

namespace qb {

// HOME when set and not empty, else the user database's entry.
std::optional<std::string> home_dir();

// An XDG user folder ("DESKTOP", "DOCUMENTS") from user-dirs.dirs, else HOME joined with
// `fallback_name`; nothing without a home folder.
std::optional<std::string> user_dir(const std::string& xdg_name, const std::string& fallback_name);

}  // namespace qb
