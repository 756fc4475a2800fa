// Files dragged onto a window reach its page as kDragDropEvent with one of these payloads:
//   {type: "enter", paths, position}  {type: "over", position}
//   {type: "drop", paths, position}   {type: "leave"}
// Positions are physical pixels from the top left of the web view.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "shell/window_system.h"

namespace qb::shell {

// The absolute paths named by a text/uri-list: `file://` addresses on this machine only (no host
// or "localhost"), percent-decoded; comments, other schemes and malformed lines are skipped.
std::vector<std::string> paths_from_uri_list(std::string_view list);

Json drag_payload(std::string_view type, const std::vector<std::string>& paths, Point position);

}  // namespace qb::shell
