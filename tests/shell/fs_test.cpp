/*
 * Checks the file facility the page calls, using real folders and links under a temporary
 * directory. The facility is given two application folders, while a third one stands for the rest
 * of the disk. Reading, testing for existence and creating folders are confined to the application
 * folders by the check that inside_folders() makes. Removing works on absolute paths anywhere, and
 * is limited by what it may delete instead.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "shell/fs_facility.h"
#include "support/temp_dir.h"

namespace qb::shell {
namespace {

namespace fs = std::filesystem;

class FsTest : public ::testing::Test {
  protected:
    // Creates the folder outside as well, so a refusal there is due to its location and not to a
    // missing folder.
    FsTest() {
        fs::create_directories(data);
        fs::create_directories(cache);
        fs::create_directories(outside);
    }
    Result<Json> call(const std::string& op, Json args) {
        ShellCall c{"main", std::move(args)};
        return facility->call(op, c, app);
    }
    // Returns the error text, or the answer in brackets when the call unexpectedly succeeds, so a
    // failed comparison shows what came back.
    std::string refusal(const std::string& op, Json args) {
        auto r = call(op, std::move(args));
        return r.ok() ? "(answered " + r.value().dump() + ")" : r.error_text();
    }

    // Order matters in these members: the paths are built from dir, and the facility is built from
    // the paths.
    test::TempDir dir;
    std::string data = dir / "data/com.merrowfield.quillbox";
    std::string cache = dir / "cache/com.merrowfield.quillbox";
    std::string outside = dir / "elsewhere";
    App app;
    std::unique_ptr<Facility> facility = fs_facility({data, cache});
};

TEST_F(FsTest, only_paths_inside_the_application_folders_pass) {
    fs::create_symlink(outside, data + "/link-out");
    // This sibling shares the full name of the data folder as a prefix. A plain text comparison
    // would let it in, so the check has to respect the folder boundary.
    fs::create_directories(dir / "data/com.merrowfield.quillbox-evil");
    const std::vector<std::string> folders = {data, cache};
    // Most of these paths do not exist, and they still pass: the check must work for files about
    // to be created. A ".." is fine as long as the result stays inside.
    for (const std::string& ok : {data, data + "/quillbox.db", cache + "/updates/new/x.json",
                                  data + "/a/../b.txt", data + "/"}) {
        EXPECT_TRUE(inside_folders(ok, folders).ok()) << ok;
    }
    // Covers relative and empty paths, ".." that climbs out, and a link inside the folder that
    // leads out, whether named itself or passed through. The explicit length of 4 keeps the zero
    // byte within the last path.
    for (const std::string& bad :
         {std::string("relative/x"), data + "/../x", data + "/a/../../x", outside + "/x",
          data + "/link-out/x", data + "/link-out", dir / "data/com.merrowfield.quillbox-evil/x",
          std::string("/etc/passwd"), std::string(""), data + std::string("/a\0b", 4)}) {
        auto r = inside_folders(bad, folders);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_TRUE(r.error_text().starts_with("不允许访问应用文件夹以外的路径")) << bad;
    }
}

TEST_F(FsTest, reads_text_creates_folders_and_tests_existence_inside) {
    test::write_text(data + "/note.txt", "砚帆\xff!");
    // The lone 0xff is not valid UTF-8 and comes back as the replacement character, so one bad
    // byte does not make the file unreadable.
    EXPECT_EQ(call("readTextFile", {{"path", data + "/note.txt"}}).value(), "砚帆\uFFFD!");
    EXPECT_EQ(call("exists", {{"path", data + "/note.txt"}}).value(), true);
    EXPECT_EQ(call("exists", {{"path", cache + "/nothing"}}).value(), false);

    EXPECT_TRUE(call("mkdir", {{"path", data + "/a/b/c"}, {"recursive", true}}).ok());
    EXPECT_TRUE(fs::is_directory(data + "/a/b/c"));
    // With recursive set, an existing folder counts as success. Without it, the same folder is an
    // error, and so is a missing parent.
    EXPECT_TRUE(call("mkdir", {{"path", data + "/a/b/c"}, {"recursive", true}}).ok());
    EXPECT_TRUE(refusal("mkdir", {{"path", data + "/a/b/c"}}).starts_with("文件夹已存在"));
    EXPECT_TRUE(refusal("mkdir", {{"path", data + "/x/y"}}).starts_with("创建文件夹失败"));

    test::write_text(outside + "/secret.txt", "secret");
    for (const char* op : {"readTextFile", "exists", "mkdir"}) {
        // The file does exist, yet "exists" is refused rather than answered, so the page learns
        // nothing about paths outside.
        EXPECT_TRUE(refusal(op, {{"path", outside + "/secret.txt"}})
                        .starts_with("不允许访问应用文件夹以外的路径"))
            << op;
    }
    EXPECT_FALSE(fs::exists(outside + "/secret.txt/x"));
    EXPECT_EQ(refusal("exists", Json::object()), "fs/exists 需要文本参数 `path`");
}

TEST_F(FsTest, removes_every_given_file_and_empty_folder_anywhere_never_a_full_one) {
    for (const char* name : {"a.tmp", "b.pdf", "target.txt", "full/kept.txt"}) {
        fs::create_directories(fs::path(outside + "/" + name).parent_path());
        test::write_text(outside + "/" + name, "x");
    }
    fs::create_symlink(outside + "/target.txt", outside + "/link");
    fs::create_symlink(outside + "/full", outside + "/folder-link");
    fs::create_directories(outside + "/empty");
    // Mixes paths that can go with ones that cannot. A failure does not stop the run: b.pdf comes
    // after the full folder in the list and is still removed.
    auto r = call("remove", {{"paths",
                              {outside + "/a.tmp", outside + "/full", outside + "/b.pdf",
                               outside + "/link", outside + "/folder-link", outside + "/empty",
                               outside + "/missing", "relative.txt"}}});
    ASSERT_FALSE(r.ok());
    // Files, links and the empty folder went; the full folder and every link's target stayed.
    EXPECT_FALSE(fs::exists(outside + "/a.tmp"));
    EXPECT_FALSE(fs::exists(outside + "/b.pdf"));
    // is_symlink looks at the link itself, where exists() would follow it and report on the
    // target.
    EXPECT_FALSE(fs::is_symlink(outside + "/link"));
    EXPECT_FALSE(fs::is_symlink(outside + "/folder-link"));
    EXPECT_FALSE(fs::exists(outside + "/empty"));
    EXPECT_TRUE(fs::exists(outside + "/target.txt"));
    EXPECT_TRUE(fs::exists(outside + "/full/kept.txt"));
    // The three failures are reported in the order the paths were given, one per line with no line
    // break at the end.
    EXPECT_EQ(r.error_text(), "只能删除空文件夹，不能删除有内容的文件夹：" + outside +
                                  "/full\n删除失败 " + outside +
                                  "/missing: No such file or directory\n" +
                                  "路径必须是绝对路径：relative.txt");
    test::write_text(outside + "/c.tmp", "x");
    EXPECT_EQ(call("remove", {{"paths", {outside + "/c.tmp"}}}).value(), nullptr);
    // A single text is not accepted in place of a list, even though it would name one file.
    EXPECT_EQ(refusal("remove", {{"paths", outside + "/c.tmp"}}), "fs/remove 需要路径列表 `paths`");
}

}  // namespace
}  // namespace qb::shell
