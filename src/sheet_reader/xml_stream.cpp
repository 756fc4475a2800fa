#include "sheet_reader/xml_stream.h"

#include <expat.h>

#include <cstring>
#include <memory>

#include "common/text.h"

namespace qb::sheet {

namespace {

constexpr char kNsSep = '\x01';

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
    std::string failure;  // set when a handler or the DOCTYPE check stopped the parser

    void stop(std::string why) {
        if (failure.empty())
            failure = std::move(why);
        XML_StopParser(parser, XML_FALSE);
    }
};

void on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
    auto* s = static_cast<State*>(data);
    auto r = s->handler.start(local_name(name), attrs);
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

}  // namespace

const char* xml_attr(const char** attrs, std::string_view name) {
    for (; attrs[0]; attrs += 2)
        if (local_name(attrs[0]) == name)
            return attrs[1];
    return nullptr;
}

Result<void> parse_xml_part(const ZipReader& zip, std::uint64_t index, XmlHandler& handler,
                            std::uint64_t cap) {
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS(nullptr, kNsSep));
    if (!parser)
        return error("out of memory");
    State state{parser.get(), handler, {}};
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_text);
    XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);

    const std::string part = zip.entry_name(index);
    auto failed = [&]() -> Error {
        if (!state.failure.empty())
            return error(fill("{}: {}", part, state.failure));
        return error(fill("{}: XML error at line {}: {}", part,
                          std::to_string(XML_GetCurrentLineNumber(parser.get())),
                          XML_ErrorString(XML_GetErrorCode(parser.get()))));
    };
    TRY(zip.read(
        index,
        [&](std::string_view chunk) -> Result<void> {
            if (XML_Parse(parser.get(), chunk.data(), int(chunk.size()), XML_FALSE) !=
                XML_STATUS_OK) {
                return failed();
            }
            return {};
        },
        cap));
    if (XML_Parse(parser.get(), nullptr, 0, XML_TRUE) != XML_STATUS_OK)
        return failed();
    return {};
}

}  // namespace qb::sheet
