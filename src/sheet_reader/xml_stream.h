// Streaming XML for package parts: element and attribute names arrive without their namespace
// prefix, so transitional and strict documents read alike. A DOCTYPE is refused (the packages
// never carry one, and it is how entity expansion attacks begin).
//
// UTF-8 parts, which is every part that office programs write, are scanned in place in one
// reused buffer; a part in any other encoding goes through expat.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/zip.h"

namespace qb::sheet {

struct XmlAttr {
    std::string_view name;  // local name
    std::string_view value;
};

// Views passed to a handler live until it returns.
class XmlHandler {
  public:
    virtual ~XmlHandler() = default;
    virtual Result<void> start(std::string_view name, std::span<const XmlAttr> attrs) = 0;
    virtual Result<void> end(std::string_view name) = 0;
    // Character data, possibly in several pieces.
    virtual void text(std::string_view chars) {}
};

// The value of the attribute whose local name is `name`.
std::optional<std::string_view> xml_attr(std::span<const XmlAttr> attrs, std::string_view name);

// Parses entry `index` of `zip` while it inflates. Errors name the part.
Result<void> parse_xml_part(const ZipReader& zip, std::uint64_t index, XmlHandler& handler,
                            std::uint64_t cap = 0);

}  // namespace qb::sheet
