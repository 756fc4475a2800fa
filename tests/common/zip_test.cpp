/*
 * Runs ZipReader against four files that a Python script builds afresh for each test. The tests
 * open an archive from disk or from memory, look entries up by name or index, and read them whole.
 * Limits are lowered through the open options or the read call, so small archives are enough to
 * meet the checks on entry count, entry size, expansion ratio and total size.
 */
#include "common/zip.h"

#include <gtest/gtest.h>

#include "support/python.h"

namespace qb {
namespace {

using test::TempDir;

// A package with a normal part, a zero-filled part that deflates to almost nothing, and many
// tiny entries.
const char* kMakeZips = R"PY(
import sys, zipfile
d = sys.argv[1]
with zipfile.ZipFile(d + '/ok.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('xl/workbook.xml', '<workbook/>')
    z.writestr('[Content_Types].xml', 'types')
with zipfile.ZipFile(d + '/bomb.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('xl/worksheets/sheet1.xml', b'\0' * (8 << 20))
with zipfile.ZipFile(d + '/many.zip', 'w') as z:
    for i in range(300):
        z.writestr('e%d' % i, 'x')
open(d + '/text.zip', 'w').write('not a zip at all')
)PY";

class ZipReaderTest : public ::testing::Test {
  protected:
    // A failed ASSERT here makes gtest skip the test body, so no test runs on a folder without its
    // archives.
    void SetUp() override { ASSERT_TRUE(test::run_python(dir, kMakeZips, "'" + dir.path() + "'")); }
    TempDir dir;
};

TEST_F(ZipReaderTest, finds_parts_exactly_then_ignoring_case_and_reads_them) {
    auto zip = ZipReader::open(dir / "ok.zip");
    ASSERT_TRUE(zip.ok()) << zip.error_text();
    EXPECT_EQ(zip->entry_count(), 2u);
    // The stored name has no leading slash, so this lookup matches only because the slash is
    // ignored.
    auto exact = zip->find("/xl/workbook.xml");
    ASSERT_TRUE(exact);
    EXPECT_EQ(zip->entry_name(*exact), "xl/workbook.xml");
    auto nocase = zip->find("XL/Workbook.XML");
    ASSERT_TRUE(nocase);
    EXPECT_EQ(*nocase, *exact);
    EXPECT_FALSE(zip->find("xl/styles.xml"));
    auto text = zip->read_all(*exact);
    ASSERT_TRUE(text.ok()) << text.error_text();
    EXPECT_EQ(*text, "<workbook/>");
}

TEST_F(ZipReaderTest, refuses_archives_and_entries_beyond_the_caps) {
    EXPECT_FALSE(ZipReader::open(dir / "text.zip").ok());
    EXPECT_FALSE(ZipReader::open(dir / "missing.zip").ok());
    EXPECT_FALSE(ZipReader::open(dir / "many.zip", {.max_entries = 100}).ok());
    // The same 300 entries open once the cap of 100 is gone, which shows that the count caused the
    // refusal above.
    EXPECT_TRUE(ZipReader::open(dir / "many.zip").ok());

    auto bomb = ZipReader::open(dir / "bomb.zip");
    ASSERT_TRUE(bomb.ok());
    // Over the per-read cap: refused from the directory before inflating.
    auto capped = bomb->read_all(0, 1 << 20);
    ASSERT_FALSE(capped.ok());
    EXPECT_NE(capped.error_text().find("too large"), std::string::npos);
    // Under the cap, but expanding about 1000 times: refused as a bomb.
    auto ratio = ZipReader::open(dir / "bomb.zip", {.ratio_check_above = 1 << 20});
    ASSERT_TRUE(ratio.ok());
    auto bombed = ratio->read_all(0);
    ASSERT_FALSE(bombed.ok());
    EXPECT_NE(bombed.error_text().find("expands too far"), std::string::npos);
    // With room, the same entry reads whole.
    EXPECT_EQ(bomb->read_all(0)->size(), size_t(8) << 20);
}

TEST_F(ZipReaderTest, reads_from_memory_and_caps_what_all_entries_expand_to) {
    const std::string text = test::read_text(dir / "text.zip");
    // The span only points into the string, so the string must outlive it; text and many are named
    // locals and do.
    auto bytes = [](const std::string& s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    EXPECT_FALSE(ZipReader::open_memory(bytes(text)).ok());

    const std::string many = test::read_text(dir / "many.zip");
    EXPECT_FALSE(ZipReader::open_memory(bytes(many), {.max_entries = 100}).ok());
    // 300 one-byte entries against a total of 250: the entries fit alone, not together.
    auto zip = ZipReader::open_memory(bytes(many), {.max_total_size = 250});
    ASSERT_TRUE(zip.ok()) << zip.error_text();
    std::uint64_t read = 0;
    Result<std::string> last = std::string();
    // The loop stops at the first refusal and leaves its error in last. Entries 0 to 249 bring the
    // total to 250 bytes, and entry 250 would make it 251.
    for (std::uint64_t i = 0; i < zip->entry_count() && last.ok(); ++i)
        if ((last = zip->read_all(i)).ok())
            ++read;
    EXPECT_EQ(read, 250u);
    ASSERT_FALSE(last.ok());
    EXPECT_NE(last.error_text().find("expands too far"), std::string::npos);
}

}  // namespace
}  // namespace qb
