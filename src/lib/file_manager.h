// Showing an item selected in the desktop's file manager through its freedesktop D-Bus
// interface (org.freedesktop.FileManager1).
#pragma once

#include <string>

namespace qb {

// Asks the file manager on the session bus to show the item at `uri` selected. False when the
// session has no bus or no file manager offers the interface; the request is not waited for.
bool show_in_file_manager(const std::string& uri);

}  // namespace qb
