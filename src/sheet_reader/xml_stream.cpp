/*
 * Delivers a zip entry's XML to an XmlHandler as start, end and text events. parse_xml_part tries
 * the in-place scanner first and, when that declines the encoding, opens the entry again and runs
 * it through Expat. On the Expat path one State object travels as user data: the C callbacks turn
 * Expat's strings into views, call the handler, and on a failure record the reason and stop the
 * parser.
 */
#include "sheet_reader/xml_stream.h"

#include <expat.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/text.h"
#include "sheet_reader/xml_scan.h"

namespace qb::sheet {

namespace {

// U+0001 is not a legal XML character, so it cannot occur inside a name or namespace URI.
constexpr char kNsSep = '\x01';

// Expat joins URI and local name with the separator, so "urn:x\x01row" becomes "row"; a name in no
// namespace has no separator and passes whole.
std::string_view local_name(const char* name) {
    const char* sep = std::strrchr(name, kNsSep);
    return sep ? std::string_view(sep + 1) : std::string_view(name);
}

struct ParserFree {
    void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

struct State {
    XML_Parser parser;
    XmlHandler& handler;
    std::vector<XmlAttr> attrs;
    std::string failure;  // set when a handler or the DOCTYPE check stopped the parser

    void stop(std::string why) {
        // Expat may still deliver some callbacks after a stop, so only the first reason is kept.
        if (failure.empty())
            failure = std::move(why);
        XML_StopParser(parser, XML_FALSE);
    }
};

void on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
    auto* s = static_cast<State*>(data);
    s->attrs.clear();
    for (; attrs[0]; attrs += 2) s->attrs.push_back({local_name(attrs[0]), attrs[1]});
    auto r = s->handler.start(local_name(name), s->attrs);
    if (!r.ok())
        s->stop(r.error_text());
}

void on_end(void* data, const XML_Char* name) {
    auto* s = static_cast<State*>(data);
    auto r = s->handler.end(local_name(name));
    if (!r.ok())
        s->stop(r.error_text());
}

void on_text(void* data, const XML_Char* chars, int len) {
    static_cast<State*>(data)->handler.text(std::string_view(chars, std::size_t(len)));
}

void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<State*>(data)->stop("DOCTYPE is not allowed");
}

// Expat reads the parts in other encodings (UTF-16, Latin-1), which the in-place scanner leaves.
Result<void> parse_with_expat(ZipStream& in, XmlHandler& handler) {
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS(nullptr, kNsSep));
    if (!parser)
        return error("out of memory");
    State state{parser.get(), handler, {}, {}};
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_text);
    XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);

    auto failed = [&]() -> Error {
        // A stop from a callback also makes XML_Parse fail, but with a generic abort code, so the
        // recorded reason goes first.
        if (!state.failure.empty())
            return error(fill("{}: {}", in.name(), state.failure));
        return error(fill("{}: XML error at line {}: {}", in.name(),
                          std::to_string(XML_GetCurrentLineNumber(parser.get())),
                          XML_ErrorString(XML_GetErrorCode(parser.get()))));
    };
    std::vector<char> buf(1 << 16);
    for (;;) {
        const std::size_t got = TRY(in.read(buf.data(), buf.size()));
        // An empty read means the end of the entry; passing it as the final chunk lets Expat
        // report a document left unclosed.
        if (XML_Parse(parser.get(), buf.data(), int(got), got == 0) != XML_STATUS_OK)
            return failed();
        if (got == 0)
            return {};
    }
}

}  // namespace

std::optional<std::string_view> xml_attr(std::span<const XmlAttr> attrs, std::string_view name) {
    for (const XmlAttr& a : attrs)
        if (a.name == name)
            return a.value;
    return std::nullopt;
}

Result<void> parse_xml_part(const ZipReader& zip, std::uint64_t index, XmlHandler& handler,
                            std::uint64_t cap) {
    auto in = TRY(zip.open_entry(index, cap));
    if (auto scanned = scan_utf8_xml(in, handler))
        return std::move(*scanned);
    // The first stream may already be partly consumed, so Expat needs a fresh one that starts at
    // the first byte.
    auto again = TRY(zip.open_entry(index, cap));
    return parse_with_expat(again, handler);
}

}  // namespace qb::sheet
