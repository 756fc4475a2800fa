// quillbox-web [--url-file FILE] [--test-hooks] [--max-body BYTES] [ARGS…]: the program with the
// browser back end, for the end-to-end tests. Prints (or writes to FILE) the one address that
// opens the page: QB_WEB_URL=http://127.0.0.1:PORT/?qbtoken=TOKEN
#include "shell/web_backend.h"

int main() {
    auto args = qb::shell::process_args();
    auto backend = qb::shell::make_web_backend(qb::shell::take_web_options(args));
    qb::shell::run_app(*backend, std::move(args));
}
