// The desktop back end (`quillbox`): GTK 3 windows with WebKitGTK web views showing the page from
// the program's own `qb:` scheme.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/startup.h"

namespace qb::shell {

struct GtkOptions {
    bool test_hooks = false;
    std::string test_script;  // a script file run in every app window once its page loaded
};

// Takes the back end's own options out of `args` (they are not start arguments of the program).
GtkOptions take_gtk_options(std::vector<std::string>& args);

std::unique_ptr<Backend> make_gtk_backend(GtkOptions options);

}  // namespace qb::shell
