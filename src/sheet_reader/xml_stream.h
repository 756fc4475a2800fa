// Streaming XML over expat for package parts: element names arrive without their namespace, so
// transitional and strict documents read alike. A DOCTYPE is refused (the packages never carry
// one, and it is how entity expansion attacks begin).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/zip.h"

namespace qb::sheet {

class XmlHandler {
  public:
    virtual ~XmlHandler() = default;
    // `attrs` alternates names (namespace-local, see xml_attr) and values, ending in nullptr.
    virtual Result<void> start(std::string_view name, const char** attrs) = 0;
    virtual Result<void> end(std::string_view name) = 0;
    virtual void text(std::string_view chars) {}
};

// The value of the attribute whose local name is `name`, or nullptr.
const char* xml_attr(const char** attrs, std::string_view name);

// Parses entry `index` of `zip` while it inflates. Errors name the part.
Result<void> parse_xml_part(const ZipReader& zip, std::uint64_t index, XmlHandler& handler,
                            std::uint64_t cap = 0);

}  // namespace qb::sheet
