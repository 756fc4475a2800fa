/*
 * Text helpers that work on bytes and keep no state between calls. The UTF-8 functions share one
 * strict sequence check, which returns a length or 0. Validation, repair and trimming all advance
 * by that length and differ in what they do on 0: fail, substitute or stop.
 */
#include "common/text.h"

#include <cstring>

namespace qb {

// One pass over the template, so a "{}" inside an inserted value is not filled again. Placeholders
// beyond the last value stay as written, and surplus values are ignored: "{}/{}" with just "a"
// gives "a/{}".
std::string fill(std::string_view templ, std::initializer_list<std::string_view> values) {
    std::string out;
    out.reserve(templ.size() + 32);
    auto next = values.begin();
    for (size_t i = 0; i < templ.size(); ++i) {
        if (templ[i] == '{' && i + 1 < templ.size() && templ[i + 1] == '}' &&
            next != values.end()) {
            out += *next++;
            ++i;
        } else {
            out += templ[i];
        }
    }
    return out;
}

std::string os_error_text(int err) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* s = strerror_r(err, buf, sizeof buf);
    return s;
}

namespace {

// Length of the valid UTF-8 sequence starting at p, or 0 when it is invalid.
size_t utf8_sequence(const unsigned char* p, size_t left) {
    unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    size_t n;
    // The smallest code point that needs `n` bytes. Anything below it is an overlong form, such as
    // C0 80 for zero, and is refused.
    uint32_t min;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (left < n)
        return 0;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. C3
    // A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    uint32_t cp = c & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Surrogates and values past the end of Unicode are well formed bit patterns but not valid
    // UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t n = utf8_sequence(p + i, bytes.size() - i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string out;
    out.reserve(bytes.size() + 8);
    size_t i = 0;
    while (i < bytes.size()) {
        size_t n = utf8_sequence(p + i, bytes.size() - i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Moves on by a single byte, so a good sequence right after a bad byte survives. A
            // cut-off E4 BD becomes two replacement characters.
            ++i;
        } else {
            out.append(bytes.data() + i, n);
            i += n;
        }
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

namespace {

int hex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// `out` is cleared first, so `in` must not view it. On false it holds what was decoded before the
// bad escape. Decoded bytes are not looked at again: "%2541" becomes "%41". A "+" stays a plus.
bool percent_decode(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.push_back(in[i]);
            continue;
        }
        // Both hex digits must lie inside the input, so "%4" at the end fails.
        if (i + 2 >= in.size())
            return false;
        int hi = hex(in[i + 1]);
        int lo = hex(in[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(char(hi * 16 + lo));
        i += 2;
    }
    return true;
}

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The code point of the valid sequence of `n` bytes at p.
char32_t decode_sequence(const unsigned char* p, size_t n) {
    // ASCII needs its own case, because the mask below would be 0x3F for `n` of 1 and would turn
    // 0x41 into 0x01.
    if (n == 1)
        return p[0];
    char32_t cp = p[0] & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (p[i] & 0x3F);
    return cp;
}

}  // namespace

// Returns a view into `text`, so the caller's bytes must outlive it. Invalid bytes count as
// content and stop the trimming on either side.
std::string_view trim_space(std::string_view text) {
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    size_t begin = 0, end = text.size();
    while (begin < end) {
        size_t n = utf8_sequence(p + begin, end - begin);
        if (n == 0 || !is_white_space(decode_sequence(p + begin, n)))
            break;
        begin += n;
    }
    while (end > begin) {
        // The last sequence starts at most three continuation bytes back.
        size_t start = end - 1;
        while (start > begin && end - start < 4 && (p[start] & 0xC0) == 0x80) --start;
        size_t n = utf8_sequence(p + start, end - start);
        // The sequence must fill the whole span up to `end`. For "x" followed by a stray 0x80 the
        // span is 2 bytes but `n` is 1, so trimming stops there.
        if (n != end - start || !is_white_space(decode_sequence(p + start, n)))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// The lead byte carries the length and the top bits, and each following byte carries six more.
// U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace qb
