// A JSON reader for command arguments. Our own because a generic tree spends tens of bytes per
// array element, and `pdf_save` receives whole files as arrays of numbers.
#include <emmintrin.h>

#include <charconv>
#include <cstring>

#include "common/json.h"
#include "common/text.h"

namespace qb {

namespace {

// Each nested array or object costs several stack frames, so depth is bounded before input can
// exhaust the stack. The outermost container has depth 1, so 128 levels pass and the 129th fails.
constexpr int kMaxDepth = 128;
// Keys of one object are kept in declaration order (a vector), so their number is capped.
constexpr size_t kMaxObjectKeys = 10000;

// Recursive-descent reader making one pass over the text. p_ moves from begin_ towards end_, and a
// parsing method that succeeds leaves it just past what it read; value() picks the method by the
// first character, and array() and object() call it again for their contents. The first failure
// ends the parse, handed up through TRY. Arrays start out as plain bytes and turn into JSON nodes
// only at the first element that is not a byte.
class Reader {
  public:
    // The text and the blobs are borrowed, so both must outlive the reader; the blobs are changed,
    // since object() moves them out.
    Reader(std::string_view text, std::vector<Bytes>& blobs)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), blobs_(blobs) {}

    Result<Json> document() {
        skip_ws();
        Json v = TRY(value(0));
        skip_ws();
        if (p_ != end_)
            return fail("trailing characters");
        return v;
    }

  private:
    Error fail(std::string_view what) const {
        return error(std::string(what) + " at position " + std::to_string(p_ - begin_));
    }

    void skip_ws() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool at(char c) const { return p_ < end_ && *p_ == c; }

    // Expects p_ on the value's first character, as callers skip white space themselves. `depth`
    // counts the containers already open around the value.
    Result<Json> value(int depth) {
        if (p_ >= end_)
            return fail("EOF while parsing a value");
        switch (*p_) {
            case '{':
                return object(depth + 1);
            case '[':
                return array(depth + 1);
            case '"': {
                std::string s = TRY(string());
                return Json(std::move(s));
            }
            case 't':
                return literal("true", Json(true));
            case 'f':
                return literal("false", Json(false));
            case 'n':
                return literal("null", Json(nullptr));
            default:
                if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9'))
                    return number();
                return fail("expected value");
        }
    }

    Result<Json> literal(std::string_view word, Json v) {
        if (static_cast<size_t>(end_ - p_) < word.size() ||
            std::memcmp(p_, word.data(), word.size()) != 0)
            return fail("expected value");
        p_ += word.size();
        return v;
    }

    // Checks the JSON grammar by hand first, since from_chars would also take forms JSON forbids,
    // such as 007 or a point with no digits after it.
    Result<Json> number() {
        const char* start = p_;
        bool negative = at('-');
        if (negative)
            ++p_;
        if (!(p_ < end_ && *p_ >= '0' && *p_ <= '9'))
            return fail("invalid number");
        if (*p_ == '0') {
            ++p_;
            if (p_ < end_ && *p_ >= '0' && *p_ <= '9')
                return fail("invalid number");
        } else {
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        bool integral = true;
        if (at('.')) {
            integral = false;
            ++p_;
            if (!(p_ < end_ && *p_ >= '0' && *p_ <= '9'))
                return fail("invalid number");
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        if (at('e') || at('E')) {
            integral = false;
            ++p_;
            if (at('+') || at('-'))
                ++p_;
            if (!(p_ < end_ && *p_ >= '0' && *p_ <= '9'))
                return fail("invalid number");
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        // Integers keep full 64-bit precision: a non-negative one becomes an unsigned node, a
        // negative one a signed node. One that does not fit, such as 18446744073709551616, falls
        // through and is read as a double.
        if (integral) {
            if (negative) {
                std::int64_t v;
                auto r = std::from_chars(start, p_, v);
                if (r.ec == std::errc() && r.ptr == p_)
                    return Json(v);
            } else {
                std::uint64_t v;
                auto r = std::from_chars(start, p_, v);
                if (r.ec == std::errc() && r.ptr == p_)
                    return Json(v);
            }
        }
        double d;
        auto r = std::from_chars(start, p_, d);
        if (r.ec == std::errc::result_out_of_range)
            return fail("number out of range");
        if (r.ec != std::errc() || r.ptr != p_)
            return fail("invalid number");
        return Json(d);
    }

    // Reads a plain integer 0..255 followed by a separator; leaves p_ alone when it is not one.
    bool byte_element(std::uint8_t& out) {
        const char* q = p_;
        unsigned v = 0;
        int digits = 0;
        while (q < end_ && *q >= '0' && *q <= '9' && digits < 4) {
            v = v * 10 + unsigned(*q - '0');
            ++q;
            ++digits;
        }
        // Four digits mean the number is too long, even if its value is small, as in 0001; a
        // leading zero, as in 07, is left for number() to refuse.
        if (digits == 0 || digits == 4 || v > 255 || (digits > 1 && *p_ == '0'))
            return false;
        // 1.0 and 1e2 are not plain integers and go to number(). No other follower is checked:
        // array() looks for the separator.
        if (q < end_ && (*q == '.' || *q == 'e' || *q == 'E'))
            return false;
        out = static_cast<std::uint8_t>(v);
        p_ = q;
        return true;
    }

    // The hot loop of a byte array: "n,n,n," with no white space (the page's form). Commas are
    // found 64 characters at a time, so each element is decoded from known bounds instead of a
    // chain of dependent loads; anything unusual is left to the careful path. Works on locals
    // and a small buffer: stores through a byte pointer may alias the members.
    void byte_run(Bytes& bytes) {
        // p stands at the start of an element whenever a loop turns, so stopping hands the careful
        // path a whole element. The array's last element, followed by "]" instead of a comma, is
        // always left to that path.
        const char* p = p_;
        const char* const end = end_;
        std::uint8_t buf[4096];
        size_t n = 0;
        auto flush = [&] {
            bytes.insert(bytes.end(), buf, buf + n);
            n = 0;
        };
        // Decodes the one to three digits before a comma; false when they are not a byte.
        auto element = [&](const char* at, size_t len) {
            // All three characters are read whatever the length, and `len` then picks the value:
            // for "205," the entries are 0, 2, 20 and 205, and len 3 gives 205. The caller must
            // have three readable characters at `at`.
            unsigned d0 = digit(at[0]), d1 = digit(at[1]), d2 = digit(at[2]);
            unsigned value[4] = {0, d0, d0 * 10 + d1, (d0 * 10 + d1) * 10 + d2};
            unsigned v = value[len & 3];
            // A len of 0 wraps in len - 1 and is refused, so ",," stops the run. The single | and
            // & evaluate all tests without branching.
            if ((len - 1 > 2) | (v > 255) | ((len > 1) & (d0 == 0)))
                return false;
            buf[n++] = static_cast<std::uint8_t>(v);
            return true;
        };
        // The four spare characters cover element() reading past a comma near the end of the
        // block: a start at 63 reads up to 65.
        while (end - p >= 64 + 4) {
            std::uint64_t commas = 0, digits = 0;
            for (int i = 0; i < 4; ++i) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
                // Subtracting '0' wraps smaller characters to large bytes: a comma, 0x2C, becomes
                // 0xFC. So the unsigned minimum with 9 leaves only the digits unchanged.
                __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
                __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
                __m128i is_comma = _mm_cmpeq_epi8(v, _mm_set1_epi8(','));
                commas |= std::uint64_t(unsigned(_mm_movemask_epi8(is_comma))) << (16 * i);
                digits |= std::uint64_t(unsigned(_mm_movemask_epi8(is_digit))) << (16 * i);
            }
            // A character that is neither digit nor comma ends the fast blocks, and so does a
            // block with no comma, which would not move p forward.
            if ((commas | digits) != ~std::uint64_t(0) || commas == 0)
                break;
            const char* start = p;
            bool ok = true;
            while (commas) {
                const char* comma = p + __builtin_ctzll(commas);
                commas &= commas - 1;
                if (!element(start, size_t(comma - start))) {
                    ok = false;
                    break;
                }
                start = comma + 1;
            }
            // Digits after the last comma belong to an element that may run on, so the next block
            // starts at them, overlapping this one.
            p = start;
            if (!ok)
                break;
            // A block adds at most 32 elements, two characters each, so 64 free places are more
            // than the next needs.
            if (n > sizeof buf - 64)
                flush();
        }
        while (end - p >= 4) {
            if (digit(p[0]) > 9)
                break;
            size_t len = 1 + (digit(p[1]) <= 9);
            len += len == 2 && digit(p[2]) <= 9;
            if (p[len] != ',' || !element(p, len))
                break;
            p += len + 1;
            if (n == sizeof buf)
                flush();
        }
        flush();
        p_ = p;
    }

    static unsigned digit(char c) { return unsigned(static_cast<unsigned char>(c)) - '0'; }

    Result<Json> array(int depth) {
        if (depth > kMaxDepth)
            return fail("recursion limit exceeded");
        ++p_;  // '['
        skip_ws();
        // An empty array gets an array node, where the byte path would give a binary one.
        if (at(']')) {
            ++p_;
            return Json::array();
        }
        Bytes bytes;
        // Room for every element up to the first "]": at most one per two characters. Pages
        // that are never written are never touched, so a generous reserve costs no memory.
        if (const void* close = std::memchr(p_, ']', size_t(end_ - p_)))
            bytes.reserve(size_t(static_cast<const char*>(close) - p_) / 2 + 1);
        bool compact = true;
        Json arr;
        for (;;) {
            skip_ws();
            std::uint8_t b;
            if (compact) {
                byte_run(bytes);
                // byte_run() may stop on white space after a comma, as in "1, 2", so it is skipped
                // again before the careful try.
                skip_ws();
            }
            if (compact && byte_element(b)) {
                bytes.push_back(b);
            } else {
                // The first element that is no byte turns the array into nodes: in [1,2,300] the
                // bytes 1 and 2 are copied over, then value() reads 300. The swap frees the byte
                // buffer at once, which clear() would keep.
                if (compact) {
                    compact = false;
                    arr = Json::array();
                    for (std::uint8_t x : bytes) arr.push_back(x);
                    Bytes().swap(bytes);
                }
                arr.push_back(TRY(value(depth)));
            }
            skip_ws();
            if (at(',')) {
                ++p_;
                continue;
            }
            if (at(']')) {
                ++p_;
                break;
            }
            return fail("expected `,` or `]`");
        }
        if (compact)
            return Json::binary(std::move(bytes));
        return arr;
    }

    Result<Json> object(int depth) {
        if (depth > kMaxDepth)
            return fail("recursion limit exceeded");
        ++p_;  // '{'
        Json obj = Json::object();
        skip_ws();
        if (at('}')) {
            ++p_;
            return obj;
        }
        for (;;) {
            skip_ws();
            if (!at('"'))
                return fail("key must be a string");
            std::string key = TRY(string());
            skip_ws();
            if (!at(':'))
                return fail("expected `:`");
            ++p_;
            skip_ws();
            Json v = TRY(value(depth));
            // Tested before the insertion, so 10000 members fit; the next one fails even if it
            // repeats a key.
            if (obj.size() >= kMaxObjectKeys)
                return fail("too many keys");
            // A repeated key keeps its first place and takes the last value.
            obj[key] = std::move(v);
            skip_ws();
            if (at(',')) {
                ++p_;
                continue;
            }
            if (at('}')) {
                ++p_;
                break;
            }
            return fail("expected `,` or `}`");
        }
        // Only an object whose sole key is $qbBin is a blob reference. number() makes non-negative
        // integers unsigned, so -1 and 1.0 fail the test, and N must be below the number of blobs.
        // The blob is moved, so a large one is not copied.
        if (obj.size() == 1 && obj.contains("$qbBin")) {
            const Json& n = obj["$qbBin"];
            if (!n.is_number_unsigned() || n.get<std::uint64_t>() >= blobs_.size())
                return fail("binary argument is missing");
            return Json::binary(std::move(blobs_[n.get<size_t>()]));
        }
        return obj;
    }

    Result<unsigned> hex4() {
        if (end_ - p_ < 4)
            return fail("EOF while parsing a string");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = *p_++;
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= unsigned(c - 'A' + 10);
            else
                return fail("invalid escape");
        }
        return v;
    }

    Result<std::string> string() {
        ++p_;  // opening quote
        std::string s;
        for (;;) {
            const char* run = p_;
            while (p_ < end_ && *p_ != '"' && *p_ != '\\' &&
                   static_cast<unsigned char>(*p_) >= 0x20)
                ++p_;
            // Runs end only at ASCII characters or the end of the text, so a multi-byte character
            // is never split between two checks.
            if (!is_valid_utf8(std::string_view(run, size_t(p_ - run))))
                return fail("invalid UTF-8 in string");
            s.append(run, p_);
            if (p_ >= end_)
                return fail("EOF while parsing a string");
            char c = *p_++;
            if (c == '"')
                return s;
            if (c != '\\')
                return fail("control character in string");
            if (p_ >= end_)
                return fail("EOF while parsing a string");
            char e = *p_++;
            switch (e) {
                case '"':
                    s += '"';
                    break;
                case '\\':
                    s += '\\';
                    break;
                case '/':
                    s += '/';
                    break;
                case 'b':
                    s += '\b';
                    break;
                case 'f':
                    s += '\f';
                    break;
                case 'n':
                    s += '\n';
                    break;
                case 'r':
                    s += '\r';
                    break;
                case 't':
                    s += '\t';
                    break;
                case 'u': {
                    unsigned cp = TRY(hex4());
                    if (cp >= 0xDC00 && cp <= 0xDFFF)
                        return fail("lone leading surrogate in hex escape");
                    // Characters above U+FFFF come as two escapes: D83D and DE00 give 0x10000 +
                    // 0xF400 + 0x200 = 0x1F600.
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                            return fail("unexpected end of hex escape");
                        p_ += 2;
                        unsigned lo = TRY(hex4());
                        if (lo < 0xDC00 || lo > 0xDFFF)
                            return fail("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    append_utf8(s, cp);
                    break;
                }
                default:
                    return fail("invalid escape");
            }
        }
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    std::vector<Bytes>& blobs_;
};

}  // namespace

Result<Json> parse_args_json(std::string_view text, std::vector<Bytes> blobs) {
    return Reader(text, blobs).document();
}

std::string describe_json(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float:
            return "floating point `" + v.dump() + "`";
        case Json::value_t::string:
            return "string " + v.dump();
        case Json::value_t::array:
        // An array of bytes was stored as a binary node, so both kinds must read as a sequence.
        case Json::value_t::binary:
            return "a sequence";
        case Json::value_t::object:
            return "a map";
        default:
            return "a value";
    }
}

}  // namespace qb
