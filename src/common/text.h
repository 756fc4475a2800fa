// Small text helpers shared by every module.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qb {

// Fills each "{}" of a message template in order, so texts stay written as the interface shows
// them.
std::string fill(std::string_view templ, std::initializer_list<std::string_view> values);

template <class... Args>
std::string fill(std::string_view templ, const Args&... values) {
    return fill(templ, {std::string_view(values)...});
}

// The system's description of an errno value ("No such file or directory").
std::string os_error_text(int err);

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// ASCII letters in lower case; every other byte as it is.
std::string ascii_lower(std::string_view text);

// Percent-decodes a URL part exactly once; false on a malformed escape.
bool percent_decode(std::string_view in, std::string& out);

// Without leading and trailing Unicode white space (U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000); other bytes are kept as they
// are.
std::string_view trim_space(std::string_view text);

// Appends the UTF-8 form of the code point `cp`.
void append_utf8(std::string& out, char32_t cp);

}  // namespace qb
