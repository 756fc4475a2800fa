// A non-validating XML scanner that works in place: the part inflates into one reused buffer,
// markup is parsed where it lies, and only text holding references or carriage returns is
// copied to be decoded. It checks what makes a document well-formed (UTF-8, legal characters,
// nesting, references, quoting), so it accepts and refuses what a conforming parser does.
#include "sheet_reader/xml_scan.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <vector>

#include "common/text.h"
#include "sheet_reader/read_ahead.h"

namespace qb::sheet {

namespace {

// First size of the scan buffer, 1 MiB; `refill` doubles it when a single token fills it.
constexpr std::size_t kChunk = std::size_t(1) << 20;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
// The equals sign is included because the same test ends attribute names.
bool ends_name(char c) {
    return is_space(c) || c == '/' || c == '>' || c == '=';
}

// Applied to numeric references such as `&#0;`, which spell a character in ASCII and so pass
// `check_utf8` whatever number they name.
bool legal_char(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Drops a namespace prefix: `x:row` becomes `row`, and a name without a colon stays whole.
[[gnu::always_inline]] inline std::string_view local_name(std::string_view qname) {
    const std::size_t colon = qname.rfind(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// How many bytes from the start of `s` hold complete, legal UTF-8 XML characters; `bad` is set
// when an illegal byte stops the check (an incomplete sequence at the end does not).
std::size_t check_utf8(const unsigned char* s, std::size_t n, bool& bad) {
    std::size_t i = 0;
    for (;;) {
        // Eight plain ASCII bytes at a time, none of them a control character.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            // The first test finds bytes of 0x80 and up. The second subtracts 0x20 from each byte,
            // so a smaller one borrows into its top bit: 0x09 becomes 0xE9, while 0x41 becomes
            // 0x21. Tabs and line feeds also stop the fast loop; the byte-wise code below then
            // decides whether the byte is legal.
            if ((w & 0x8080808080808080u) || ((w - 0x2020202020202020u) & ~w & 0x8080808080808080u))
                break;
            i += 8;
        }
        if (i >= n)
            return n;
        const unsigned c = s[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                bad = true;
                return i;
            }
            ++i;
            continue;
        }
        std::size_t len;
        // Range allowed for the second byte. The lead bytes E0, ED, F0 and F4 narrow it to shut
        // out overlong forms, surrogates and values above U+10FFFF.
        unsigned lo = 0x80, hi = 0xBF;
        // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            bad = true;
            return i;
        }
        // The sequence may continue in the next read, so this stops in front of it without setting
        // `bad`. `refill` checks it again from its first byte once more data is there.
        if (i + len > n)
            return i;
        if (s[i + 1] < lo || s[i + 1] > hi) {
            bad = true;
            return i;
        }
        for (std::size_t k = 2; k < len; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) {
                bad = true;
                return i;
            }
        // U+FFFE and U+FFFF are not characters XML allows.
        if (c == 0xEF && s[i + 1] == 0xBF && s[i + 2] >= 0xBE) {
            bad = true;
            return i;
        }
        i += len;
    }
}

// "<?xml … encoding="X" …?>" at the start names an encoding other than UTF-8, or a byte-order
// mark or the first bytes show UTF-16.
bool declares_other_encoding(std::string_view head) {
    // Strings with a zero byte need an explicit length, since a plain literal would end at the
    // zero.
    if (head.starts_with("\xFE\xFF") || head.starts_with("\xFF\xFE") ||
        head.starts_with(std::string_view("\0<", 2)) ||
        head.starts_with(std::string_view("<\0", 2)))
        return true;
    if (head.starts_with("\xEF\xBB\xBF"))
        head.remove_prefix(3);
    if (!head.starts_with("<?xml"))
        return false;
    // Keeps the search inside the declaration, so the word "encoding" further down the document
    // does not count. If no "?>" is in view, the whole head is searched.
    head = head.substr(0, head.find("?>"));
    const std::size_t at = head.find("encoding");
    if (at == std::string_view::npos)
        return false;
    std::string_view rest = head.substr(at + 8);
    while (!rest.empty() && (is_space(rest.front()) || rest.front() == '=')) rest.remove_prefix(1);
    // A declaration without a quoted encoding counts as UTF-8 here.
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\''))
        return false;
    const char quote = rest.front();
    rest.remove_prefix(1);
    std::string name(rest.substr(0, rest.find(quote)));
    // Encoding names ignore case: "UTF-8" becomes "utf-8" and is accepted, while "windows-1252"
    // makes the function return true.
    for (char& ch : name) ch = char(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    return name != "utf-8" && name != "utf8";
}

// Line feeds in [p, e); parts have few lines, so finding them beats counting bytes one by one.
std::uint64_t count_lines(const char* p, const char* e) {
    std::uint64_t n = 0;
    // When `p` reaches `e` the length is zero, memchr returns null and the loop ends.
    while ((p = static_cast<const char*>(std::memchr(p, '\n', std::size_t(e - p))))) {
        ++n;
        ++p;
    }
    return n;
}

// Works on a window of `buf_`: bytes from `pos_` to `checked_` are legal UTF-8 waiting to be
// parsed, and those from `checked_` to `end_` are not yet known to be legal and must not be
// parsed. `run` lets one step at a time consume a text run or a piece of markup and calls `refill`
// when a step lacks data. Views passed to the handler point into buffers that later steps
// overwrite, so they hold only during the call.
class Scanner {
  public:
    Scanner(ReadAhead& in, XmlHandler& handler) : in_(in), handler_(handler) {}

    // Returns no value when the part uses another encoding; the handler has then been given
    // nothing. Otherwise the result is success or the first error. State is not reset, so a
    // scanner serves one run.
    std::optional<Result<void>> run() {
        auto first = refill(true);
        if (!first.ok())
            return Result<void>(std::move(first).take_error());
        if (other_encoding_)
            return std::nullopt;
        // The byte-order mark is not content; left in place, it would be refused as text before
        // the root.
        if (std::string_view(buf_.data(), end_).starts_with("\xEF\xBB\xBF"))
            pos_ = 3;
        for (;;) {
            if (pos_ >= checked_) {
                // Also taken after an illegal byte, because `refill` sets `eof_` then; the
                // `invalid_` test behind the loop turns that into an error.
                if (eof_)
                    break;
                auto more = refill(false);
                if (!more.ok())
                    return Result<void>(std::move(more).take_error());
                continue;
            }
            const Step s = buf_[pos_] == '<' ? markup() : chars();
            if (s == Step::Failed)
                return Result<void>(failed());
            if (s == Step::More) {
                // No more input can complete the token: either an illegal byte cut it short or the
                // part ended inside it.
                if (eof_)
                    return Result<void>(invalid_
                                            ? syntax(checked_, "not well-formed (invalid token)")
                                            : syntax(pos_, "unclosed token"));
                auto more = refill(false);
                if (!more.ok())
                    return Result<void>(std::move(more).take_error());
            }
        }
        if (invalid_)
            return Result<void>(syntax(checked_, "not well-formed (invalid token)"));
        // A root must have been seen and closed, so an empty part fails here too.
        if (depth_ > 0 || !root_done_)
            return Result<void>(syntax(end_, "no element found"));
        return Result<void>();
    }

  private:
    // Done means `pos_` has moved past the token. More leaves `pos_` where it was, and the token
    // is parsed again from its start after a refill, so a step must not call the handler before it
    // is sure to have the whole token. Failed means the message is in `failure_`.
    enum class Step { Done, More, Failed };

    // Moves what is left to the front, reads more behind it and checks the new bytes.
    Result<void> refill(bool first) {
        if (pos_ > 0) {
            // Line feeds are counted before their bytes are dropped, since `syntax` can count only
            // what is still in the buffer.
            lines_ += count_lines(buf_.data(), buf_.data() + pos_);
            // Invalidates every view into the buffer, which is why refills happen only between
            // steps.
            std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
            end_ -= pos_;
            checked_ -= pos_;
            pos_ = 0;
        }
        // After the move above, a full buffer means that one unfinished token fills it, so it has
        // to grow. Without room the read would return zero and pass for the end of the part. The
        // first call grows the empty buffer to kChunk.
        if (end_ == buf_.size())
            buf_.resize(std::max(kChunk, buf_.size() * 2));
        const std::size_t got = TRY(in_.read(buf_.data() + end_, buf_.size() - end_));
        eof_ = got == 0;
        end_ += got;
        // Has to come before the UTF-8 check, which would report a UTF-16 part as malformed.
        if (first && declares_other_encoding(std::string_view(buf_.data(), end_))) {
            other_encoding_ = true;
            return {};
        }
        bool bad = false;
        // Starts at `checked_`, so bytes are not checked twice, except for a sequence cut by the
        // previous read.
        checked_ += check_utf8(reinterpret_cast<const unsigned char*>(buf_.data()) + checked_,
                               end_ - checked_, bad);
        // A sequence cut by the end of the part is as bad as an illegal byte.
        if (bad || (eof_ && checked_ < end_)) {
            invalid_ = true;
            eof_ = true;  // scan up to the bad byte, then stop
        }
        return {};
    }

    Error syntax(std::size_t at, const char* what) {
        const std::uint64_t line =
            lines_ + count_lines(buf_.data(), buf_.data() + std::min(at, end_));
        return error(
            qb::fill("{}: XML error at line {}: {}", in_.name(), std::to_string(line), what));
    }
    // Stores the message and leaves it to the caller to stop. `decode` and `reference` ignore the
    // returned step and return false, which their callers turn into Failed.
    Step fail(std::size_t at, const char* what) {
        failure_ = syntax(at, what).text;
        return Step::Failed;
    }
    // A handler's own refusal, named after the part only.
    Step refuse(const std::string& why) {
        failure_ = qb::fill("{}: {}", in_.name(), why);
        return Step::Failed;
    }
    Error failed() { return error(failure_); }

    // The text between two pieces of markup.
    Step chars() {
        const char* p = buf_.data() + pos_;
        const char* e = buf_.data() + checked_;
        const char* lt = static_cast<const char*>(std::memchr(p, '<', std::size_t(e - p)));
        // Text waits until the next '<' is in view, so a reference such as `&amp;` is never
        // decoded from two halves. At the end of input the rest is taken as it is, for instance a
        // line feed after the root.
        if (!lt) {
            if (!eof_)
                return Step::More;
            lt = e;
        }
        const std::string_view raw(p, std::size_t(lt - p));
        if (depth_ == 0) {
            // Outside the root only white space may stand, and it is not passed to the handler.
            for (char c : raw)
                if (!is_space(c))
                    return fail(pos_, root_done_ ? "junk after document element" : "syntax error");
        } else {
            std::string_view text = raw;
            // Most cells' text needs no change and goes to the handler as a view of the buffer,
            // without a copy.
            if (needs_decoding(raw, false)) {
                text_.clear();
                if (!decode(raw, false, text_))
                    return Step::Failed;
                text = text_;
            }
            handler_.text(text);
        }
        pos_ = std::size_t(lt - buf_.data());
        return Step::Done;
    }

    Step markup() {
        const std::size_t avail = checked_ - pos_;
        // The second byte decides what kind of markup this is.
        if (avail < 2)
            return Step::More;
        const char c = buf_[pos_ + 1];
        if (c == '/')
            return end_tag();
        if (c == '?')
            return instruction();
        if (c != '!')
            return start_tag();
        const std::string_view rest(buf_.data() + pos_, avail);
        // Searching from offset 4 keeps `<!-->` from closing itself with its own dashes.
        if (rest.starts_with("<!--"))
            return skip_past(4, "-->");
        if (rest.starts_with("<![CDATA["))
            return cdata();
        // With no DOCTYPE no entities can be declared, so `reference` needs only the five
        // predefined names.
        if (rest.starts_with("<!DOCTYPE"))
            return refuse("DOCTYPE is not allowed");
        // `<![CDATA[` and `<!DOCTYPE` are nine bytes long; anything shorter may still turn into
        // one of them.
        if (avail < 9 && !eof_)
            return Step::More;
        return fail(pos_, "syntax error");
    }

    // Skips markup that ends with `close`, looked for from `from` bytes on.
    Step skip_past(std::size_t from, std::string_view close) {
        const std::string_view rest(buf_.data() + pos_, checked_ - pos_);
        const std::size_t at = rest.find(close, from);
        if (at == std::string_view::npos)
            return Step::More;
        pos_ += at + close.size();
        // Once a comment has been passed, an XML declaration is no longer accepted.
        started_ = true;
        return Step::Done;
    }

    Step instruction() {
        const std::string_view rest(buf_.data() + pos_, checked_ - pos_);
        // Starts behind the opening "<?", so its question mark cannot also serve as the closing
        // one in `<?>`.
        const std::size_t at = rest.find("?>", 2);
        if (at == std::string_view::npos)
            return Step::More;
        const std::string_view body = rest.substr(2, at - 2);
        // The fourth character matters: `<?xml-stylesheet ...?>` is an ordinary instruction and
        // may come later. The size test guards `body[3]`.
        const bool declaration = body.starts_with("xml") && (body.size() == 3 || is_space(body[3]));
        if (declaration && started_)
            return fail(pos_, "XML or text declaration not at start of entity");
        started_ = true;
        pos_ += at + 2;
        return Step::Done;
    }

    Step cdata() {
        const std::string_view rest(buf_.data() + pos_, checked_ - pos_);
        const std::size_t at = rest.find("]]>", 9);
        if (at == std::string_view::npos)
            return Step::More;
        if (depth_ == 0)
            return fail(pos_, "syntax error");
        std::string_view raw = rest.substr(9, at - 9);
        // Line ends are the only thing to change here, since '&' and '<' stand for themselves in
        // CDATA: "a\r\nb" becomes "a\nb", and a lone carriage return also becomes a line feed.
        if (raw.find('\r') != std::string_view::npos) {
            text_.clear();
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '\r') {
                    text_ += '\n';
                    if (i + 1 < raw.size() && raw[i + 1] == '\n')
                        ++i;
                } else {
                    text_ += raw[i];
                }
            }
            raw = text_;
        }
        // The section is passed on apart from the text around it, so a handler can get the text of
        // one element in several calls.
        handler_.text(raw);
        pos_ += at + 3;
        return Step::Done;
    }

    // Collects all attributes first and calls the handler only once the closing '>' has been
    // found. Until then it can return More at any point, because `attrs_` and `decoded` start
    // afresh on each attempt.
    Step start_tag() {
        const char* b = buf_.data();
        const std::size_t e = checked_;
        std::size_t q = pos_ + 1;
        while (q < e && !ends_name(b[q])) ++q;
        // The name may go on in the next read, so reaching the end of the checked bytes does not
        // end it.
        if (q == e)
            return Step::More;
        const std::string_view name(b + pos_ + 1, q - pos_ - 1);
        if (name.empty())
            return fail(pos_, "not well-formed (invalid token)");
        if (depth_ == 0 && root_done_)
            return fail(pos_, "junk after document element");
        attrs_.clear();
        // Number of `pool_` strings in use for this tag; their storage is kept for later tags.
        std::size_t decoded = 0;
        bool self_closing = false;
        for (;;) {
            // Compared with `q` below to tell whether any white space was skipped, so that
            // `a="1"b="2"` is refused.
            const std::size_t before = q;
            while (q < e && is_space(b[q])) ++q;
            if (q == e)
                return Step::More;
            if (b[q] == '>') {
                ++q;
                break;
            }
            if (b[q] == '/') {
                if (q + 1 == e)
                    return Step::More;
                if (b[q + 1] != '>')
                    return fail(q, "not well-formed (invalid token)");
                q += 2;
                self_closing = true;
                break;
            }
            if (q == before)  // attributes are separated by white space
                return fail(q, "not well-formed (invalid token)");
            const std::size_t name_at = q;
            while (q < e && !ends_name(b[q])) ++q;
            if (q == e)
                return Step::More;
            const std::string_view attr(b + name_at, q - name_at);
            if (attr.empty())
                return fail(q, "not well-formed (invalid token)");
            while (q < e && is_space(b[q])) ++q;
            if (q == e)
                return Step::More;
            if (b[q] != '=')
                return fail(q, "not well-formed (invalid token)");
            ++q;
            while (q < e && is_space(b[q])) ++q;
            if (q == e)
                return Step::More;
            const char quote = b[q];
            if (quote != '"' && quote != '\'')
                return fail(q, "not well-formed (invalid token)");
            ++q;
            // Only the same kind of quote closes the value; the other kind may appear inside it.
            const char* close = static_cast<const char*>(std::memchr(b + q, quote, e - q));
            if (!close)
                return Step::More;
            std::string_view value(b + q, std::size_t(close - (b + q)));
            // Looks at the raw value, so a literal '<' is refused while `&lt;` passes.
            if (value.find('<') != std::string_view::npos)
                return fail(q, "not well-formed (invalid token)");
            q = std::size_t(close - b) + 1;
            if (attr == "xmlns" || attr.starts_with("xmlns:"))
                continue;  // namespace declarations are not attributes of the element
            if (needs_decoding(value, true)) {
                if (decoded == pool_.size())
                    pool_.emplace_back();
                std::string& out = pool_[decoded++];
                out.clear();
                if (!decode(value, true, out))
                    return Step::Failed;
                value = out;
            }
            // Field by field: a whole pair built first and then copied stalls on the copy.
            XmlAttr& a = attrs_.emplace_back();
            // The prefix is dropped, so `id` and `r:id` on one element both reach the handler as
            // `id`.
            a.name = local_name(attr);
            a.value = value;
        }
        started_ = true;
        const std::string_view local = local_name(name);
        if (auto r = handler_.start(local, attrs_); !r.ok())
            return refuse(r.error_text());
        // A self-closing element gets its end call at once and never enters `open_`; at depth 0 it
        // is the whole root.
        if (self_closing) {
            if (auto r = handler_.end(local); !r.ok())
                return refuse(r.error_text());
            if (depth_ == 0)
                root_done_ = true;
        } else {
            // `open_` only grows: entries at `depth_` and beyond are left from closed elements,
            // and their strings are reused.
            if (depth_ == open_.size())
                open_.emplace_back();
            open_[depth_++].assign(name);
        }
        // Moved last, so that errors above can still point at the start of the tag.
        pos_ = q;
        return Step::Done;
    }

    Step end_tag() {
        const char* b = buf_.data();
        const std::size_t e = checked_;
        std::size_t q = pos_ + 2;
        while (q < e && !ends_name(b[q])) ++q;
        if (q == e)
            return Step::More;
        const std::string_view name(b + pos_ + 2, q - pos_ - 2);
        while (q < e && is_space(b[q])) ++q;
        if (q == e)
            return Step::More;
        if (b[q] != '>')
            return fail(q, "not well-formed (invalid token)");
        // Compares names with their prefixes against the innermost open element, so `<a><b></a>`
        // fails at `</a>`.
        if (depth_ == 0 || open_[depth_ - 1] != name)
            return fail(pos_, "mismatched tag");
        if (--depth_ == 0)
            root_done_ = true;
        if (auto r = handler_.end(local_name(name)); !r.ok())
            return refuse(r.error_text());
        pos_ = q + 1;
        return Step::Done;
    }

    // A ']' in text counts only because it may begin the forbidden "]]>"; text such as `A[1]`
    // takes the slower path and comes out unchanged.
    static bool needs_decoding(std::string_view raw, bool attr) {
        for (char c : raw)
            if (c == '&' || c == '\r' || (attr ? (c == '\t' || c == '\n') : c == ']'))
                return true;
        return false;
    }

    // References resolved and line ends normalised; attribute values also turn white space
    // characters into spaces.
    bool decode(std::string_view raw, bool attr, std::string& out) {
        // Appends to `out`, which the caller has to clear first.
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == '&') {
                const std::size_t semi = raw.find(';', i + 1);
                if (semi == std::string_view::npos) {
                    fail(pos_, "not well-formed (invalid token)");
                    return false;
                }
                const std::string_view ref = raw.substr(i + 1, semi - i - 1);
                // The referenced character goes straight to `out`, so `&#10;` in an attribute
                // stays a line feed, while a literal one becomes a space.
                if (!reference(ref, out))
                    return false;
                // The loop's own increment then steps past the semicolon.
                i = semi;
            } else if (c == '\r') {
                // A carriage return with a line feed behind it counts as one line end: "a\r\nb"
                // gives "a b" in an attribute and two lines in text.
                out += attr ? ' ' : '\n';
                if (i + 1 < raw.size() && raw[i + 1] == '\n')
                    ++i;
            } else if (attr && (c == '\t' || c == '\n')) {
                out += ' ';
            } else if (!attr && c == ']' && raw.substr(i).starts_with("]]>")) {
                fail(pos_, "not well-formed (invalid token)");
                return false;
            } else {
                out += c;
            }
        }
        return true;
    }

    bool reference(std::string_view ref, std::string& out) {
        if (ref.starts_with('#')) {
            // Only a lower-case x marks hexadecimal; in `&#X41;` the X is read as a decimal digit
            // and refused.
            const bool hex = ref.size() > 1 && ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            std::uint32_t cp = 0;
            auto r =
                std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            // The whole reference must be digits and fit 32 bits: `#x41` gives 65, 'A', while
            // `#12z` stops short of the end and fails.
            if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
                fail(pos_, "not well-formed (invalid token)");
                return false;
            }
            if (!legal_char(cp)) {
                fail(pos_, "reference to invalid character number");
                return false;
            }
            append_utf8(out, cp);
            return true;
        }
        static const std::pair<std::string_view, char> kNamed[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& [name, ch] : kNamed)
            if (ref == name) {
                out += ch;
                return true;
            }
        fail(pos_, "undefined entity");
        return false;
    }

    ReadAhead& in_;
    XmlHandler& handler_;
    std::string buf_;
    // Offsets into `buf_`, with pos_ <= checked_ <= end_ <= buf_.size() between steps.
    std::size_t pos_ = 0, end_ = 0, checked_ = 0;
    // Line number of the first byte now in the buffer.
    std::uint64_t lines_ = 1;
    // `eof_` means that no more will be read, which is also so after an illegal byte; `invalid_`
    // tells the two apart.
    bool eof_ = false, invalid_ = false, other_encoding_ = false;
    bool started_ = false, root_done_ = false;
    std::size_t depth_ = 0;
    std::vector<std::string> open_;  // names of the open elements, as written
    // Views into `buf_` or `pool_`, valid for the current tag only.
    std::vector<XmlAttr> attrs_;
    std::deque<std::string> pool_;  // decoded attribute values; a deque keeps views valid
    // Holds decoded text or CDATA until the next piece that needs changing.
    std::string text_;
    std::string failure_;
};

}  // namespace

// An empty result means the part is not UTF-8 and has to be read some other way; by then bytes
// have already been taken from `in`.
std::optional<Result<void>> scan_utf8_xml(ZipStream& in, XmlHandler& handler) {
    ReadAhead ahead(in);
    return Scanner(ahead, handler).run();
}

}  // namespace qb::sheet
