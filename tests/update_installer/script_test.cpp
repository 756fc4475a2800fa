#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "sandbox.h"

namespace qb {
namespace {

using test::lines_with;
using test::must_run;
using test::read_text;
using test::Sandbox;

// diff exits with 0 only when names and contents agree all the way down, so a leftover file on
// either side counts as a difference. If diff can't be started, must_run reports exit 127 and the
// answer is false.
bool same_tree(const std::string& a, const std::string& b) {
    return must_run({"diff", "-r", a, b}).succeeded();
}

// Fixed paths, so the generated text is the same on any machine. The values follow the member
// order of UpdateScriptValues, as in Sandbox::values. The quote in the target makes the golden
// text cover shell quoting too.
UpdateScriptValues golden_values() {
    return {"/tmp/quillbox-0/quillbox-update.log",
            "/tmp/quillbox-0/Quillbox-Update.dmg",
            "/Applications/Quill'box.app",
            "/Applications",
            "/tmp/quillbox-0/quillbox-update-mac.lock",
            "/tmp/quillbox-0/quillbox-update.sh",
            "/Volumes"};
}

TEST(UpdateScript, matches_the_golden_file_and_passes_the_linters) {
    const std::string golden_path =
        std::string(QB_TEST_SOURCE_DIR) + "/tests/update_installer/golden_update_script.sh";
    // The syntax check and the linter below read the golden file, not this string. Their verdict
    // holds for the generated script only because the two are expected to be equal.
    const std::string script = update_script(golden_values());
    EXPECT_EQ(script, read_text(golden_path));
    // Inside single quotes bash has no escape, so a quote in the path must close the string, add
    // \' and open it again: Quill'box becomes 'Quill'\''box'. The C++ literal doubles the
    // backslash.
    EXPECT_NE(script.find("TARGET='/Applications/Quill'\\''box.app'\n"), std::string::npos);

    auto syntax = must_run({"bash", "-n", golden_path});
    EXPECT_TRUE(syntax.succeeded()) << syntax.err;
    auto lint = must_run({"shellcheck", "-s", "bash", golden_path});
    EXPECT_TRUE(lint.succeeded()) << lint.out << lint.err;
}

TEST(UpdateScript, swaps_the_bundle_and_logs_each_step) {
    Sandbox box;
    const std::string target = box.apps() + "/Quillbox.app";
    box.install_old(target);
    box.make_image(box.image());
    // Nothing in the sandbox creates the lock, so it is written by hand. The listing of the
    // temporary folder further down then shows that the script removed it.
    test::write_text(box.lock(), "updating");

    auto run = box.run_script(target);
    ASSERT_TRUE(run.succeeded()) << run.err;
    const std::string mount = box.volumes() + "/Quillbox";
    const std::vector<std::string> expected = {
        "[update] dmg=" + box.image(),
        "[update] target=" + target,
        "[update] app exited after 1s",
        "[update] mounting DMG...",
        "[update] mounted at " + mount,
        "[update] source=" + mount + "/Quillbox.app",
        "[update] copying new app with ditto...",
        "[update] removing old app...",
        "[update] fixing quarantine / ad-hoc sign (best effort)...",
        "[update] detaching DMG...",
        "[update] launching...",
        "[update] done",
    };
    auto lines = box.update_lines();
    // The extra line is the opening one with its time and pid, which differ on each run and are
    // matched by pattern. This has to be an ASSERT, since lines[0] and begin() + 1 need at least
    // one line.
    ASSERT_EQ(lines.size(), expected.size() + 1);
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(R"(\[update\] \d{4}-\d\d-\d\d \d\d:\d\d:\d\d start pid=\d+)")))
        << lines[0];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
    // hdiutil's own lines are logged too.
    EXPECT_NE(read_text(box.log()).find("Apple_HFS"), std::string::npos);

    // The old bundle held an old-marker file that the image lacks, so equal trees mean the bundle
    // was replaced as a whole and not merged over the old one.
    EXPECT_TRUE(same_tree(target, box.source_bundle()));
    EXPECT_EQ(test::file_names(box.apps()), std::vector<std::string>{"Quillbox.app"});
    // The exact listing proves two removals at once: both the lock and the script itself are gone,
    // while the image and the log stay.
    EXPECT_EQ(test::file_names(box.tmp()),
              (std::vector<std::string>{"Quillbox-Update.dmg", "quillbox-update.log"}));
    EXPECT_FALSE(std::filesystem::exists(mount));
    const std::string tools = read_text(box.standin_log());
    // The newline added to each call when searching ties the match to the end of a logged line, so
    // a call with further arguments would not pass.
    for (const auto& call : {"xattr -cr " + target, "codesign --force --deep --sign - " + target,
                             "hdiutil detach " + mount + " -force", "open " + target})
        EXPECT_NE(tools.find(call + "\n"), std::string::npos) << call;

    // A second run appends to the same log.
    box.install_old(target);
    // The image is still in the temporary folder from the first run, and run_script writes the
    // script anew. Only the old bundle has to be put back.
    ASSERT_TRUE(box.run_script(target).succeeded());
    EXPECT_EQ(lines_with(read_text(box.log()), "[update] done").size(), 2u);
}

// Where the script stops early or takes a side road, and what it leaves behind.
TEST(UpdateScript, early_exits_keep_the_old_program_and_free_the_lock) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
        bool bundle_in_image;
        bool with_ditto;
        const char* last_line;  // the last "[update]" line
        bool installed;         // the new bundle is in place
        bool detached;          // an image was detached
        // TARGET stands for the bundle path, which is known only once the row's sandbox exists;
        // the loop puts it in.
        const char* relaunch;   // the open call that ends the run
    } cases[] = {
        {"mount fails",
         {"QB_HDIUTIL_MODE=fail"},
         true,
         true,
         "[update] mount failed",
         false,
         false,
         "open TARGET"},
        {"no mount line",
         {"QB_HDIUTIL_MODE=noline"},
         true,
         true,
         "[update] mount failed",
         false,
         false,
         "open TARGET"},
        {"no bundle",
         {},
         false,
         true,
         "[update] .app not found in DMG",
         false,
         true,
         "open TARGET"},
        {"copy fails",
         {"QB_DITTO_FAIL=1"},
         true,
         true,
         "[update] copy failed",
         false,
         true,
         "open TARGET"},
        {"open fails",
         {"QB_OPEN_FAIL=1"},
         true,
         true,
         "[update] done",
         true,
         true,
         "open -a Quillbox"},
        {"blank volume name",
         {"QB_VOLUME_NAME=Quillbox 1.20"},
         true,
         true,
         "[update] done",
         true,
         true,
         "open TARGET"},
        {"no ditto", {}, true, false, "[update] done", true, true, "open TARGET"},
    };
    for (const auto& c : cases) {
        // A new sandbox for each row, because logs are appended to and would carry lines from one
        // row into the next.
        Sandbox box;
        const std::string target = box.apps() + "/Quillbox.app";
        box.install_old(target);
        box.make_image(box.image(), c.bundle_in_image);
        test::write_text(box.lock(), "updating");

        auto run = box.run_script(target, c.env, c.with_ditto);
        // Success and installation go together: a run that keeps the old program must also exit
        // with an error.
        EXPECT_EQ(run.succeeded(), c.installed) << c.name;
        auto lines = box.update_lines();
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back(), c.last_line) << c.name;
        // The marker and the program text are checked separately, so a half-done swap, with new
        // files laid over old ones, fails one of the two.
        EXPECT_EQ(std::filesystem::exists(target + "/old-marker"), !c.installed) << c.name;
        EXPECT_EQ(read_text(target + "/Contents/MacOS/quillbox"),
                  c.installed ? "new program\n" : "old program\n")
            << c.name;
        // Also catches a partial or temporary copy left beside the bundle after a failed copy.
        EXPECT_EQ(test::file_names(box.apps()), std::vector<std::string>{"Quillbox.app"}) << c.name;
        EXPECT_FALSE(std::filesystem::exists(box.lock())) << c.name;
        EXPECT_TRUE(std::filesystem::exists(box.log())) << c.name;
        // The script deletes itself only after an install; after a failure it stays on disk next
        // to the log.
        EXPECT_EQ(std::filesystem::exists(box.script()), !c.installed) << c.name;
        const std::string tools = read_text(box.standin_log());
        EXPECT_EQ(tools.find("hdiutil detach") != std::string::npos, c.detached) << c.name;
        std::string relaunch = c.relaunch;
        if (relaunch == "open TARGET")
            relaunch = "open " + target;
        // Takes the text from the last open call to the end of the log, so that call must also be
        // the last tool call of all. If no match is found, npos + 1 wraps to 0 and the whole log
        // is compared.
        EXPECT_EQ(tools.substr(tools.rfind("\nopen ") + 1), relaunch + "\n") << c.name;
        if (c.installed)  // copied by ditto when it is there, else by cp -R
            EXPECT_EQ(tools.find("ditto ") != std::string::npos, c.with_ditto) << c.name;
        // Index 5 follows the start, dmg, target, exited and mounting lines. The blank in the name
        // must survive when the mount point is read from the output of hdiutil.
        if (std::string(c.name) == "blank volume name")
            EXPECT_EQ(lines[5], "[update] mounted at " + box.volumes() + "/Quillbox 1.20");
    }
}

TEST(UpdateScript, waits_for_the_program_to_end_at_most_ninety_looks) {
    Sandbox box;
    const std::string target = box.apps() + "/Quillbox.app";
    // No old bundle is installed here or in the second sandbox, so these runs also show that the
    // script copes with an empty target.
    box.make_image(box.image());

    // A stand-in program that ends after two seconds.
    pid_t pid = 0;
    const char* argv[] = {"sleep", "2", nullptr};
    ASSERT_EQ(
        ::posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    test::write_text(box.root() + "/app.pid", std::to_string(pid));
    // An ended child stays in the process table until it is waited for, and run_script blocks this
    // thread. Reaping on a second thread lets the pid vanish while the script is still looking for
    // it.
    std::thread reaper([pid] { ::waitpid(pid, nullptr, 0); });
    // QB_FAST_SLEEP=0 comes after the =1 that env() puts in, and the env tool lets the later
    // assignment win, so the sleeps take real time here.
    auto run =
        box.run_script(target, {"QB_APP_PIDFILE=" + box.root() + "/app.pid", "QB_FAST_SLEEP=0"});
    // Must come before the ASSERT: a failed one returns from the test, and destroying a thread
    // that is still joinable ends the whole process.
    reaper.join();
    ASSERT_TRUE(run.succeeded()) << run.err;
    auto exited = lines_with(read_text(box.log()), "[update] app exited after ");
    ASSERT_EQ(exited.size(), 1u);
    // stoi stops at the first character that is no digit, so "2s" reads as 2.
    const int seconds =
        std::stoi(exited[0].substr(std::string("[update] app exited after ").size()));
    // The lower bound shows that the script really waited; the upper one leaves a few seconds for
    // a slow machine.
    EXPECT_GE(seconds, 2);
    EXPECT_LE(seconds, 6);

    // A program that never ends: ninety looks, then the install goes on.
    Sandbox stuck;
    stuck.make_image(stuck.image());
    auto forced =
        stuck.run_script(stuck.apps() + "/Quillbox.app", {"QB_APP_IMMORTAL=1", "QB_FAST_SLEEP=1"});
    ASSERT_TRUE(forced.succeeded()) << forced.err;
    EXPECT_TRUE(lines_with(read_text(stuck.log()), "[update] app exited").empty());
    // With instant sleeps the limit shows as a count of pgrep calls instead of a minute and a half
    // of waiting.
    EXPECT_EQ(lines_with(read_text(stuck.standin_log()), "pgrep -x quillbox").size(), 90u);
    EXPECT_EQ(stuck.update_lines().back(), "[update] done");
}

TEST(UpdateScript, paths_never_run_as_code) {
    // Quotes of both kinds, command substitution in both spellings, a newline and a variable: each
    // would break or change the path if the script left it open to the shell.
    const char* names[] = {"Quill'box.app",
                           "Quill\"box.app",
                           "$(touch pwned).app",
                           "`touch pwned`.app",
                           "Quill\nbox.app",
                           "Quill box $HOME.app",
                           "a'b\"c$(touch pwned)`touch pwned`.app"};
    for (const char* name : names) {
        Sandbox box;
        const std::string target = box.apps() + "/" + name;
        box.install_old(target);
        box.make_image(box.image());
        auto run = box.run_script(target);
        EXPECT_TRUE(run.succeeded()) << name << ": " << run.err;
        EXPECT_EQ(read_text(target + "/Contents/MacOS/quillbox"), "new program\n") << name;
        // run_script uses the sandbox root as working folder, so a substitution that did run would
        // create pwned right here.
        EXPECT_FALSE(std::filesystem::exists(box.root() + "/pwned")) << name;
        // Searches the whole log, since lines_with would cut the name that holds a newline in two.
        EXPECT_NE(read_text(box.log()).find("[update] target=" + target + "\n"), std::string::npos)
            << name;
        EXPECT_EQ(test::file_names(box.apps()), std::vector<std::string>{name}) << name;
    }
}

// The script exactly as shipped, on the real folder names, each a fresh tmpfs in a mount namespace
// of its own, so nothing outside the test sees the install.
TEST(UpdateScript, runs_verbatim_on_the_real_folders_in_a_private_mount_namespace) {
    // Being root is not enough, as a container may still refuse new namespaces. Running true
    // inside one finds that out before anything is created.
    if (::geteuid() != 0 ||
        !must_run({"unshare", "-m", "--propagation", "private", "true"}).succeeded())
        GTEST_SKIP() << "needs root and unshare -m";
    // Mount points only; they stay empty outside the namespace.
    std::filesystem::create_directories("/Applications");
    std::filesystem::create_directories("/Volumes");
    Sandbox box;
    box.make_image(box.image());
    UpdateScriptValues values = box.values("/Applications/Quillbox.app");
    values.volumes_root = "/Volumes";
    test::write_text(box.script(), update_script(values));
    // The checks run inside the namespace because the tmpfs mounts, and the install on them,
    // vanish with its last process. The && chain makes the first failing step the exit status of
    // the whole run.
    const std::string inside =
        "mount -t tmpfs qb /Applications && mount -t tmpfs qb /Volumes && "
        "mkdir -p /Applications/Quillbox.app/Contents/MacOS && "
        "echo old >/Applications/Quillbox.app/Contents/MacOS/quillbox && "
        "bash \"$1\" && diff -r /Applications/Quillbox.app \"$2\" && test ! -e /Volumes/Quillbox";
    std::vector<std::string> argv{"unshare", "-m", "--propagation", "private"};
    for (auto& e : box.env({"QB_VOLROOT=/Volumes"})) argv.push_back(e);
    for (std::string a : {"bash", "-c"}) argv.push_back(a);
    // After -c and its command, bash takes the next word as $0, so "verbatim" is only a name, the
    // script becomes $1 and the source bundle $2.
    argv.insert(argv.end(), {inside, "verbatim", box.script(), box.source_bundle()});
    auto run = must_run(argv);
    EXPECT_TRUE(run.succeeded()) << run.out << run.err << read_text(box.log());
    EXPECT_EQ(box.update_lines().back(), "[update] done");
    // Seen from outside, the folder is still the bare mount point, which shows that the mounts did
    // not spread.
    EXPECT_FALSE(std::filesystem::exists("/Applications/Quillbox.app"));
}

}  // namespace
}  // namespace qb
