// The user's and the program's folders, from HOME and the XDG variables, so tests run in a
// temporary home.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qb {

// The last component of a path, ignoring trailing separators and "." components; none for a
// path that ends in ".." or has no component at all.
std::optional<std::string> path_file_name(std::string_view path);

// HOME when set and not empty, else the user database's entry.
std::optional<std::string> home_dir();

// An XDG user folder ("DESKTOP", "DOCUMENTS") from user-dirs.dirs, else HOME joined with
// `fallback_name`; nothing without a home folder.
std::optional<std::string> user_dir(const std::string& xdg_name, const std::string& fallback_name);

// The per-user application folder (configuration and data coincide):
// $XDG_DATA_HOME/com.merrowfield.quillbox, by default ~/.local/share/com.merrowfield.quillbox.
// Not created here.
std::string app_data_dir();

// $XDG_CACHE_HOME/com.merrowfield.quillbox, by default ~/.cache/com.merrowfield.quillbox.
std::string app_cache_dir();

// The two folders above, or nothing when neither the XDG variable nor a home folder says where
// they are (the plain forms would fall back to /tmp).
std::optional<std::string> located_app_data_dir();
std::optional<std::string> located_app_cache_dir();

// The resource folder shipped with the program: share/quillbox beside the executable (the build
// tree) or beside its bin/ folder (an installation). QB_RESOURCE_DIR overrides it for tests.
std::string resource_dir();

}  // namespace qb
