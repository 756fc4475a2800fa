// The running application as commands see it: never an argument of the page, handed to the
// commands that need its events, its windows or its start arguments.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/events.h"
#include "common/result.h"
#include "lib/watch_state.h"

namespace qb {

// What the window shell offers the commands. Each back end (GTK, browser) implements it; with
// none installed (tests, quillbox-call) there are no windows.
class WindowHost {
  public:
    virtual ~WindowHost() = default;

    virtual bool has_window(std::string_view label) = 0;
    // Back into the task bar, shown, unminimised, focused, in that order; failures ignored.
    // `startup_id`: the launcher's startup notification id of the launch that asks (empty: none),
    // which lets the desktop raise the window.
    virtual void present(std::string_view label, std::string_view startup_id) = 0;
    // Hidden and removed from the task bar and application switcher; failures ignored.
    virtual void hide_from_task_bar(std::string_view label) = 0;
    // Application-wide appearance, then window "main": nullopt follows the system. The error is
    // the shell's description of a failure to theme the window.
    virtual Result<void> set_theme(std::optional<bool> dark) = 0;
    // Opens the print dialog for the page of window "main"; the error is the shell's description.
    virtual Result<void> print_main() = 0;
    // Ends the event loop; the process then ends with `status`.
    virtual void exit(int status) = 0;
};

// Files handed over before the page asked for them.
struct OpenPaths {
    std::mutex mu;
    std::vector<std::string> pending;         // PENDING_OPEN_PATHS
    std::atomic<bool> frontend_ready{false};  // FRONTEND_READY: set once, never cleared
};

struct App {
    Emitter events;
    // The process's start arguments, program path first, as raw bytes.
    std::vector<std::string> start_args;
    // Installed by the window shell before the first call.
    std::shared_ptr<WindowHost> windows;
    OpenPaths open_paths;
    // The running folder watcher. Last, so that its threads end before the rest goes.
    WatchState watch_state;
};

}  // namespace qb
