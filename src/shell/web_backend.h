// The browser back end: the page and the bridge over HTTP on 127.0.0.1, for end-to-end tests in
// headless Chromium. Never installed. Windows are recorded, not drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/startup.h"

namespace qb::shell {

struct WebOptions {
    std::string url_file;  // where the start address goes (mode 0600); empty: standard output
    bool test_hooks = false;
    std::uint64_t max_body = 1ull << 30;
};

// Takes the back end's own options out of `args` (they are not start arguments of the program).
WebOptions take_web_options(std::vector<std::string>& args);

std::unique_ptr<Backend> make_web_backend(WebOptions options);

}  // namespace qb::shell
