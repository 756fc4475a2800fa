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

// Appends the UTF-8 form of the code point `cp`.
void append_utf8(std::string& out, char32_t cp);

}  // namespace qb
