#include "lib/opener.h"

#include <glib.h>

#include <filesystem>

namespace qb {

Result<void> start_detached(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    g_autoptr(GError) err = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an intermediate child
    // that it reaps at once; the program itself is then nobody's child here.
    if (!g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                       nullptr, &err))
        return error(err->message);
    return {};
}

Result<std::string> file_uri(const std::string& path) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    if (ec)
        return error(ec.message());
    g_autoptr(GError) err = nullptr;
    g_autofree char* uri = g_filename_to_uri(abs.lexically_normal().c_str(), nullptr, &err);
    if (!uri)
        return error(err->message);
    return std::string(uri);
}

}  // namespace qb
