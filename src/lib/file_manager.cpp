/*
 * Asks the desktop's file manager over the session bus to show an item. Cheap checks run first: a
 * bus must be known from the environment, and the interface must have a running owner or be
 * startable by the bus. Only then is the request sent, without waiting for its result.
 */
#include "lib/file_manager.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

namespace qb {

namespace {

constexpr const char* kName = "org.freedesktop.FileManager1";
// Bounds each of the two queries to the bus, which block the caller.
constexpr int kTimeoutMs = 1000;

// Without an address or the user's bus socket, GIO would try to start a bus of its own.
bool session_bus_known() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    struct stat st;
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// A failed call, a timeout or a reply of another type leaves `reply` null and so reads as false.
bool bus_call_bool(GDBusConnection* bus, const char* method, GVariant* args) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, nullptr);
    gboolean value = FALSE;
    if (reply)
        g_variant_get(reply, "(b)", &value);
    return value;
}

bool activatable(GDBusConnection* bus) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs,
        nullptr, nullptr);
    if (!reply)
        return false;
    g_autoptr(GVariantIter) names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const char* name = nullptr;
    // "&s" lends a pointer into `reply`, so the name must not be freed or used after the reply is
    // gone.
    while (g_variant_iter_next(names, "&s", &name)) {
        if (std::string_view(name) == kName)
            return true;
    }
    return false;
}

}  // namespace

bool show_in_file_manager(const std::string& uri) {
    if (!session_bus_known())
        return false;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    // The list of startable names is fetched only when nobody owns the name yet.
    if (!bus_call_bool(bus, "NameHasOwner", g_variant_new("(s)", kName)) && !activatable(bus))
        return false;
    const char* uris[] = {uri.c_str(), nullptr};
    // No reply is awaited: a file manager that the bus has to start first may take seconds.
    g_dbus_connection_call(bus, kName, "/org/freedesktop/FileManager1", kName, "ShowItems",
                           g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, nullptr, nullptr);
    // The call above only queues the message; flushing pushes it out even if the process ends soon
    // after. True therefore means that the request was issued, not that a window appeared.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return true;
}

}  // namespace qb
