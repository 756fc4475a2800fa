// Files handed to the program: its start arguments, the arguments of a later launch, and the
// system's open-documents request. Each candidate passes is_openable_path; the page receives
// the survivors through "app-open-files" and get_cli_open_paths. Nothing here opens a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/app.h"

namespace qb {

inline constexpr std::string_view kOpenFilesEvent = "app-open-files";

// An argument that names a file: not empty or an option after trimming, and either a path (it
// holds a separator) or a bare name with a suffix the program opens. Never touches the disk.
bool is_openable_path(std::string_view arg);

// A later launch: its arguments (program path first), its working folder and the startup
// notification id its launcher gave it (empty: none).
void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd,
                        std::string_view startup_id = {});

// The system's request to open documents, as a list of URLs.
void on_run_event(App& app, const std::vector<std::string>& urls);

// The start arguments that name files, then the queued paths not among them; empties the queue
// and marks the page ready.
std::vector<std::string> get_cli_open_paths(App& app);

}  // namespace qb
