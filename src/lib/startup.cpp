#include "lib/startup.h"

#include <thread>

#include "runtime_maintenance/runtime_maintenance.h"

namespace qb {

void setup_app(App& app) {
    for (const auto& arg : app.start_args) {
        if (arg != kTrayArg)
            continue;
        if (app.windows && app.windows->has_window("main"))
            app.windows->hide_from_task_bar("main");
        break;
    }
    // The App lives until the process ends (the shell never destroys it), so the thread may
    // keep a reference.
    std::thread([&app] { run_startup_maintenance(app); }).detach();
}

void run_startup_maintenance(App& app) {
    (void)app;
    // Its report is for the page's own request; a failure shows there too.
    (void)run_runtime_maintenance();
}

}  // namespace qb
