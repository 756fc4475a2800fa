// fake_file_manager RECORD COMMAND…: owns org.freedesktop.FileManager1 on the session bus,
// appends the item list of every ShowItems call to RECORD (one address a line), runs COMMAND,
// and ends with its status once it has ended and late calls had time to arrive.
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

const char* kXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' "
    "direction='in'/></method>"
    "</interface></node>";

// These four are shared by the callbacks, which the main loop runs one at a time, so they need no
// lock.
std::string record_path;
GMainLoop* loop = nullptr;
// Starts as failure, so a lost name or a command that cannot be started ends with 1 without
// setting anything.
int status = 1;
char** command = nullptr;

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
    if (std::string(method) == "ShowItems") {
        g_autoptr(GVariantIter) items = nullptr;
        const char* startup = nullptr;
        // `&s` borrows the string from `params`; the iterator is owned here and freed on leaving
        // the block.
        g_variant_get(params, "(as&s)", &items, &startup);
        // Opened for appending and closed on each call, so the lines are written out before the
        // caller gets its answer below.
        FILE* out = std::fopen(record_path.c_str(), "a");
        const char* uri = nullptr;
        while (g_variant_iter_next(items, "&s", &uri)) std::fprintf(out, "%s\n", uri);
        std::fclose(out);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void on_child_exit(GPid pid, gint wait_status, gpointer) {
    // Reduced to 0 or 1: an exit code of 3 and death by a signal both give 1.
    status = g_spawn_check_wait_status(wait_status, nullptr) ? 0 : 1;
    g_spawn_close_pid(pid);
    g_timeout_add(
        300,
        [](gpointer) -> gboolean {
            g_main_loop_quit(loop);
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

// The command starts only once the name is owned, so its first call already finds the service.
void on_name(GDBusConnection*, const char*, gpointer) {
    GPid pid;
    g_autoptr(GError) err = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD the child watch below could not collect the exit status.
    if (!g_spawn_async(nullptr, command, nullptr,
                       GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                       nullptr, &pid, &err)) {
        std::fprintf(stderr, "fake_file_manager: %s\n", err->message);
        g_main_loop_quit(loop);
        return;
    }
    g_child_watch_add(pid, on_child_exit, nullptr);
}

// Runs when the bus is connected and before the name is requested, so the object is in place
// before callers can find it.
void on_bus(GDBusConnection* bus, const char*, gpointer) {
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                      &vtable, nullptr, nullptr, nullptr);
}

void on_name_lost(GDBusConnection*, const char*, gpointer) {
    std::fprintf(stderr, "fake_file_manager: could not own the name\n");
    g_main_loop_quit(loop);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: fake_file_manager RECORD COMMAND…\n");
        // Differs from the 0 and 1 of a real run.
        return 2;
    }
    record_path = argv[1];
    command = argv + 2;
    loop = g_main_loop_new(nullptr, FALSE);
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                   on_bus, on_name, on_name_lost, nullptr, nullptr);
    g_main_loop_run(loop);
    return status;
}
