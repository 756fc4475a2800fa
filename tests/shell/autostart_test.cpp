// Launch at login: the XDG autostart entry, validated and launched by the desktop's own tools.
#include "shell/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/temp_dir.h"

namespace qb::shell {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

// std::system returns a wait status, not the exit code, hence the macro. A tool that is not
// installed makes the shell exit with 127, so a check against 0 fails instead of passing
// unnoticed.
int run(const std::string& command) {
    return WEXITSTATUS(std::system((command + " >/dev/null 2>&1").c_str()));
}

// Two layers of escaping stack up. Inside the quotes a backslash goes before a double quote,
// backtick, dollar sign or backslash, and the entry file's own string rules then double each
// backslash. So one quote becomes two backslashes and a quote, and one backslash becomes four. A
// percent sign is doubled because a single one would start a field code.
TEST(Autostart, exec_arguments_follow_the_desktop_entry_quoting_rules) {
    struct Case {
        std::string path, value;
    } cases[] = {
        {"/opt/quillbox/bin/quillbox", R"("/opt/quillbox/bin/quillbox")"},
        {"/home/a b/quillbox", R"("/home/a b/quillbox")"},
        {R"(/x/"q"/$HOME/`id`)", R"("/x/\\"q\\"/\\$HOME/\\`id\\`")"},
        {R"(/x/back\slash)", R"("/x/back\\\\slash")"},
        {"/x/100%/quillbox", R"("/x/100%%/quillbox")"},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.path), c.value) << c.path;
}

TEST(Autostart, the_entry_lives_in_the_config_home_else_under_home) {
    const char* saved_config = std::getenv("XDG_CONFIG_HOME");
    // Copied before the variable is changed, since setenv may invalidate the pointer getenv
    // returned.
    const std::string keep = saved_config ? saved_config : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(autostart_entry_path().value(),
              "/tmp/cfg/autostart/com.merrowfield.quillbox.desktop");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(
        autostart_entry_path().value(),
        std::string(std::getenv("HOME")) + "/.config/autostart/com.merrowfield.quillbox.desktop");
    // If the variable was not set at the start, the unsetenv above has already restored that
    // state.
    if (saved_config)
        ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
}

// A stand-in program at a path with a space, a double quote and a dollar sign: launched through
// the entry by gio, it records the arguments it got.
TEST(Autostart, the_written_entry_validates_and_launches_the_program_with_tray) {
    TempDir dir;
    // The dollar sign is literal text in the folder name. If anything on the way expanded it, the
    // launch would look for a different path.
    const std::string odd = dir / R"(odd "dir" $HOME)";
    std::filesystem::create_directories(odd);
    const std::string exe = odd + "/quill box";
    const std::string out = dir / "args.txt";
    // The script prints $0 first and then its arguments, one per line, so the file shows both
    // which path was started and how the arguments were split.
    write_text(exe, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + out + "'\n");
    ::chmod(exe.c_str(), 0755);

    // The folders config/autostart do not exist yet, so enabling has to create them.
    const std::string entry = dir / "config/autostart/com.merrowfield.quillbox.desktop";
    ASSERT_TRUE(enable_autostart(entry, exe).ok());
    EXPECT_TRUE(autostart_enabled(entry));
    EXPECT_EQ(run("desktop-file-validate '" + entry + "'"), 0) << read_text(entry);
    // The entry must be the sole file in the folder; a leftover temporary file would show up here.
    EXPECT_EQ(test::file_names(dir / "config/autostart"),
              std::vector<std::string>{"com.merrowfield.quillbox.desktop"});

    ASSERT_EQ(run("gio launch '" + entry + "'"), 0);
    // The launch command can return before the program has written its file, so this polls up to
    // 200 times at 50 ms, about ten seconds in total.
    for (int i = 0; i < 200 && read_text(out).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_text(out), exe + "\n--tray\n");

    ASSERT_TRUE(disable_autostart(entry).ok());
    // Disabling removes the file itself rather than marking it as hidden.
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(autostart_enabled(entry));
    EXPECT_TRUE(disable_autostart(entry).ok()) << "disabling twice is no error";
}

// An entry file can exist and still be off, so a test for the file alone is not enough. Either key
// turns it off with the right value, and the last row shows that a key under another group heading
// does not count.
TEST(Autostart, an_entry_switched_off_by_the_desktop_reads_as_off) {
    TempDir dir;
    const std::string entry = dir / "com.merrowfield.quillbox.desktop";
    const std::string head = "[Desktop Entry]\nType=Application\nName=砚帆\nExec=x --tray\n";
    struct Case {
        std::string extra;
        bool enabled;
    } cases[] = {
        {"", true},
        {"Hidden=true\n", false},
        {"Hidden=false\n", true},
        {"X-GNOME-Autostart-enabled=false\n", false},
        {"X-GNOME-Autostart-enabled=true\n", true},
        {"[Other Group]\nHidden=true\n", true},
    };
    for (const auto& c : cases) {
        write_text(entry, head + c.extra);
        EXPECT_EQ(autostart_enabled(entry), c.enabled) << c.extra;
    }
}

TEST(Autostart, refresh_points_an_enabled_entry_at_the_moved_program_only) {
    TempDir dir;
    const std::string entry = dir / "com.merrowfield.quillbox.desktop";
    ASSERT_TRUE(enable_autostart(entry, "/old/place/quillbox").ok());
    // The returned value tells whether the entry was rewritten: true here, false below for the
    // entry that is switched off.
    EXPECT_TRUE(refresh_autostart(entry, "/new/place/quillbox").value());
    // The rewritten file matches a freshly generated entry in full, so nothing of the old path is
    // left behind.
    EXPECT_EQ(read_text(entry), autostart_entry("/new/place/quillbox"));

    // This entry names an old program too, so Hidden=true is what keeps refresh from rewriting it.
    const std::string off =
        "[Desktop Entry]\nType=Application\nName=砚帆\nExec=\"/old\" --tray\nHidden=true\n";
    write_text(entry, off);
    EXPECT_FALSE(refresh_autostart(entry, "/new/place/quillbox").value());
    EXPECT_EQ(read_text(entry), off) << "an entry the user switched off stays as it is";
}

TEST(Autostart, a_folder_that_cannot_be_written_rejects_and_keeps_the_entry) {
    TempDir dir;
    // Root writes through permission bits: a file where the folder belongs stops every user.
    write_text(dir / "autostart", "not a folder");
    const std::string entry = dir / "autostart/com.merrowfield.quillbox.desktop";
    auto enabled = enable_autostart(entry, "/opt/quillbox");
    ASSERT_FALSE(enabled.ok());
    EXPECT_NE(enabled.error_text().find("autostart"), std::string::npos) << enabled.error_text();
    // A missing entry counts as disabled, as the second disable call in the launch test shows.
    // Here the parent is a plain file, so the path cannot be resolved, and that is reported as an
    // error.
    EXPECT_FALSE(disable_autostart(entry).ok());
    EXPECT_FALSE(autostart_enabled(entry));
    EXPECT_EQ(read_text(dir / "autostart"), "not a folder");
}

}  // namespace
}  // namespace qb::shell
