/*
 * Runs the small desktop commands, partly as direct C++ calls and partly by name through an
 * in-process caller, and compares exact answers and error texts. Opening is observed through a
 * script placed first on PATH that leaves one file per finished run, so a test waits for those
 * files before it compares. Window commands are observed through a recording host handed to the
 * app object. PATH and the session variables belong to the whole process, so tests that change
 * them must not run side by side in threads.
 */
#include "lib/small_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "lib/in_process.h"
#include "support/temp_dir.h"

namespace qb {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_text;

// The fallback is relative to the working directory, so without QB_BUILD_DIR the test has to start
// in the folder that holds `build`.
std::string build_dir() {
    const char* d = std::getenv("QB_BUILD_DIR");
    return d ? d : "build";
}

// A stand-in xdg-open first on PATH: each run writes its arguments, one a line, to a file of its
// own, renamed into place once whole (openers run detached, so runs may overlap and end in any
// order).
class StandInOpener : public ::testing::Test {
  protected:
    // The script carries mktemp's random suffix over with `${f##*.}`, so `.part.Ab12Cd` becomes
    // `run.Ab12Cd` and overlapping runs keep separate names.
    StandInOpener() {
        fs::create_directory(dir / "bin");
        fs::create_directory(dir / "runs");
        write_text(dir / "bin/xdg-open",
                   "#!/bin/sh\nf=$(mktemp '" + dir / "runs/.part.XXXXXX" +
                       "') || exit 1\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$f\"\n"
                       "mv \"$f\" \"$(dirname \"$f\")/run.${f##*.}\"\n");
        ::chmod((dir / "bin/xdg-open").c_str(), 0755);
        // An unset PATH gives null, which must not reach a std::string, so it is kept as empty
        // text. The old value stays behind the new folder because the script needs mktemp, mv and
        // dirname from it.
        const char* path = std::getenv("PATH");
        old_path_ = path ? path : "";
        ::setenv("PATH", (dir / "bin:" + old_path_).c_str(), 1);
    }
    // This body runs before the members are destroyed, so `old_path_` is still valid and PATH
    // stops naming `dir / "bin"` before `dir` goes.
    ~StandInOpener() override { ::setenv("PATH", old_path_.c_str(), 1); }

    // The argument lists of the opener's runs, sorted, once `runs` of them have ended; a busy
    // machine may take a while to start them.
    std::vector<std::vector<std::string>> runs(size_t runs) {
        // Waits at most 3000 times 10 ms, about 30 seconds, and then carries on with what is
        // there, so a run that never came shows up as a mismatch in the caller's comparison.
        for (int i = 0; i < 3000 && count_runs() < runs; ++i) std::this_thread::sleep_for(10ms);
        std::vector<std::vector<std::string>> out;
        for (const auto& e : fs::directory_iterator(dir / "runs")) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test. It leaves out the `.part.` files of runs still being written.
            if (e.path().filename().string().rfind("run.", 0) != 0)
                continue;
            std::istringstream in(read_text(e.path()));
            out.emplace_back();
            // One line is one argument, so an argument holding a newline would appear here as two.
            for (std::string line; std::getline(in, line);) out.back().push_back(line);
        }
        // Neither the order in which runs end nor the order of a directory listing is fixed, so
        // both sides of a comparison are sorted.
        std::sort(out.begin(), out.end());
        return out;
    }
    size_t count_runs() {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir / "runs"))
            n += e.path().filename().string().rfind("run.", 0) == 0;
        return n;
    }

    TempDir dir;
    std::string old_path_;
};

std::vector<std::vector<std::string>> sorted(std::vector<std::vector<std::string>> runs) {
    std::sort(runs.begin(), runs.end());
    return runs;
}

// Children of this process that have ended and were never waited for.
int zombie_children() {
    int zombies = 0;
    const std::string me = std::to_string(::getpid());
    for (const auto& p : fs::directory_iterator("/proc")) {
        // Entries that are no process, and processes gone since the listing, give no readable
        // line; the text stays empty, no parenthesis is found and the entry is skipped.
        std::ifstream stat(p.path() / "stat");
        std::string text;
        std::getline(stat, text);
        // The program name stands in parentheses and may itself hold spaces or parentheses, so the
        // last one is taken. From `12 (a) b) Z 7` the text two places further on is `Z 7`, the
        // state and the parent.
        auto close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        zombies += ppid == me && state == "Z";
    }
    return zombies;
}

TEST(SmallCommands, app_info_and_file_stat) {
    InProcess calls;
    EXPECT_EQ(calls.call_json("app_info").value(),
              Json::parse(R"({"name":"砚帆","version":"1.19.0","author":"Merrowfield"})"));
    TempDir dir;
    write_text(dir / "a.pdf", "12345");
    fs::create_symlink(dir / "a.pdf", dir / "link.pdf");
    const auto set_mtime = [&](std::int64_t ms) {
        // UTIME_OMIT leaves the access time alone. 1765000000123 ms splits into 1765000000 s and
        // 123000000 ns, so the milliseconds must survive the way back.
        const timespec times[2] = {{0, UTIME_OMIT}, {ms / 1000, (ms % 1000) * 1'000'000}};
        // A failed ASSERT leaves only the lambda, so the test itself goes on after it.
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.pdf").c_str(), times, 0), 0);
    };
    set_mtime(1'765'000'000'123);
    const auto a = Json::parse(R"({"size":5,"modifiedMs":1765000000123})");
    EXPECT_EQ(calls.call_json("file_stat", Json{{"path", dir / "a.pdf"}}.dump()).value(), a);
    // A link answers for the file it points at.
    EXPECT_EQ(calls.call_json("file_stat", Json{{"path", dir / "link.pdf"}}.dump()).value(), a);
    // A rewrite under the same path and size is still told apart by its time.
    write_text(dir / "a.pdf", "54321");
    EXPECT_NE(file_stat(dir / "a.pdf").value().modified_ms, 1'765'000'000'123);
    struct stat st;
    ::stat(dir.path().c_str(), &st);
    // A folder is answered too, and its size depends on the file system, so it is compared with
    // what stat reports rather than with a fixed number.
    EXPECT_EQ(file_stat(dir.path()).value().size, std::uint64_t(st.st_size));
    EXPECT_EQ(file_stat(dir / "nope").error_text(),
              "读取信息失败 " + dir / "nope" + ": No such file or directory");
}

TEST_F(StandInOpener, opens_paths_as_file_addresses_and_only_existing_ones) {
    write_text(dir / "a b.pdf", "x");
    write_text(dir / "-n.pdf", "x");
    ASSERT_TRUE(open_path(dir / "a b.pdf").ok());
    ASSERT_TRUE(open_path(dir / "-n.pdf").ok());
    ASSERT_TRUE(open_path(dir.path()).ok());
    // A missing path is answered with an error and must not add a fourth run to the list below.
    EXPECT_EQ(open_path(dir / "missing.pdf").error_text(), "文件不存在: " + dir / "missing.pdf");
    auto got = runs(3);
    EXPECT_EQ(got, sorted({
                       {"file://" + dir / "a%20b.pdf"},
                       {"file://" + dir / "-n.pdf"},
                       {"file://" + dir.path()},
                   }));
}

TEST_F(StandInOpener, opens_only_http_and_https_links_trimmed) {
    InProcess calls;
    auto open = [&](const std::string& url) {
        return calls.call_json("open_url", Json{{"url", url}}.dump());
    };
    ASSERT_TRUE(open("  https://x.test/a?b=1&c=2  ").ok());
    ASSERT_TRUE(open("\thttp://x.test\n").ok());
    // The scheme is matched in lower case only, a host must follow it, and blanks or newlines
    // inside the link are refused although those around it are trimmed.
    for (const char* bad : {"HTTPS://x.test", "ftp://x.test", "mailto:a@b.test", "x.test",
                            "https://", "https:///path", "https://a b.test", "https://a\nb",
                            "javascript:alert(1)", "file:///etc/passwd", ""})
        EXPECT_EQ(open(bad).error_text(), "仅支持 http/https 链接") << bad;
    // A missing key fails while the arguments are decoded and so gets another text than an empty
    // link, which reaches the link check.
    EXPECT_EQ(calls.call_json("open_url", "{}").error_text(),
              "invalid args `url` for command `open_url`: command open_url missing required key "
              "url");
    auto got = runs(2);
    EXPECT_EQ(got, sorted({
                       {"https://x.test/a?b=1&c=2"},
                       {"http://x.test"},
                   }));
}

TEST_F(StandInOpener, leaves_no_zombies_behind) {
    write_text(dir / "a.pdf", "x");
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(open_path(dir / "a.pdf").ok());
    ASSERT_EQ(runs(20).size(), 20u);
    // A run's file appears before its shell has quite ended, so the processes get a moment to
    // finish and be waited for.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(zombie_children(), 0);
}

// With the bus address unset and XDG_RUNTIME_DIR naming a folder without a bus socket, there is no
// session bus to ask, and reveal falls back to the opener.
TEST_F(StandInOpener, reveal_without_a_file_manager_opens_the_holding_folder) {
    fs::create_directory(dir / "sub");
    write_text(dir / "sub/a.pdf", "x");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    ASSERT_TRUE(reveal_path(dir / "sub/a.pdf").ok());
    // The trailing slash must not count as an empty last name: the item is `sub`, so its parent
    // `dir` is opened, not `sub` itself.
    ASSERT_TRUE(reveal_path(dir / "sub/").ok());
    EXPECT_EQ(reveal_path(dir / "gone.pdf").error_text(), "文件不存在: " + dir / "gone.pdf");
    auto got = runs(2);
    EXPECT_EQ(got, sorted({
                       {"file://" + dir / "sub"},
                       {"file://" + dir.path()},
                   }));
}

TEST_F(StandInOpener, reveal_asks_the_file_manager_on_the_session_bus) {
    write_text(dir / "a b.pdf", "x");
    const std::string record = dir / "shown.log";
    // dbus-run-session gives the command a private bus. The fake file manager takes the record
    // file first and then the command line of the caller. The single quotes protect the JSON's
    // double quotes and the space in the path from the shell.
    const std::string cmd = "dbus-run-session -- '" + build_dir() + "/fake_file_manager' '" +
                            record + "' '" + build_dir() + "/quillbox-call' reveal_path '" +
                            Json{{"path", dir / "a b.pdf"}}.dump() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_EQ(read_text(record), "file://" + dir / "a%20b.pdf\n");
    EXPECT_EQ(count_runs(), 0u);  // the opener stays out of it
}

TEST(SmallCommands, opener_missing_from_path_is_an_error) {
    TempDir dir;
    write_text(dir / "a.pdf", "x");
    const std::string old = std::getenv("PATH");
    ::setenv("PATH", dir.path().c_str(), 1);
    // Both results are kept and PATH is put back before anything is checked, so the checks run
    // with the usual environment.
    auto r = open_path(dir / "a.pdf");
    auto u = open_url("https://x.test");
    ::setenv("PATH", old.c_str(), 1);
    EXPECT_TRUE(r.error_text().starts_with("打开失败: ")) << r.error_text();
    EXPECT_TRUE(u.error_text().starts_with("打开失败: ")) << u.error_text();
}

// Windows as the commands see them, recorded.
class FakeWindows : public WindowHost {
  public:
    bool has_window(std::string_view label) override { return label == "main" && main; }
    void present(std::string_view, std::string_view) override {}
    void hide_from_task_bar(std::string_view) override {}
    Result<void> set_theme(std::optional<bool> dark) override {
        // Recorded before the failure switch is looked at, so a refused theme leaves an entry as
        // well.
        themes.push_back(dark ? (*dark ? "dark" : "light") : "system");
        if (theme_fails)
            return error("no theme for you");
        return {};
    }
    Result<void> print_main() override {
        ++prints;
        if (print_fails)
            return error("no printer");
        return {};
    }
    void exit(int status) override { exits.push_back(status); }

    bool main = true;
    bool theme_fails = false;
    bool print_fails = false;
    std::vector<std::string> themes;
    int prints = 0;
    std::vector<int> exits;
};

TEST(SmallCommands, theme_print_and_quit_go_to_the_windows) {
    InProcess calls;
    // The test keeps its own share of the host, so it can flip the failure switches while the app
    // uses the same object.
    auto windows = std::make_shared<FakeWindows>();
    calls.app().windows = windows;
    for (const char* args :
         {R"({})", R"({"theme":null})", R"({"theme":"dark"})", R"({"theme":"Dark"})",
          R"({"theme":"light"})", R"({"theme":"system"})"})
        EXPECT_TRUE(calls.call_json("sync_window_theme", args).value().is_null()) << args;
    // A missing or null theme means the system's. Of the names only the exact `dark` gives dark;
    // `Dark` and even `system` end up as light.
    EXPECT_EQ(windows->themes,
              (std::vector<std::string>{"system", "system", "dark", "light", "light", "light"}));
    windows->theme_fails = true;
    EXPECT_EQ(calls.call_json("sync_window_theme", R"({"theme":"dark"})").error_text(),
              "no theme for you");

    EXPECT_TRUE(calls.call_json("print_current_webview").value().is_null());
    windows->print_fails = true;
    EXPECT_EQ(calls.call_json("print_current_webview").error_text(), "触发打印失败: no printer");
    windows->main = false;
    EXPECT_EQ(calls.call_json("print_current_webview").error_text(), "找不到主窗口");
    // One print succeeded and one failed; the third call stopped at the missing main window and
    // never reached the host.
    EXPECT_EQ(windows->prints, 2);

    EXPECT_TRUE(calls.call_json("quit_for_update").value().is_null());
    EXPECT_EQ(windows->exits, std::vector<int>{0});
}

// No host is set here: the theme command still succeeds with null, while printing gives the same
// text as for a closed main window.
TEST(SmallCommands, without_windows_theme_is_quiet_and_print_finds_no_main_window) {
    InProcess calls;
    EXPECT_TRUE(calls.call_json("sync_window_theme", R"({"theme":"dark"})").value().is_null());
    EXPECT_EQ(calls.call_json("print_current_webview").error_text(), "找不到主窗口");
}

}  // namespace
}  // namespace qb
