#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "lib/command_table.h"
#include "lib/in_process.h"
#include "lib/opener.h"
#include "lib/rows_update.h"
#include "lib/small_commands.h"
#include "sandbox.h"

namespace qb {
namespace {

using namespace std::chrono_literals;
using test::read_text;
using test::Sandbox;
using test::TempDir;
using test::write_text;

// A cache folder whose `updates` holds the packages under test.
class UpdatesFolder {
  public:
    // The variable belongs to the whole process, so only one of these may live at a time.
    UpdatesFolder() { ::setenv("XDG_CACHE_HOME", cache_.path().c_str(), 1); }
    ~UpdatesFolder() { ::unsetenv("XDG_CACHE_HOME"); }
    // updates_dir creates the folder in the fresh cache, so put can write at once.
    std::string dir() const { return *updates_dir(); }
    // Only the length counts: the file is extended without data, by default to the smallest size
    // accepted for a DMG.
    std::string put(const std::string& name, std::uint64_t size = kMinDmgBytes) const {
        const std::string path = dir() + "/" + name;
        write_text(path, "");
        std::filesystem::resize_file(path, size);
        return path;
    }
    std::string cache() const { return cache_.path(); }

  private:
    TempDir cache_;
};

TEST(TrustedPackage, lies_in_the_updates_folder_and_names_the_product) {
    UpdatesFolder updates;
    TempDir outside;
    write_text(outside / "Quillbox.dmg", "x");
    // Shares its text up to "updates" with the real folder, so comparing plain string prefixes
    // would let it in.
    std::filesystem::create_directories(updates.cache() + "/com.merrowfield.quillbox/updates-x");
    write_text(updates.cache() + "/com.merrowfield.quillbox/updates-x/Quillbox.dmg", "x");
    // The link has a fitting name inside the folder but leads out of it, so the path must be
    // resolved before it is judged.
    std::filesystem::create_symlink(outside / "Quillbox.dmg", updates.dir() + "/Quillbox-link.dmg");
    updates.put("QUILLBOX-1.20.DMG");
    updates.put("Setup.dmg");
    updates.put(".dmg");
    updates.put("Quillbox.exe");
    // Passes the path check, which ignores size, and fails the later validation.
    updates.put("Quillbox-small.dmg", 3 * 1024 * 1024);
    const std::string untrusted = "安装包不在受信任的更新目录内，请重新下载";
    struct Case {
        std::string path;
        std::string error;  // empty: trusted
    } cases[] = {
        {outside / "Quillbox.dmg", untrusted},
        {updates.dir() + "/Quillbox-link.dmg", untrusted},
        {updates.cache() + "/com.merrowfield.quillbox/updates-x/Quillbox.dmg", untrusted},
        {updates.dir() + "/../updates/QUILLBOX-1.20.DMG", ""},
        {updates.dir() + "/Setup.dmg", "DMG 文件名不符合预期"},
        {updates.dir() + "/.dmg", "仅支持 DMG 安装包"},
        {updates.dir() + "/Quillbox.exe", "仅支持 DMG 安装包"},
        {updates.dir() + "/Quillbox-small.dmg", ""},
        {updates.dir() + "/none.dmg", "无法解析 DMG 路径: No such file or directory"},
    };
    for (const auto& c : cases) {
        auto r = resolve_trusted_dmg_path(c.path);
        EXPECT_EQ(r.ok() ? "" : r.error_text(), c.error) << c.path;
    }
    // The answer is the canonical path, with ".." and links resolved; the folder is made canonical
    // here too, as the temporary folder may itself lie behind a link.
    EXPECT_EQ(*resolve_trusted_dmg_path(updates.dir() + "/../updates/QUILLBOX-1.20.DMG"),
              std::filesystem::canonical(updates.dir()).string() + "/QUILLBOX-1.20.DMG");

    // Validation adds the size check and refuses setup programs.
    const std::string small = updates.dir() + "/Quillbox-small.dmg";
    EXPECT_EQ(validate_update_installer(small, "dmg").error_text(),
              "下载文件体积异常（3 MB），请检查网络或稍后重试");
    EXPECT_TRUE(validate_update_installer(updates.dir() + "/QUILLBOX-1.20.DMG", "macDmg").ok());
    // Without a kind the file counts as a Windows setup program, whatever its extension.
    EXPECT_EQ(validate_update_installer(small, std::nullopt).error_text(),
              "Windows 安装包校验仅支持 Windows");
    EXPECT_EQ(validate_update_installer(updates.dir() + "/none.dmg", "dmg").error_text(),
              "安装包不存在，请重新下载");
    EXPECT_EQ(schedule_install_after_exit(small).error_text(), "Windows 安装包校验仅支持 Windows");
    EXPECT_EQ(schedule_install_after_exit(updates.dir() + "/none.exe").error_text(),
              "安装包不存在，请重新下载");
}

TEST(InstallLock, stays_active_for_three_hundred_and_one_whole_seconds) {
    using Clock = std::chrono::system_clock;
    // Age counts in whole seconds: 300,900 ms becomes 300 and still blocks, while 301,000 ms frees
    // the lock. A lock dated 60 s in the future blocks as well.
    struct Case {
        std::optional<std::chrono::milliseconds> age;  // none: no lock yet
        bool taken;
    } cases[] = {
        {std::nullopt, true}, {0ms, false},      {300'900ms, false},
        {301'000ms, true},    {900'000ms, true}, {-60'000ms, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string lock = dir / "quillbox-update-mac.lock";
        // One time for both the file's date and the call, so the ages are exact however slow the
        // test runs.
        const auto now = Clock::now();
        if (c.age) {
            write_text(lock, "old");
            const auto mtime = now - *c.age;
            const auto ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch())
                    .count();
            const timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000},
                                       {ns / 1'000'000'000, ns % 1'000'000'000}};
            ASSERT_EQ(::utimensat(AT_FDCWD, lock.c_str(), times, 0), 0);
        }
        auto r = take_install_lock(dir.path(), now);
        const long long age = c.age ? c.age->count() : -1;
        if (c.taken) {
            EXPECT_TRUE(r.ok()) << age << ": " << r.error_text();
            EXPECT_EQ(read_text(lock), "updating") << age;
        } else {
            EXPECT_EQ(r.error_text(), "检测到已有更新安装正在进行，请稍后重试") << age;
            // A refused attempt leaves the holder's file as it was.
            EXPECT_EQ(read_text(lock), "old") << age;
        }
    }
}

TEST(InstallTarget, is_the_running_bundle_only_under_the_applications_folder) {
    const std::string a = "/sandbox/Applications";
    // The bundle is an ancestor ending in .app, in either case, at most five levels up: in
    // Q.app/1/2/3/4/quillbox it is the fifth parent, with one folder more it is out of reach. The
    // other cases fall back to Quillbox.app directly in the applications folder, also for
    // ApplicationsX, which only shares the text prefix.
    struct Case {
        std::optional<std::string> exe;
        std::string target, folder;
    } cases[] = {
        {a + "/Quillbox.app/Contents/MacOS/quillbox", a + "/Quillbox.app", a},
        {a + "/Tools/Q.APP/Contents/MacOS/x", a + "/Tools/Q.APP", a + "/Tools"},
        {"/home/u/Downloads/Quillbox.app/Contents/MacOS/quillbox", a + "/Quillbox.app", a},
        {"/sandbox/ApplicationsX/Q.app/Contents/MacOS/q", a + "/Quillbox.app", a},
        {a + "/Q.app/1/2/3/4/5/quillbox", a + "/Quillbox.app", a},
        {a + "/Q.app/1/2/3/4/quillbox", a + "/Q.app", a},
        {"/usr/bin/quillbox", a + "/Quillbox.app", a},
        {std::nullopt, a + "/Quillbox.app", a},
    };
    for (const auto& c : cases) {
        auto t = find_install_target(c.exe, a);
        EXPECT_EQ(t.target, c.target) << c.exe.value_or("<none>");
        EXPECT_EQ(t.folder, c.folder) << c.exe.value_or("<none>");
    }
}

TEST(InstallTempFolder, is_a_private_folder_of_this_user) {
    TempDir base;
    ::setenv("TMPDIR", base.path().c_str(), 1);
    const std::string dir = base / ("quillbox-" + std::to_string(::geteuid()));
    // Kept as a function, since each call below must judge the folder as it then stands.
    auto temp = default_update_platform().temp_dir;
    auto made = temp();
    ASSERT_TRUE(made.ok()) << made.error_text();
    EXPECT_EQ(*made, dir);
    struct stat st {};
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::chmod(dir.c_str(), 0755);
    // A folder that others may read is refused, not quietly corrected.
    EXPECT_FALSE(temp().ok());
    std::filesystem::remove(dir);
    std::filesystem::create_directories(base / "elsewhere");
    // A link under the expected name is refused although its target belongs to this user.
    std::filesystem::create_directory_symlink(base / "elsewhere", dir);
    EXPECT_FALSE(temp().ok());
    // Only root may give a folder to another user, so the ownership case needs it.
    if (::geteuid() == 0) {
        std::filesystem::remove(dir);
        ::mkdir(dir.c_str(), 0700);
        ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(temp().ok());
    }
    ::unsetenv("TMPDIR");
}

// The window host of a test: records when the program was asked to end.
class ExitRecorder : public WindowHost {
  public:
    bool has_window(std::string_view) override { return false; }
    void present(std::string_view, std::string_view) override {}
    void hide_from_task_bar(std::string_view) override {}
    Result<void> set_theme(std::optional<bool>) override { return {}; }
    Result<void> print_main() override { return {}; }
    // Notes the request and returns, so the test process lives on. The lock is needed because a
    // command may run on another thread.
    void exit(int status) override {
        std::lock_guard lock(mu);
        exits.push_back({status, std::chrono::steady_clock::now()});
    }
    std::mutex mu;
    std::vector<std::pair<int, std::chrono::steady_clock::time_point>> exits;
};

// The commands through the dispatcher, over a sandbox with the stand-ins first on PATH.
class InstallCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_path_ = std::getenv("PATH");
        ::setenv("PATH", (test::standins_dir() + ":" + saved_path_).c_str(), 1);
        ::setenv("QB_STANDIN_LOG", box_.standin_log().c_str(), 1);
        ::setenv("QB_VOLROOT", box_.volumes().c_str(), 1);
        ::setenv("QB_FAST_SLEEP", "1", 1);
        platform_ = default_update_platform();
        platform_.temp_dir = [this]() -> Result<std::string> { return box_.tmp(); };
        // Outside the applications folder, so the install target becomes Quillbox.app in
        // box_.apps().
        platform_.exe_path = [] { return std::optional<std::string>("/usr/bin/quillbox"); };
        platform_.applications_root = box_.apps();
        platform_.volumes_root = box_.volumes();
        // Notes the time and command line, then really starts it, so the script runs to its end in
        // its own session.
        platform_.spawn_detached = [this](const std::vector<std::string>& argv) {
            spawned_at_ = std::chrono::steady_clock::now();
            spawned_.push_back(argv);
            return start_detached(argv, Detach::own_session);
        };
    }
    void TearDown() override {
        ::setenv("PATH", saved_path_.c_str(), 1);
        for (auto v : {"QB_STANDIN_LOG", "QB_VOLROOT", "QB_APP_PIDFILE", "QB_FAST_SLEEP",
                       "QB_HDIUTIL_MODE", "QB_VOLUME_NAME"})
            ::unsetenv(v);
    }
    // The update rows and file_stat, as the page reaches them.
    std::unique_ptr<InProcess> commands() {
        // Built from platform_ as it stands, so a test changes platform_ before calling this.
        rows_ = update_rows(platform_);
        std::vector<CommandRow> small;
        add_small_command_rows(small);
        for (auto& row : small)
            if (row.name == "file_stat")
                rows_.push_back(row);
        auto calls = std::make_unique<InProcess>(rows_);
        calls->app().windows = host_;
        return calls;
    }
    // The inner braces make one key and value, so the text is {"path":"/a.dmg"} for /a.dmg.
    static std::string args(const std::string& path) { return Json{{"path", path}}.dump(); }

    UpdatesFolder updates_;
    Sandbox box_;
    std::string saved_path_;
    UpdatePlatform platform_;
    std::vector<CommandRow> rows_;
    std::shared_ptr<ExitRecorder> host_ = std::make_shared<ExitRecorder>();
    std::chrono::steady_clock::time_point spawned_at_;
    std::vector<std::vector<std::string>> spawned_;
};

TEST_F(InstallCommand, installs_after_the_program_quits_and_keeps_serving_meanwhile) {
    const std::string package = updates_.dir() + "/Quillbox-1.20.0.dmg";
    box_.make_image(package);
    const std::string target = box_.apps() + "/Quillbox.app";
    box_.install_old(target);
    // The "program" the script waits for, ended once the command's own effects are checked.
    ::unsetenv("QB_FAST_SLEEP");
    pid_t app = 0;
    const char* sleeper[] = {"sleep", "60", nullptr};
    ASSERT_EQ(
        ::posix_spawn(&app, "/bin/sleep", nullptr, nullptr, const_cast<char**>(sleeper), environ),
        0);
    write_text(box_.root() + "/app.pid", std::to_string(app));
    ::setenv("QB_APP_PIDFILE", (box_.root() + "/app.pid").c_str(), 1);
    auto calls = commands();

    // The call returns only after the pause before quitting, so it gets its own thread.
    auto install = std::async(std::launch::async, [&] {
        return calls->call_json("install_mac_update_silent", args(package));
    });
    // Wait for the script to start, then ask something else while the command waits to quit.
    for (int i = 0; i < 500 && spawned_.empty(); ++i) std::this_thread::sleep_for(10ms);
    auto stat = calls->call_json("file_stat", args(package));
    // Compared with the quit time below: the dispatcher must answer while the install still waits.
    const auto stat_answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(stat.ok()) << stat.error_text();
    auto answer = install.get();
    ASSERT_TRUE(answer.ok()) << answer.error_text();
    EXPECT_EQ(*answer, Json(nullptr));

    ASSERT_EQ(host_->exits.size(), 1u);
    EXPECT_EQ(host_->exits[0].first, 0);
    // The program may quit no sooner than 800 ms after the script's start.
    EXPECT_GE(host_->exits[0].second - spawned_at_, 800ms);
    EXPECT_LT(stat_answered, host_->exits[0].second);
    ASSERT_EQ(spawned_.size(), 1u);
    // nohup makes the script ignore the hangup signal, so it outlives the program that started it.
    EXPECT_EQ(spawned_[0], (std::vector<std::string>{"nohup", "bash", box_.script()}));
    EXPECT_EQ(read_text(box_.lock()), "updating");
    // The install works on a copy of the package, not the download itself.
    EXPECT_EQ(read_text(box_.image()), read_text(package));
    struct stat st {};
    ASSERT_EQ(::stat(box_.script().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // The detached script runs on its own and ends with the new program in place.
    ::kill(app, SIGTERM);
    ::waitpid(app, nullptr, 0);
    // The lock goes last, after "[update] done".
    for (int i = 0; i < 300 && std::filesystem::exists(box_.lock()); ++i)
        std::this_thread::sleep_for(100ms);
    // The wait above gives up after 300 × 100 ms, 30 s in all, and a script that hangs fails here.
    EXPECT_EQ(box_.update_lines().back(), "[update] done");
    EXPECT_EQ(read_text(target + "/Contents/MacOS/quillbox"), "new program\n");
    EXPECT_FALSE(std::filesystem::exists(box_.lock()));
    EXPECT_NE(read_text(box_.standin_log()).find("xattr -cr " + box_.image() + "\n"),
              std::string::npos);

    // A second attempt within the lock's lifetime is refused and quits nothing.
    test::write_text(box_.lock(), "updating");
    auto again = calls->call_json("install_mac_update_silent", args(package));
    EXPECT_EQ(again.error_text(), "检测到已有更新安装正在进行，请稍后重试");
    EXPECT_EQ(host_->exits.size(), 1u);
}

TEST_F(InstallCommand, never_quits_for_an_install_that_cannot_run) {
    const std::string package = updates_.put("Quillbox-1.20.0.dmg");
    platform_.on_path = [](std::string_view) { return false; };
    auto calls = commands();
    auto r = calls->call_json("install_mac_update_silent", args(package));
    EXPECT_EQ(r.error_text(), "启动更新脚本失败: 找不到 hdiutil");
    // The tools are looked for before the lock is taken, so this failure does not block the next
    // attempt.
    EXPECT_FALSE(std::filesystem::exists(box_.lock()));
    EXPECT_TRUE(host_->exits.empty());

    // Brings back the real on_path, exe_path and folders; only temp_dir leads to the sandbox, so
    // spawn_detached must start nothing here.
    platform_ = default_update_platform();
    platform_.temp_dir = [this]() -> Result<std::string> { return box_.tmp(); };
    platform_.spawn_detached = [](const std::vector<std::string>&) -> Result<void> {
        return error("No such file or directory");
    };
    auto failed = commands()->call_json("install_mac_update_silent", args(package));
    EXPECT_EQ(failed.error_text(), "启动更新脚本失败: No such file or directory");
    // The lock stays until it is stale.
    EXPECT_TRUE(std::filesystem::exists(box_.lock()));
    EXPECT_TRUE(host_->exits.empty());
}

TEST_F(InstallCommand, opens_the_mounted_volume) {
    const std::string package = updates_.dir() + "/Quillbox-1.20.0.dmg";
    box_.make_image(package);
    std::vector<std::vector<std::string>> opened;
    platform_.spawn_detached = [&](const std::vector<std::string>& argv) -> Result<void> {
        opened.push_back(argv);
        return {};
    };
    // With "fail" and a premounted volume, the bundle already mounted is opened despite hdiutil's
    // error. With "noline", no mount path can be read from hdiutil's output.
    struct Case {
        const char* mode;
        const char* volume;
        bool premounted;  // a volume already holds the bundle
        // empty: nothing may be opened
        std::string opened;
        std::string error;
    } cases[] = {
        {"ok", "Quillbox 1.20", false, box_.volumes() + "/Quillbox 1.20", ""},
        {"fail", "", true, box_.volumes() + "/Earlier", ""},
        {"fail", "", false, "",
         "挂载 DMG 失败: hdiutil: attach failed - no mountable file systems"},
        {"noline", "", false, "", "无法解析 DMG 挂载路径"},
    };
    for (const auto& c : cases) {
        // A volume left from the case before would count as already mounted.
        std::filesystem::remove_all(box_.volumes());
        std::filesystem::create_directories(box_.volumes());
        if (c.premounted)
            std::filesystem::create_directories(box_.volumes() + "/Earlier/Quillbox.app");
        ::setenv("QB_HDIUTIL_MODE", c.mode, 1);
        ::setenv("QB_VOLUME_NAME", c.volume, 1);
        // The log must hold this case's tools only, as the checks below search all of it.
        std::filesystem::remove(box_.standin_log());
        opened.clear();
        auto r = commands()->call_json("open_mac_update_dmg", args(package));
        EXPECT_EQ(r.ok() ? "" : r.error_text(), c.error) << c.mode;
        if (c.opened.empty()) {
            EXPECT_TRUE(opened.empty());
            continue;
        }
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], (std::vector<std::string>{"open", c.opened}));
        const std::string tools = read_text(box_.standin_log());
        // The newline ends the match at the volume; without it the line for the bundle inside
        // would do as well.
        EXPECT_NE(tools.find("xattr -cr " + c.opened + "\n"), std::string::npos) << tools;
        EXPECT_NE(tools.find("xattr -cr " + c.opened + "/Quillbox.app\n"), std::string::npos)
            << tools;
    }

    // Without hdiutil at all.
    ::setenv("PATH", "/nonexistent", 1);
    // TearDown restores PATH. Only the start of the message is fixed; the reason after it may
    // vary.
    auto missing = commands()->call_json("open_mac_update_dmg", args(package));
    EXPECT_EQ(missing.error_text().rfind("挂载 DMG 失败: ", 0), 0u) << missing.error_text();
}

}  // namespace
}  // namespace qb
