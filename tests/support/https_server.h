// A loopback HTTPS server (tests/support/https_server.py under Debian's Python) with a
// certificate authority made when it starts; see the script for the paths it answers.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace qb::test {

class HttpsServer {
  public:
    // Serves the files of `docroot`; `names` (comma-separated) are extra DNS names of its
    // certificate, for clients that map them to 127.0.0.1.
    explicit HttpsServer(const std::string& docroot, const std::string& names = "") {
        const std::string script =
            std::string(QB_TEST_SOURCE_DIR) + "/tests/support/https_server.py";
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        // Spawned, not forked: the test process may already run threads.
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const char* argv[] = {"python3",       script.c_str(), dir_.path().c_str(),
                              docroot.c_str(), names.c_str(),  nullptr};
        if (::posix_spawn(&pid_, "/usr/bin/python3", &actions, nullptr, const_cast<char**>(argv),
                          environ) != 0)
            pid_ = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char line[32] = "";
        FILE* f = ::fdopen(out[0], "r");
        if (f && std::fgets(line, sizeof line, f))
            port_ = std::stoi(line);
        if (f)
            std::fclose(f);
    }
    ~HttpsServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    // "https://127.0.0.1:PORT" followed by `path`.
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string ca_file() const { return dir_ / "ca.pem"; }
    // The client option that sends `host` on this server's port to 127.0.0.1.
    std::string resolve(const std::string& host) const {
        return host + ":" + std::to_string(port_) + ":127.0.0.1";
    }
    // One line per accepted connection ("connect") and per request ("GET /files/a", "HEAD …").
    std::string log() const { return read_text(dir_ / "requests.log"); }

  private:
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace qb::test
