// Start-up shared by both back ends: the facilities in their fixed order, the description, the
// windows, the setup step, the event loop, and the end of the process.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "lib/app.h"
#include "lib/dispatcher.h"
#include "shell/bridge.h"
#include "shell/facility.h"

namespace qb::shell {

// Everything the shell keeps for the life of the process. Never destroyed: the process ends
// with _exit, so detached threads never meet destroyed statics.
struct Core {
    App app;
    Runtime runtime;
    Dispatcher dispatcher;
    Facilities facilities;
    std::unique_ptr<Bridge> bridge;

    Core();
};

// The window system a shell runs on: GTK, or loopback HTTP for the browser tests.
class Backend {
  public:
    virtual ~Backend() = default;
    // Starts the window system; the error is its description of the failure (no display).
    virtual Result<void> start() = 0;
    // Test hooks of the bridge; off unless the shell was started with them.
    virtual Bridge::Hooks hooks() { return {}; }
    // Creates the description's windows (hidden), installs App::windows and the event sink.
    virtual Result<void> build(Core& core) = 0;
    // Shows the windows that the setup step left alone.
    virtual void show_initial() = 0;
    // Runs the event loop until an exit is requested; answers the exit status.
    virtual int run() = 0;
};

// The process's start arguments as raw bytes, program path first (/proc/self/cmdline).
std::vector<std::string> process_args();

// Back-end options, taken out of the start arguments (the program path stays): a flag, and an
// option with the value that follows it.
bool take_flag(std::vector<std::string>& args, std::string_view name);
std::optional<std::string> take_option(std::vector<std::string>& args, std::string_view name);

// `bytes` random bytes from the kernel, in hex; ends the process when there is no random source.
std::string random_hex(size_t bytes);

// Registers the facilities in their fixed order.
void register_facilities(Facilities& facilities);

// Runs the whole start-up and then the event loop; ends the process with the exit status.
[[noreturn]] void run_app(Backend& backend, std::vector<std::string> start_args);

// Ends the process at once with the start-up failure text.
[[noreturn]] void fatal(const std::string& text);

}  // namespace qb::shell

namespace quillbox_lib {
// The program's start-up on the desktop shell.
[[noreturn]] void run();
}  // namespace quillbox_lib
