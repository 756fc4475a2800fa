/*
 * Runs the read, save, rename and default-folder commands in process against real files, and
 * checks the answer together with what is then on disk. The fixture gives each test its own
 * temporary folder and wraps reading, saving and renaming in helpers that build the JSON
 * arguments. Tests that count directory entries do so to show that a save leaves no extra file
 * behind. State that belongs to the whole process is kept apart: the file-size limit is set in a
 * child process, and environment variables are put back by a guard.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "lib/in_process.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_text;

// Dumping a Json object escapes quotes and backslashes in paths, which pasting text together would
// not.
std::string args(std::initializer_list<std::pair<const char*, Json>> kv) {
    Json j = Json::object();
    for (auto& [k, v] : kv) j[k] = v;
    return j.dump();
}

Json byte_list(const std::string& s) {
    Json a = Json::array();
    // Must be unsigned: where plain char is signed, byte 255 would become -1 and be rejected as a
    // u8.
    for (unsigned char c : s) a.push_back(c);
    return a;
}

class FileBytes : public ::testing::Test {
  protected:
    Result<Answer> read(const std::string& path) {
        return calls.call("pdf_read", args({{"path", path}}));
    }
    Result<Answer> save(const std::string& path, const std::string& content) {
        return calls.call("pdf_save", args({{"path", path}, {"bytes", byte_list(content)}}));
    }
    Result<Answer> rename(const std::string& from, const std::string& to) {
        return calls.call("file_rename", args({{"from", from}, {"to", to}}));
    }
    // Only for an answer that succeeded with raw bytes; std::get throws if the answer holds Json.
    static std::string bytes_of(const Result<Answer>& r) {
        const Bytes& b = std::get<Bytes>(r.value());
        return std::string(b.begin(), b.end());
    }

    // Declared before `calls` and so destroyed after it: the folder still exists while the command
    // machinery shuts down.
    TempDir dir;
    InProcess calls;
};

TEST_F(FileBytes, reads_whole_files_and_names_what_went_wrong) {
    std::string all;
    // Every byte value once, including zero and bytes that are not valid UTF-8, so any treatment
    // as text would show.
    for (int i = 0; i < 256; ++i) all += char(i);
    write_text(dir / "all", all);
    write_text(dir / "empty", "");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    EXPECT_EQ(bytes_of(read(dir / "all")), all);
    EXPECT_EQ(bytes_of(read(dir / "empty")), "");
    EXPECT_EQ(read(dir / "missing").error_text(), "文件不存在: " + (dir / "missing"));
    // A missing parent folder gets the same text as a missing file, with the full path that was
    // asked for.
    EXPECT_EQ(read(dir / "missing/x").error_text(), "文件不存在: " + (dir / "missing/x"));
    EXPECT_EQ(read(dir.path()).error_text(), "读取失败 " + dir.path() + ": 不是普通文件");
    // A FIFO would otherwise hold a pool thread until some writer appears.
    EXPECT_EQ(read(dir / "fifo").error_text(), "读取失败 " + (dir / "fifo") + ": 不是普通文件");
}

TEST_F(FileBytes, saves_bytes_creating_folders_and_replacing_files) {
    std::string all;
    for (int i = 255; i >= 0; --i) all += char(i);
    auto r = save(dir / "a/b/c/out.pdf", all);
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(std::get<Json>(r.value()), dir / "a/b/c/out.pdf");
    EXPECT_EQ(read_text(dir / "a/b/c/out.pdf"), all);

    // Shorter than the 256 bytes already there (6 against 256), so a save that overwrote without
    // cutting the file would leave a tail.
    ASSERT_TRUE(save(dir / "a/b/c/out.pdf", "second").ok());
    EXPECT_EQ(read_text(dir / "a/b/c/out.pdf"), "second");

    ASSERT_TRUE(save(dir / "empty.txt", "").ok());
    EXPECT_EQ(fs::file_size(dir / "empty.txt"), 0u);

    // Nothing but the saved files is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "a/b/c"), fs::directory_iterator()), 1);
}

TEST_F(FileBytes, save_keeps_permission_bits_and_writes_through_links) {
    write_text(dir / "script.sh", "old");
    ::chmod((dir / "script.sh").c_str(), 0750);
    fs::create_symlink(dir / "script.sh", dir / "link.sh");
    // Saving to the link must change the file it points to; putting a new file at the link's own
    // path would turn the link into a plain file.
    ASSERT_TRUE(save(dir / "link.sh", "new").ok());
    EXPECT_TRUE(fs::is_symlink(dir / "link.sh"));
    EXPECT_EQ(read_text(dir / "script.sh"), "new");
    struct stat st;
    ::stat((dir / "script.sh").c_str(), &st);
    // The mask drops the file type and keeps the permission bits. 0750 includes execute bits, so a
    // file made afresh with an ordinary mode such as 0644 would not pass.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST_F(FileBytes, save_failures_answer_the_texts) {
    write_text(dir / "plain", "x");
    // `plain` is a file, so no folder can be made beneath it; the save fails at that step, before
    // any content is written.
    auto r = save(dir / "plain/sub/out.pdf", "data");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text().rfind("创建目录失败: ", 0), 0u) << r.error_text();
    EXPECT_EQ(read_text(dir / "plain"), "x");

    fs::create_directory(dir / "folder");
    EXPECT_EQ(save(dir / "folder", "data").error_text(),
              "写入失败 " + (dir / "folder") + ": Is a directory");
}

TEST_F(FileBytes, rejects_bad_bytes_before_writing_anything) {
    struct Case {
        const char* bytes;
        const char* description;
    } cases[] = {
        {"[1,256]", "[1]: invalid value: integer `256`, expected u8"},
        {"[-1]", "[0]: invalid value: integer `-1`, expected u8"},
        {"[1.5]", "[0]: invalid type: floating point `1.5`, expected u8"},
        {"[\"1\"]", "[0]: invalid type: string \"1\", expected u8"},
        {"null", "invalid type: null, expected a sequence"},
    };
    for (const auto& c : cases) {
        // Joined as text because `bytes` is a piece of raw JSON, including values such as null
        // that byte_list cannot produce.
        auto r = calls.call("pdf_save",
                            R"({"path":")" + (dir / "x.pdf") + R"(","bytes":)" + c.bytes + "}");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error_text(),
                  std::string("invalid args `bytes` for command `pdf_save`: ") + c.description);
    }
    // All cases name the same path, so one check after the loop covers each of them.
    EXPECT_FALSE(fs::exists(dir / "x.pdf"));
}

TEST_F(FileBytes, binary_transport_writes_the_same_file_as_the_json_array) {
    Bytes blob = {0, 1, 2, 250, 255};
    // `{"$qbBin":0}` stands for entry 0 of the blob list handed over beside the JSON, here the
    // five bytes of `blob`.
    auto r = calls.call("pdf_save", R"({"path":")" + (dir / "bin") + R"(","bytes":{"$qbBin":0}})",
                        {blob});
    ASSERT_TRUE(r.ok()) << r.error_text();
    ASSERT_TRUE(save(dir / "json", std::string(blob.begin(), blob.end())).ok());
    EXPECT_EQ(read_text(dir / "bin"), read_text(dir / "json"));
}

// A write that fails midway (the file-size limit stands in for a full disk) leaves the old file.
// The limit needs a process of its own; the fixture's threads are not started in it.
TEST(FileBytesLimit, an_interrupted_save_leaves_the_old_file_whole) {
    // The test is entered twice: the parent finds no job argument and goes on below, while the
    // child finds one, does the save and leaves through _exit.
    if (auto target = test::child_job_argument("interrupted-save")) {
        // Set before any thread starts, so every thread the call uses runs under them.
        std::signal(SIGXFSZ, SIG_IGN);
        // The save of 100000 bytes crosses this limit of 4096 partway through. With SIGXFSZ
        // ignored the write fails with `File too large`; by default the signal would end the
        // process.
        rlimit lim{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        InProcess child;
        auto r = child.call(
            "pdf_save", args({{"path", *target}, {"bytes", byte_list(std::string(100000, 'z'))}}));
        bool expected =
            !r.ok() && r.error_text().rfind("写入失败 " + *target + ": File too large", 0) == 0;
        if (!expected)
            std::fprintf(stderr, "unexpected answer: %s\n",
                         r.ok() ? "success" : r.error_text().c_str());
        std::fflush(stderr);
        // Leaves at once, without running the rest of the test program in the child; _exit does
        // not flush stdio, hence the flush before it.
        _exit(expected ? 0 : 1);
    }
    TempDir dir;
    const std::string target = dir / "report.pdf";
    write_text(target, "the original");
    int status = test::run_child_job("interrupted-save", target);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_EQ(read_text(target), "the original");
    // One entry means the failed save left no partial file beside the original.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(FileBytes, concurrent_saves_to_one_path_end_with_one_whole_file) {
    std::vector<std::thread> threads;
    // Each thread saves 200000 copies of its own letter, so the content tells which save a byte
    // came from.
    for (char c : std::string("abcdefgh"))
        threads.emplace_back(
            [&, c] { EXPECT_TRUE(save(dir / "same", std::string(200000, c)).ok()); });
    for (auto& t : threads) t.join();
    std::string got = read_text(dir / "same");
    ASSERT_EQ(got.size(), 200000u);
    // Which thread wins is open, so the file is compared with its own first letter: a mixture of
    // two saves would differ somewhere.
    EXPECT_EQ(got, std::string(200000, got[0]));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(FileBytes, rename_moves_without_ever_replacing) {
    write_text(dir / "a.txt", "A");
    write_text(dir / "b.txt", "B");

    // The missing folders `new/sub` are created on the way, and the answer is the new path.
    EXPECT_EQ(std::get<Json>(rename(dir / "a.txt", dir / "new/sub/a2.txt").value()),
              dir / "new/sub/a2.txt");
    EXPECT_EQ(read_text(dir / "new/sub/a2.txt"), "A");
    EXPECT_FALSE(fs::exists(dir / "a.txt"));

    // Even a rename onto itself counts as an existing target.
    EXPECT_EQ(rename(dir / "b.txt", dir / "b.txt").error_text(), "目标已存在: " + (dir / "b.txt"));
    EXPECT_EQ(rename(dir / "new/sub/a2.txt", dir / "b.txt").error_text(),
              "目标已存在: " + (dir / "b.txt"));
    // After a refusal both files still hold their own content.
    EXPECT_EQ(read_text(dir / "b.txt"), "B");
    EXPECT_EQ(read_text(dir / "new/sub/a2.txt"), "A");

    // A dangling link is something at the target too.
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_EQ(rename(dir / "b.txt", dir / "dangling").error_text(),
              "目标已存在: " + (dir / "dangling"));

    EXPECT_EQ(rename(dir / "gone.txt", dir / "c.txt").error_text(),
              "源文件不存在: " + (dir / "gone.txt"));
    write_text(dir / "file", "");
    EXPECT_EQ(rename(dir / "b.txt", dir / "file/c.txt").error_text().rfind("创建目录失败: ", 0),
              0u);
}

TEST_F(FileBytes, rename_across_file_systems_fails_with_the_cause) {
    struct stat a, b;
    // On a single file system the rename would succeed, so there would be no cause to check.
    if (::stat("/dev/shm", &a) != 0 || ::stat(dir.path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";
    TempDir shm_dir;
    // The process id keeps test runs at the same time apart.
    std::string from = "/dev/shm/qbtest-rename-" + std::to_string(getpid());
    write_text(from, "x");
    // The answer is kept and checked only after the source has been removed, so a failed check
    // leaves nothing in /dev/shm.
    auto r = rename(from, dir / "moved");
    ::unlink(from.c_str());
    EXPECT_EQ(r.error_text(), "重命名失败: Invalid cross-device link");
}

// Puts one environment variable back when the scope ends, also if it was not set before. The
// environment belongs to the whole process, so without this a changed HOME would reach later
// tests. Only the pointer to the name is kept, so pass a literal.
class EnvGuard {
  public:
    explicit EnvGuard(const char* name) : name_(name) {
        // Copied into a string, because the pointer from getenv may no longer be valid after a
        // later setenv.
        if (const char* v = std::getenv(name))
            old_ = v;
    }
    ~EnvGuard() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(FileBytes, default_folder_is_on_the_desktop_and_never_created) {
    EnvGuard home("HOME"), config("XDG_CONFIG_HOME");
    // This folder does not exist yet, so there are no folder settings and the answer falls back to
    // `Desktop` under HOME.
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("HOME", (dir / "home").c_str(), 1);
    EXPECT_EQ(std::get<Json>(calls.call("pdf_default_dir").value()), dir / "home/Desktop/砚帆");
    EXPECT_EQ(std::get<Json>(calls.call("pdf_default_dir").value()), dir / "home/Desktop/砚帆");
    // Asked for twice above, and still not even the home folder has been made.
    EXPECT_FALSE(fs::exists(dir / "home"));

    // A localised desktop from the user's folder settings.
    fs::create_directories(dir / "config");
    write_text(dir / "config/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
    // `$HOME` in the settings file is replaced by the current value, giving `home/桌面` with the
    // app's folder below it.
    EXPECT_EQ(std::get<Json>(calls.call("pdf_default_dir").value()), dir / "home/桌面/砚帆");

    // No HOME: the user database's home folder.
    unsetenv("HOME");
    auto r = calls.call("pdf_default_dir");
    ASSERT_TRUE(r.ok());
    // The real home folder differs between machines, so only the end of the path is compared.
    std::string answer = std::get<Json>(r.value());
    EXPECT_EQ(answer.substr(answer.size() - std::string("/砚帆").size()), "/砚帆");
}

}  // namespace
}  // namespace qb
