// Names of output sheets and files. Characters are Unicode scalar values throughout, so a cut
// never splits a character.
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "common/text.h"
#include "excel_workbook/excel_workbook.h"

namespace qb {

namespace {

constexpr std::size_t kSafeNameChars = 28;  // leaves room for "_2" … "_99" within 31
// The longest sheet name Excel accepts.
constexpr std::size_t kMaxSheetNameChars = 31;

// Ill-formed UTF-8 does not fail: U8_NEXT moves `i` on, gives a negative value, and U+FFFD takes
// its place.
std::u32string scalars(std::string_view s) {
    std::u32string out;
    int32_t i = 0;
    const int32_t n = int32_t(s.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(s.data(), i, n, c);
        out += c < 0 ? char32_t(0xFFFD) : char32_t(c);
    }
    return out;
}

std::string utf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) append_utf8(out, c);
    return out;
}

bool replaced_in_names(char32_t c, bool brackets) {
    return c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' ||
           c == '\\' || c == '|' || c <= 0x1F || (c >= 0x7F && c <= 0x9F) ||
           (brackets && (c == '[' || c == ']'));
}

void trim_white_space(std::u32string& s) {
    while (!s.empty() && u_isUWhiteSpace(UChar32(s.back()))) s.pop_back();
    std::size_t start = 0;
    while (start < s.size() && u_isUWhiteSpace(UChar32(s[start]))) ++start;
    s.erase(0, start);
}

}  // namespace

// The root locale keeps the result independent of the user's language; Turkish rules, for one,
// lower "I" to a dotless letter.
std::string fold_case(std::string_view s) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

bool is_excel(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A dot must lie inside the name: "a.xlsx/b" and ".xlsx" are both refused.
    if (dot == std::string_view::npos || dot == 0)
        return false;
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return ext == "xls" || ext == "xlsx" || ext == "xlsm" || ext == "xlsb";
}

// Bad characters are replaced first, then the ends are trimmed, and the cut comes last: " ..a/b. "
// becomes " ..a_b. ", then "..a_b.", then "a_b".
std::string clean_name(std::string_view name, bool brackets, std::size_t max_chars) {
    std::u32string s = scalars(name);
    for (char32_t& c : s)
        if (replaced_in_names(c, brackets))
            c = '_';
    trim_white_space(s);
    std::size_t start = 0, end = s.size();
    while (start < end && s[start] == '.') ++start;
    while (end > start && s[end - 1] == '.') --end;
    s = s.substr(start, end - start);
    // Removing dots can uncover more white space: ". a ." leaves " a " and then "a".
    trim_white_space(s);
    if (s.size() > max_chars)
        s.resize(max_chars);
    return s.empty() ? "表" : utf8(s);
}

std::string safe_sheet_name(std::string_view name) {
    return clean_name(name, true, kSafeNameChars);
}

// A base that is free from the start is used at its full length; only suffixed names are cut.
std::string unique_name(std::string_view base, std::set<std::string>& used) {
    std::string candidate(base);
    const std::u32string base_chars = scalars(base);
    // Each try starts again from `base`, cut so that the suffix still fits in 31 characters. A
    // 31-character base already taken keeps 29 characters plus "_2"; with "_10" it keeps 28.
    for (unsigned n = 2; used.contains(fold_case(candidate)); ++n) {
        const std::string suffix = "_" + std::to_string(n);
        const std::size_t keep =
            suffix.size() > kMaxSheetNameChars ? 0 : kMaxSheetNameChars - suffix.size();
        candidate = utf8(std::u32string_view(base_chars).substr(0, keep)) + suffix;
    }
    used.insert(fold_case(candidate));
    return candidate;
}

bool range_is_blank(const SheetShape& shape) {
    return shape.blank;
}

}  // namespace qb
