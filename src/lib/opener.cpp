#include "lib/opener.h"

#include <glib.h>
#include <unistd.h>

#include <filesystem>

namespace qb {

Result<void> start_detached(const std::vector<std::string>& argv, Detach mode) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    g_autoptr(GError) err = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an intermediate child
    // that it reaps at once; the program itself is then nobody's child here. Descriptors above 2
    // are closed in the child either way.
    int flags = G_SPAWN_SEARCH_PATH;
    GSpawnChildSetupFunc setup = nullptr;
    if (mode == Detach::own_session) {
        flags |=
            G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL;
        setup = [](gpointer) { ::setsid(); };
    }
    if (!g_spawn_async(nullptr, args.data(), nullptr, GSpawnFlags(flags), setup, nullptr, nullptr,
                       &err))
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
