/*
 * Checks how plain text becomes a Word document and how the meaningful characters of one are
 * counted. The first tests call the XML builder and the counter on strings; the fixture's tests
 * send the commands in process and look at real files in a temporary folder. Damaged inputs are
 * made by zipping chosen entries and, for false sizes, patching the headers afterwards, so a
 * failure text can be tied to one step of reading.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/zip.h"
#include "lib/in_process.h"
#include "lib/word_docx.h"
#include "support/temp_dir.h"

namespace qb {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

// Cuts out what lies between the body tag and the section settings, so the cases name only
// paragraphs; the frame around them has a test of its own.
std::string body_of(std::string_view text) {
    const std::string xml = docx_document_xml(text);
    const std::string start = "<w:body>", end = "<w:sectPr>";
    size_t a = xml.find(start) + start.size();
    return xml.substr(a, xml.find(end) - a);
}

// Does no escaping: a case passes the text as it must stand in the XML, for example `x&lt;y`.
std::string para(std::string_view t) {
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + std::string(t) + "</w:t></w:r></w:p>";
}

// CR LF, a lone CR and LF each end a line. Text that is blank throughout shrinks to one empty
// paragraph, but beside real text blank lines are kept, so `a\n` gives two paragraphs. The case
// with a NUL passes its length, 6, and adds the `c` separately because `\x0cc` would be read as
// one longer escape.
TEST(WordDocx, turns_lines_into_escaped_paragraphs) {
    struct Case {
        std::string text;
        std::string body;
    } cases[] = {
        {"", "<w:p/>"},
        {" \n \n", "<w:p/>"},
        {"\u3000\t\n", "<w:p/>"},
        {"a\r\nb\rc", para("a") + para("b") + para("c")},
        {"a\n", para("a") + "<w:p/>"},
        {"\n\na\n\nb", "<w:p/><w:p/>" + para("a") + "<w:p/>" + para("b")},
        {"x<y&z>", para("x&lt;y&amp;z&gt;")},
        {"say \"hi\" it's", para("say &quot;hi&quot; it's")},
        {"\a\nx", "<w:p/>" + para("x")},
        {"\tindented\t", para("\tindented\t")},
        {"  lead", para("  lead")},
        // Characters no XML reader accepts are dropped, a line made only of them is empty.
        {std::string("a\0b\x1f\x0b\x0c", 6) + "c", para("abc")},
        {"\uFFFE\uFFFF\uFDD0\U0010FFFF", "<w:p/>"},
        {"中文\U0001F600\u00A0\u007F", para("中文\U0001F600\u00A0\u007F")},
    };
    // PrintToString shows control characters in escaped form, so a failing case can be recognised
    // in the output.
    for (const auto& c : cases)
        EXPECT_EQ(body_of(c.text), c.body) << testing::PrintToString(c.text);
}

// Compared byte for byte, so even a changed blank or line break in the frame fails here.
TEST(WordDocx, document_part_is_exactly_the_fixed_frame) {
    EXPECT_EQ(docx_document_xml("Hi"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<w:document "
              "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">\n"
              "  <w:body>" +
                  para("Hi") +
                  "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" "
                  "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\"/></w:sectPr></w:body>\n"
                  "</w:document>");
}

// The text goes in raw so that cases can bring entities and tags. The attribute value `abc1` is
// there to be ignored: counting it would put each result 4 too high.
std::string in_document(std::string_view text) {
    return "<?xml version=\"1.0\"?><w:document xmlns:w=\"urn:w\"><w:body><w:p><w:r w:x=\"abc1\">"
           "<w:t>" +
           std::string(text) + "</w:t></w:r></w:p></w:body></w:document>";
}

TEST(WordDocx, counts_digits_ideographs_and_letters_of_the_text_only) {
    struct Case {
        std::string text;
        std::uint32_t count;
    } cases[] = {
        {"第1章 Hello, 世界!", 10},
        {"&amp;lt;", 2},
        {"&lt;", 0},
        {"&#25991;", 5},
        {"&amp;quot;&apos;&gt;", 0},
        {"\u3400\u4DBF\u9FFF\uF900", 4},
        {"Ελλάδα кот かな 한 é", 13},
        {"\u2460\u00B2\u0663\uFF01 \U0001F600\u2603", 0},
        {"</w:t></w:r><w:r><w:t>x", 1},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(count_meaningful_chars(in_document(c.text)), c.count) << c.text;
}

class WordDocxCommands : public ::testing::Test {
  protected:
    Result<Answer> write(const std::string& path, const std::string& text) {
        return calls.call("write_text_docx", Json{{"path", path}, {"text", text}}.dump());
    }
    // Declared before `calls`, so the folder outlives the caller that works in it.
    TempDir dir;
    InProcess calls;
};

// With umask 022 an ordinary new file gets 0666 less 022, which is 0644. A file made through
// mkstemp would have 0600 unless its mode were changed.
TEST_F(WordDocxCommands, writes_a_new_file_with_folders_and_the_usual_mode) {
    ::umask(022);
    auto r = write(dir / "a/b/out.docx", "Hello");
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_TRUE(std::get<Json>(r.value()).is_null());
    struct stat st;
    ASSERT_EQ(::stat((dir / "a/b/out.docx").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(read_text(dir / "a/b/out.docx").substr(0, 4), std::string("PK\3\4"));
}

TEST_F(WordDocxCommands, replaces_an_existing_file_leaving_no_temporary_behind) {
    // The old content is far longer than the new document, so a write that failed to drop the old
    // tail would break the size limit below.
    write_text(dir / "out.docx", std::string(100000, 'x'));
    ASSERT_TRUE(write(dir / "out.docx", "Hello").ok());
    EXPECT_EQ(read_text(dir / "out.docx").substr(0, 2), "PK");
    EXPECT_LT(read_text(dir / "out.docx").size(), 5000u);
    auto entries = std::filesystem::directory_iterator(dir.path());
    // One entry means the document alone; a temporary file left beside it would make two.
    EXPECT_EQ(std::distance(begin(entries), end(entries)), 1);
}

TEST_F(WordDocxCommands, names_the_step_that_failed) {
    // A plain file standing where a folder is needed fails the first step, and a folder standing
    // at the target's own name fails the second.
    write_text(dir / "file", "x");
    std::filesystem::create_directory(dir / "folder.docx");
    EXPECT_EQ(write(dir / "file/sub/out.docx", "x").error_text(),
              "无法创建输出目录: Not a directory");
    EXPECT_EQ(write(dir / "folder.docx", "x").error_text(), "无法创建 Word 文件: Is a directory");
    EXPECT_EQ(calls.call("write_text_docx", Json{{"path", dir / "x.docx"}}.dump()).error_text(),
              "invalid args `text` for command `write_text_docx`: command write_text_docx missing "
              "required key text");
}

// The named entry is placed last, which `claiming_size` relies on when it looks for the last
// header.
std::string docx_with(std::string_view name, std::string_view content) {
    const ZipEntry entries[] = {{"[Content_Types].xml", "<Types/>"}, {name, content}};
    Bytes b = zip_deflated(entries, 0).value();
    return std::string(b.begin(), b.end());
}

// Overwrites the expanded size that the local and central headers of the one entry claim.
std::string claiming_size(std::string zip, std::uint32_t size) {
    // Zip numbers are stored lowest byte first: 1000 is 0x3E8 and becomes E8 03 00 00.
    auto put = [&](size_t at) {
        for (int i = 0; i < 4; ++i) zip[at + i] = char((size >> (8 * i)) & 0xff);
    };
    // Searching from the end finds the headers of the last entry, so `[Content_Types].xml` before
    // it keeps its true size.
    size_t local = zip.rfind(std::string("PK\3\4", 4));
    size_t central = zip.rfind(std::string("PK\1\2", 4));
    put(local + 22);
    put(central + 24);
    return zip;
}

TEST_F(WordDocxCommands, counts_a_written_document) {
    auto count = [&](const std::string& path) {
        return calls.call_json("docx_meaningful_chars", Json{{"path", path}}.dump());
    };
    ASSERT_TRUE(write(dir / "hello.docx", "Hello").ok());
    EXPECT_EQ(count(dir / "hello.docx").value(), 5);
    ASSERT_TRUE(write(dir / "mixed.docx", "第1章 Hello, 世界!\nx<y & 2\n\n").ok());
    // The first line counts 10 and `x<y & 2` adds x, y and 2. The escaped signs must come back as
    // signs, or the letters of `lt` and `amp` would be counted.
    EXPECT_EQ(count(dir / "mixed.docx").value(), 13);
}

TEST_F(WordDocxCommands, reading_fails_cleanly_on_files_that_are_not_documents) {
    auto count = [&](const std::string& path) {
        return calls.call("docx_meaningful_chars", Json{{"path", path}}.dump());
    };
    write_text(dir / "a.pdf", "%PDF-1.4\n%%EOF\n");
    write_text(dir / "no_body.docx", docx_with("word/other.xml", "<x/>"));
    write_text(dir / "bad_utf8.docx", docx_with("word/document.xml", "<w:t>ab\xff</w:t>"));
    // The entry really expands to 65536 bytes. A claim of 1000 is exceeded by the data, and a
    // claim of 300 MiB is refused for its own size; both give the same text.
    const std::string big(1 << 16, 'a');
    write_text(dir / "lying.docx", claiming_size(docx_with("word/document.xml", big), 1000));
    write_text(dir / "huge.docx", claiming_size(docx_with("word/document.xml", big), 300u << 20));
    struct Case {
        std::string file;
        std::string text;
    } cases[] = {
        {"missing.docx", "打不开 Word 文件: No such file or directory"},
        {"a.pdf", "Word 文件损坏: Not a zip archive"},
        {"no_body.docx", "Word 里没有正文"},
        {"bad_utf8.docx", "读 Word 正文失败: invalid UTF-8"},
        {"lying.docx", "读 Word 正文失败: zip entry too large: word/document.xml"},
        {"huge.docx", "读 Word 正文失败: zip entry too large: word/document.xml"},
    };
    for (const auto& c : cases) EXPECT_EQ(count(dir / c.file).error_text(), c.text) << c.file;
}

}  // namespace
}  // namespace qb
