// The file-system facility: what the page may do with files beyond the commands. Reading text,
// creating folders and testing existence stay inside the application's folders; removal takes
// files (never folders) anywhere the page names them, all given paths in one call.
//   readTextFile {path}           -> the text (invalid UTF-8 becomes U+FFFD)
//   mkdir {path, recursive?}      -> null
//   exists {path}                 -> whether something is there
//   remove {paths}                -> null once every file is gone; else the failures, one a line
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "shell/facility.h"

namespace qb::shell {

// `path` as it lies inside one of `folders` once links and ".." are resolved (the part that does
// not exist yet is taken as written); the refusal names the path.
Result<std::string> inside_folders(const std::string& path,
                                   const std::vector<std::string>& folders);

// `folders`: the application's folders (data and cache).
std::unique_ptr<Facility> fs_facility(std::vector<std::string> folders);

}  // namespace qb::shell
