// What start-up does itself once the windows exist: hide the main window when started for the
// tray, and start the start-up maintenance on a thread of its own. Everything else starts from
// the page.
#pragma once

#include "lib/app.h"

namespace qb {

// The argument that starts the program hidden (the login entry adds it).
inline constexpr std::string_view kTrayArg = "--tray";

// Called once by the shell after the windows of the description exist. The first "--tray" among
// the start arguments (program path included) hides window "main" and takes it off the task bar;
// then a detached thread runs the start-up maintenance. Always succeeds.
void setup_app(App& app);

// The body of the start-up maintenance thread; its outcome is discarded.
void run_startup_maintenance(App& app);

}  // namespace qb
