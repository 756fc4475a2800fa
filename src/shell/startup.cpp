/*
 * Takes the process from its raw arguments to its exit status. The helpers read and strip
 * arguments, make random secrets and end the process on a start-up failure; run_app then drives
 * the facilities and the back end through a strict sequence. Facilities may stop the launch first,
 * the windows are built hidden, the setup step runs, and only then are windows shown and the event
 * loop entered.
 */
#include "shell/startup.h"

#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/paths.h"
#include "common/text.h"
#include "lib/command_table.h"
#include "lib/startup.h"
#include "shell/app_facility.h"
#include "shell/autostart.h"
#include "shell/desktop_facilities.h"
#include "shell/fs_facility.h"
#include "shell/single_instance.h"
#include "shell/sql_facility.h"
#include "shell/window_facility.h"

namespace qb::shell {

// The dispatcher is given the runtime and the app, so both must stay declared before it in Core to
// be constructed first.
Core::Core() : dispatcher(command_table(), runtime, app) {}

std::vector<std::string> process_args() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    // Each argument ends in a NUL, so "a\0\0b\0" gives "a", an empty argument and "b". An
    // unreadable file gives an empty list.
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

void fatal(const std::string& text) {
    std::string line = text + "\n";
    // _exit does not flush stdio buffers, so pending output is pushed out first.
    std::fflush(stdout);
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(1);
}

bool take_flag(std::vector<std::string>& args, std::string_view name) {
    bool found = false;
    // Starts at 1 to pass over the program path. Every occurrence is removed, and the index stays
    // put after an erase because the next argument has moved into its place.
    for (size_t i = 1; i < args.size();) {
        if (args[i] == name) {
            args.erase(args.begin() + long(i));
            found = true;
        } else {
            ++i;
        }
    }
    return found;
}

std::optional<std::string> take_option(std::vector<std::string>& args, std::string_view name) {
    // Takes the first match only. A name in last place has no value after it and stays in the
    // arguments.
    for (size_t i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == name) {
            std::string value = std::move(args[i + 1]);
            args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
            return value;
        }
    }
    return std::nullopt;
}

std::string random_hex(size_t bytes) {
    std::vector<unsigned char> b(bytes);
    size_t got = 0;
    // The kernel may hand over fewer bytes than asked or be interrupted by a signal; the loop adds
    // up the pieces and retries.
    while (got < bytes) {
        ssize_t n = ::getrandom(b.data() + got, bytes - got, 0);
        if (n <= 0 && errno != EINTR)
            fatal("启动砚帆失败: no random source");
        if (n > 0)
            got += size_t(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto c : b) {
        // High half first: the byte 0xa7 becomes "a7", so the text is twice as long as the byte
        // count.
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

void register_facilities(Facilities& facilities) {
    // Fixed order: 1 single instance, 2 launch at login ("--tray"), 3 global shortcuts, 4 shell
    // open, 5 file dialogs, 6 file system, 7 SQL database. The single instance must stay first,
    // since its check ends a later launch before the window system starts.
    facilities.add(single_instance());
    facilities.add(autostart_facility());
    facilities.add(shortcut_facility());
    facilities.add(dialog_facility());
    facilities.add(fs_facility({app_data_dir(), app_cache_dir()}));
    facilities.add(sql_facility(app_data_dir()));
    facilities.add(window_facility());
    facilities.add(app_facility());
    facilities.add(tray_facility());
    facilities.add(event_relay());
}

namespace {

// The description is built on a thread with an 8 MiB stack, and start-up waits for it.
const AssetPack& build_description() {
    struct Job {
        const AssetPack* pack = nullptr;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u << 20);
    pthread_t thread;
    auto body = [](void* p) -> void* {
        static_cast<Job*>(p)->pack = &AssetPack::embedded();
        return nullptr;
    };
    if (pthread_create(&thread, &attr, body, &job) != 0)
        fatal("unable to create thread with 8MiB stack");
    pthread_attr_destroy(&attr);
    // The job lives on this stack frame, so the thread must have ended before the result is read
    // or the function returns.
    pthread_join(thread, nullptr);
    if (!job.pack->find("/index.html"))
        fatal("启动砚帆失败: the embedded page has no index.html");
    return *job.pack;
}

}  // namespace

void run_app(Backend& backend, std::vector<std::string> start_args) {
    auto& core = *new Core();  // lives until _exit
    core.app.start_args = std::move(start_args);
    register_facilities(core.facilities);
    for (const auto& f : core.facilities.all()) {
        // A facility that answers false ends this launch with status 0, before any window system
        // is started.
        if (!f->before_windows(core.app)) {
            std::fflush(nullptr);
            ::_exit(0);
        }
    }

    const AssetPack& page = build_description();
    if (auto r = backend.start(); !r.ok())
        fatal(fill("启动砚帆失败: {}", r.error_text()));
    // Must exist before build, after which the back end may pass requests to it.
    core.bridge = std::make_unique<Bridge>(core.dispatcher, core.facilities, core.runtime, core.app,
                                           page, backend.hooks());
    if (auto r = backend.build(core); !r.ok())
        fatal(fill("启动砚帆失败: {}", r.error_text()));
    // Runs while the windows exist but are still hidden, so show_initial can respect what it did
    // to them.
    setup_app(core.app);
    backend.show_initial();
    for (const auto& f : core.facilities.all()) f->after_windows(core.app);

    int status = backend.run();
    for (const auto& f : core.facilities.all()) f->stop();
    std::fflush(nullptr);
    ::_exit(status);
}

}  // namespace qb::shell
