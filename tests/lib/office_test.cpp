#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "lib/in_process.h"
#include "office_convert/office_convert.h"
#include "support/temp_dir.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_text;

constexpr const char* kNoEngine =
    "还没安装转换功能。请先点「立即下载安装」，或选择已下载好的安装文件。";
constexpr const char* kWindowsOnly = "这项功能目前仅 Windows 可用";

// The application folders live in the test's own temporary tree.
class Office : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        fs::create_directories(dir / "in");
    }
    Result<Answer> convert(const char* command, const std::string& input,
                           const std::string& output_dir) {
        return calls.call(command, Json{{"inputPath", input}, {"outputDir", output_dir}}.dump());
    }
    std::string engine_root() const {
        return dir / "data/com.merrowfield.quillbox/extensions/office";
    }
    std::string profiles() const {
        return dir / "cache/com.merrowfield.quillbox/libreoffice-profiles";
    }

    TempDir dir;
    InProcess calls;
};

TEST_F(Office, conversions_check_the_input_before_anything_else) {
    write_text(dir / "in/report.PDF", "%PDF-1.4");
    write_text(dir / "in/deck.PpTx", "x");
    fs::create_directory(dir / "in/folder.pdf");
    struct Case {
        const char* command;
        std::string input;
        std::string text;
    } cases[] = {
        {"pdf_to_docx", dir / "in/report.PDF", kNoEngine},
        {"office_to_pdf", dir / "in/deck.PpTx", kNoEngine},
        {"pdf_to_docx", dir / "in/missing.pdf", "文件不存在: " + (dir / "in/missing.pdf")},
        {"pdf_to_docx", dir / "in/folder.pdf", "文件不存在: " + (dir / "in/folder.pdf")},
        {"pdf_to_docx", dir / "in/notes.txt", "暂不支持该格式，请使用 .pdf"},
        {"office_to_pdf", dir / "in/old.doc", "暂不支持该格式，请使用 .docx / .xlsx / .pptx"},
        {"office_to_pdf", dir / "in/report.PDF", "暂不支持该格式，请使用 .docx / .xlsx / .pptx"},
        {"pdf_to_docx", dir / "in/..", "无效文件路径"},
        {"pdf_to_docx", "/", "无效文件路径"},
        {"pdf_to_docx", "", "无效文件路径"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert(c.command, c.input, dir / "out").error_text(), c.text) << c.input;
    EXPECT_TRUE(fs::is_directory(dir / "out"));  // made before the engine lookup failed
}

TEST_F(Office, output_folder_failure_comes_before_the_engine_lookup) {
    write_text(dir / "in/a.pdf", "%PDF");
    write_text(dir / "blocker", "x");
    EXPECT_EQ(convert("pdf_to_docx", dir / "in/a.pdf", dir / "blocker/out").error_text(),
              "创建输出目录失败: Not a directory");
}

TEST_F(Office, a_found_engine_still_ends_as_windows_only_and_leaves_no_profile) {
    write_text(dir / "in/a.pdf", "%PDF");
    write_text(dir / "in/b.xlsx", "x");
    struct Case {
        std::string where;
        bool found;
    } cases[] = {
        {"program/soffice.exe", true},
        {"libreoffice/program/soffice.exe", true},
        {"LibreOffice/program/soffice.exe", true},
        {"Program Files/LibreOffice/program/soffice.exe", true},
        {"program/soffice", false},
        {"soffice.exe", false},
    };
    for (const auto& c : cases) {
        fs::remove_all(engine_root());
        const std::string exe = engine_root() + "/" + c.where;
        fs::create_directories(fs::path(exe).parent_path());
        write_text(exe, "MZ");
        EXPECT_EQ(convert("pdf_to_docx", dir / "in/a.pdf", dir / "out").error_text(),
                  c.found ? "PDF 转 Word仅支持 Windows" : kNoEngine)
            << c.where;
        EXPECT_EQ(convert("office_to_pdf", dir / "in/b.xlsx", dir / "out").error_text(),
                  c.found ? "Office 转 PDF仅支持 Windows" : kNoEngine)
            << c.where;
    }
    EXPECT_TRUE(fs::is_directory(profiles()));
    EXPECT_TRUE(fs::is_empty(profiles()));
}

TEST_F(Office, the_engine_must_be_a_regular_file_links_followed) {
    write_text(dir / "in/a.pdf", "%PDF");
    write_text(dir / "real.exe", "MZ");
    fs::create_directories(engine_root() + "/program");
    fs::create_directories(engine_root() + "/libreoffice/program/soffice.exe");
    EXPECT_EQ(convert("pdf_to_docx", dir / "in/a.pdf", dir / "out").error_text(), kNoEngine);
    fs::create_symlink(dir / "gone.exe", engine_root() + "/program/soffice.exe");
    EXPECT_EQ(convert("pdf_to_docx", dir / "in/a.pdf", dir / "out").error_text(), kNoEngine);
    fs::remove(engine_root() + "/program/soffice.exe");
    fs::create_symlink(dir / "real.exe", engine_root() + "/program/soffice.exe");
    EXPECT_EQ(convert("pdf_to_docx", dir / "in/a.pdf", dir / "out").error_text(),
              "PDF 转 Word仅支持 Windows");
}

TEST_F(Office, profile_folders_differ_for_every_job) {
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) names.insert(next_office_profile_dir("/c"));
    EXPECT_EQ(names.size(), 50u);
    const std::string prefix = "/c/libreoffice-profiles/job-" + std::to_string(::getpid()) + "-";
    EXPECT_EQ(names.begin()->rfind(prefix, 0), 0u) << *names.begin();
}

TEST_F(Office, status_answers_are_constant_whatever_the_folder_holds) {
    fs::create_directories(engine_root() + "/program");
    write_text(engine_root() + "/program/soffice.exe", "MZ");
    write_text(engine_root() + "/manifest.json",
               R"({"id":"office","version":"7.6","installedAt":"1"})");
    EXPECT_EQ(
        calls.call_json("office_engine_available").value().dump(),
        R"({"available":false,"sofficePath":null,"source":"none","canInstallExtension":false})");
    EXPECT_EQ(calls.call_json("get_office_extension_status").value().dump(),
              R"({"available":false,"source":"none","version":null,"installDir":null,)"
              R"("sofficePath":null,"canInstall":false})");
}

TEST_F(Office, install_and_uninstall_are_refused) {
    EXPECT_EQ(calls.call("install_office_extension").error_text(), kWindowsOnly);
    EXPECT_EQ(calls.call("uninstall_office_extension").error_text(), kWindowsOnly);
    EXPECT_EQ(
        calls
            .call("install_office_extension_from_path", R"({"path":"/tmp/lo.zip","version":"7.6"})")
            .error_text(),
        kWindowsOnly);
    EXPECT_EQ(
        calls.call("install_office_extension_from_path", R"({"path":"/tmp/lo.zip"})").error_text(),
        kWindowsOnly);
    EXPECT_EQ(calls.call("install_office_extension_from_path", R"({"version":"7.6"})").error_text(),
              "invalid args `path` for command `install_office_extension_from_path`: command "
              "install_office_extension_from_path missing required key path");
    EXPECT_FALSE(fs::exists(dir / "data"));
}

}  // namespace
}  // namespace qb
