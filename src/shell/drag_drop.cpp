/*
 * Reads the file paths out of a dropped URI list and builds the JSON payload that tells the page
 * about a drag.
 */
#include "shell/drag_drop.h"

#include "shell/local_files.h"

namespace qb::shell {

std::vector<std::string> paths_from_uri_list(std::string_view list) {
    std::vector<std::string> paths;
    while (!list.empty()) {
        const auto end = list.find('\n');
        std::string_view line = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#' || !line.starts_with("file://"))
            continue;
        line.remove_prefix(7);
        if (line.starts_with("localhost/"))
            line.remove_prefix(9);
        std::string path;
        if (!line.starts_with("/") || !percent_decode(line, path) ||
            path.find('\0') != std::string::npos)
            continue;
        paths.push_back(std::move(path));
    }
    return paths;
}

Json drag_payload(std::string_view type, const std::vector<std::string>& paths, Point position) {
    Json payload{{"type", type}};
    if (type == "enter" || type == "drop")
        payload["paths"] = paths;
    // "leave" has no position, and paths given with "over" are ignored.
    if (type != "leave")
        payload["position"] = {{"x", position.x}, {"y", position.y}};
    return payload;
}

}  // namespace qb::shell
