/*
 * Writes a minimal Word package from plain text and counts the letters, digits and ideographs in
 * an existing one. For writing, docx_document_xml normalises line ends and turns each line into an
 * escaped paragraph, then write_text_docx zips that part with three fixed ones and replaces the
 * target in one step. For counting, docx_meaningful_chars opens the zip, reads the same document
 * part under a size limit, checks its UTF-8 and passes it to count_meaningful_chars. Both
 * directions walk characters with for_each_char, which relies on valid UTF-8.
 */
#include "lib/word_docx.h"

#include <fcntl.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <array>
#include <ctime>
#include <filesystem>

#include "common/file_write.h"
#include "common/text.h"
#include "common/zip.h"

namespace qb {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// The part name here, the Target in kPackageRels and kDocumentEntry all name the same part, so
// they must change together or a reader will not find the body.
constexpr std::string_view kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
    "  <Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
    "  <Default Extension=\"xml\" ContentType=\"application/xml\"/>\n"
    "  <Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>\n"
    "</Types>";

constexpr std::string_view kPackageRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
    "  <Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>\n"
    "</Relationships>";

constexpr std::string_view kDocumentStart =
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">\n"
    "  <w:body>";

// Page sizes are in twentieths of a point, so 1440 is 72 points, or one inch. The section
// properties must stay the last child of the body, after the paragraphs.
constexpr std::string_view kDocumentEnd =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
    "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\"/></w:sectPr>"
    "</w:body>\n</w:document>";

constexpr std::string_view kDocumentRels =
    "<Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>\n";

constexpr std::string_view kDocumentEntry = "word/document.xml";

// A .docx body far beyond any real document: larger is treated as a zip bomb.
constexpr std::uint64_t kMaxDocumentXml = 256ull << 20;

// Calls `fn(code_point, start, length)` for each character of valid UTF-8.
template <class Fn>
void for_each_char(std::string_view s, Fn fn) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const int32_t size = int32_t(s.size());
    int32_t i = 0;
    while (i < size) {
        int32_t start = i;
        UChar32 c;
        // Moves i past the whole character, so i - start is its length in bytes: a two-byte
        // character at offset 3 is reported with start 3 and length 2.
        U8_NEXT(bytes, i, size, c);
        fn(c, start, i - start);
    }
}

// Empty text counts as blank, since no character clears the flag.
bool is_blank(std::string_view text) {
    bool blank = true;
    for_each_char(text, [&](UChar32 c, int32_t, int32_t) { blank = blank && u_isUWhiteSpace(c); });
    return blank;
}

// Characters XML 1.0 forbids (controls other than tab and line feed) or that a Word reader
// refuses (U+FFFE, U+FFFF and the other non-characters) never reach the part.
bool dropped(UChar32 c) {
    if (c < 0x20)
        return c != '\t' && c != '\n' && c != '\r';
    return U_IS_UNICODE_NONCHAR(c);
}

// Builds one paragraph from one line, which must hold no line break. Markup characters become
// entities and the other characters are copied byte for byte unless dropped refuses them, so "a<b"
// yields the text "a&lt;b".
std::string paragraph(std::string_view line) {
    std::string escaped;
    for_each_char(line, [&](UChar32 c, int32_t start, int32_t len) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                if (!dropped(c))
                    escaped.append(line.substr(size_t(start), size_t(len)));
        }
    });
    // Also reached when the line held nothing but dropped characters.
    if (escaped.empty())
        return "<w:p/>";
    // Without the preserve attribute a reader may strip spaces at the start and end of the line.
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + escaped + "</w:t></w:r></w:p>";
}

// Turns both "\r\n" and a lone "\r" into "\n": "a\r\nb\rc" becomes "a\nb\nc". The splitting in
// docx_document_xml looks for "\n" alone.
std::string unify_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The search goes on after each hit in the old string, so inserted text is not scanned again
// within one call. The pattern must not be empty, or the position would never advance.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size())
        out.append(s, pos, hit - pos).append(to);
    out.append(s, pos);
    s = std::move(out);
}

}  // namespace

std::string docx_document_xml(std::string_view text) {
    std::string body;
    const std::string unified = unify_line_ends(text);
    // Text of nothing but white space, however many lines it has, becomes a single empty
    // paragraph, which keeps the body from having none.
    if (is_blank(unified)) {
        body = paragraph("");
    } else {
        std::string_view rest = unified;
        for (;;) {
            size_t nl = rest.find('\n');
            // At the last line nl is npos and substr takes all that is left. A final line break
            // therefore adds an empty paragraph: "a\n" gives one for "a" and one for "".
            body += paragraph(rest.substr(0, nl));
            if (nl == std::string_view::npos)
                break;
            rest.remove_prefix(nl + 1);
        }
    }
    std::string xml;
    xml.reserve(kDeclaration.size() + kDocumentStart.size() + body.size() + kDocumentEnd.size());
    xml.append(kDeclaration).append(kDocumentStart).append(body).append(kDocumentEnd);
    return xml;
}

Result<void> write_text_docx(const std::string& path, const std::string& text) {
    const fs::path parent = fs::path(path).parent_path();
    // A bare file name has no parent and goes to the current directory, so there is nothing to
    // create. Folders that already exist are no error.
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec)
            return error(fill("无法创建输出目录: {}", os_error_text(ec.value())));
    }

    const std::string content_types = std::string(kDeclaration).append(kContentTypes);
    const std::string package_rels = std::string(kDeclaration).append(kPackageRels);
    const std::string document = docx_document_xml(text);
    const std::string document_rels = std::string(kDeclaration).append(kDocumentRels);
    const std::array<ZipEntry, 4> entries{{
        {"[Content_Types].xml", content_types},
        {"_rels/.rels", package_rels},
        {kDocumentEntry, document},
        {"word/_rels/document.xml.rels", document_rels},
    }};
    auto archive = zip_deflated(entries, std::time(nullptr));
    if (!archive.ok())
        return error(fill("写 Word 失败: {}", archive.error_text()));
    // Written beside the target and renamed, so a failed write never leaves half a document.
    if (auto r = write_file_atomic(path, archive.value()); !r.ok())
        return error(fill("无法创建 Word 文件: {}", r.error_text()));
    return {};
}

// Strips the tags, decodes the five named entities and counts what remains, one per character
// whatever its byte length. "<w:t>A1 &amp; B</w:t>" leaves "A1 & B" and counts 3: A, 1 and B.
std::uint32_t count_meaningful_chars(std::string_view document_xml) {
    std::string text;
    bool in_markup = false;
    // Tags go before entities are decoded, so a "<" that came from "&lt;" is kept as text and not
    // taken for the start of a tag. Comparing single bytes works because no byte of a multi-byte
    // UTF-8 character equals "<" or ">".
    for (char ch : document_xml) {
        if (ch == '<')
            in_markup = true;
        else if (ch == '>')
            in_markup = false;
        else if (!in_markup)
            text += ch;
    }
    // Plain replacement in this order, so "&amp;lt;" becomes "&lt;" and stays so.
    replace_all(text, "&lt;", "<");
    replace_all(text, "&gt;", ">");
    // Left undecoded, each "&amp;" would add its three letters to the count.
    replace_all(text, "&amp;", "&");
    replace_all(text, "&quot;", "\"");
    replace_all(text, "&apos;", "'");

    std::uint32_t count = 0;
    for_each_char(text, [&](UChar32 c, int32_t, int32_t) {
        // Digits are listed by hand because they are not Alphabetic. Punctuation, spaces and
        // symbols match none of the tests.
        if ((c >= '0' && c <= '9') || (c >= 0x3400 && c <= 0x4DBF) ||
            (c >= 0x4E00 && c <= 0x9FFF) || u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
            ++count;
    });
    return count;
}

Result<std::uint32_t> docx_meaningful_chars(const std::string& path) {
    // The reader's own text would hide why the file itself could not be opened.
    auto file = InputFile::open(path);
    if (!file.ok())
        return error(fill("打不开 Word 文件: {}", file.error_text()));
    auto archive = ZipReader::open(std::move(file).value());
    if (!archive.ok())
        return error(fill("Word 文件损坏: {}", archive.error_text()));
    auto entry = archive->find(kDocumentEntry);
    if (!entry)
        return error("Word 里没有正文");
    // The limit also keeps the text well inside the 32-bit offsets of for_each_char: 256 MiB is
    // 268,435,456 bytes.
    auto xml = archive->read_all(*entry, kMaxDocumentXml);
    if (!xml.ok())
        return error(fill("读 Word 正文失败: {}", xml.error_text()));
    // Must come before the count, whose character walk expects valid UTF-8.
    if (!is_valid_utf8(xml.value()))
        return error("读 Word 正文失败: invalid UTF-8");
    return count_meaningful_chars(xml.value());
}

}  // namespace qb
