// CSV export against disks that cannot take the file: the previous file survives a failed write
// byte for byte, and a sheet whose bare separators cannot fit is refused before any byte.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "common/json.h"
#include "support/python.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_text;

std::string call_tool() {
    const char* build = std::getenv("QB_BUILD_DIR");
    return std::string(build ? build : ".") + "/quillbox-call";
}

std::string items(const std::string& input, const std::string& output) {
    return Json{{"items", {Json{{"inputPath", input}, {"outputPath", output}}}}}.dump();
}

TEST(CsvDisk, a_failed_write_keeps_the_previous_csv_and_leaves_nothing_else) {
    TempDir dir;
    // 200 rows of 2 KB: far more than the 64 KB the exporting process may write.
    ASSERT_TRUE(test::run_python(dir, R"(
import sys, openpyxl
wb = openpyxl.Workbook()
for r in range(1, 201):
    wb.active.cell(row=r, column=1, value="x" * 2000)
wb.save(sys.argv[1])
)",
                                 "'" + dir / "long.xlsx" + "'"));
    fs::create_directory(dir / "out");
    const std::string old = "\xEF\xBB\xBFprevious,export\n1,2\n";
    write_text(dir / "out/long.csv", old);

    // The file-size limit makes the write fail part way, as a full disk does; the signal it
    // raises is ignored so the write reports the failure instead.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string cmd = "prlimit --fsize=65536 '" + call_tool() + "' excel_to_csv_cmd '" +
                            items(dir / "long.xlsx", dir / "out/long.csv") + "' > '" +
                            dir / "answer.json" + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::signal(SIGXFSZ, SIG_DFL);

    const Json answer = Json::parse(read_text(dir / "answer.json"));
    EXPECT_FALSE(answer[0]["success"].get<bool>());
    EXPECT_EQ(answer[0]["error"].get<std::string>().rfind("写 CSV 行失败：", 0), 0u)
        << answer[0]["error"];
    EXPECT_EQ(read_text(dir / "out/long.csv"), old);
    EXPECT_EQ(test::file_names(dir / "out"), std::vector<std::string>{"long.csv"});
}

TEST(CsvDisk, a_sheet_that_cannot_fit_is_refused_before_any_byte) {
    TempDir dir;
    // Two cells in opposite corners make the used range the whole sheet: 16 GB of commas.
    ASSERT_TRUE(test::run_python(dir, R"(
import sys, openpyxl
wb = openpyxl.Workbook()
wb.active["A1"] = "a"
wb.active["XFD1048576"] = "z"
wb.save(sys.argv[1])
)",
                                 "'" + dir / "corner.xlsx" + "'"));
    // A 1 MB file system of its own (4 KB of it taken by the old file), in a mount namespace, so
    // the check meets a small disk whatever the machine's own disk holds.
    if (std::system("unshare -rm true 2>/dev/null") != 0)
        GTEST_SKIP() << "no mount namespace here";
    fs::create_directory(dir / "small");
    const std::string script =
        "mount -t tmpfs -o size=1m tmpfs \"$1\" && echo old > \"$1/corner.csv\" && "
        "\"$2\" excel_to_csv_cmd \"$3\" > \"$4\" 2>/dev/null && ls -A \"$1\" && cat "
        "\"$1/corner.csv\"";
    const std::string cmd = "unshare -rm sh -c '" + script + "' sh '" + dir / "small" + "' '" +
                            call_tool() + "' '" +
                            items(dir / "corner.xlsx", dir / "small/corner.csv") + "' '" +
                            dir / "answer.json" + "' > '" + dir / "after.txt" + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    const Json answer = Json::parse(read_text(dir / "answer.json"));
    EXPECT_FALSE(answer[0]["success"].get<bool>());
    EXPECT_EQ(answer[0]["error"], "CSV 过大：至少需要 16.0 GB ，磁盘剩余 1020.0 KB");
    EXPECT_EQ(read_text(dir / "after.txt"), "corner.csv\nold\n");
}

}  // namespace
}  // namespace qb
