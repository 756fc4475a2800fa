// The in-place scanner behind parse_xml_part for UTF-8 parts.
#pragma once

#include <optional>

#include "common/zip.h"
#include "sheet_reader/xml_stream.h"

namespace qb::sheet {

// Scans the part `in` delivers, checking that it is well-formed XML in UTF-8. Nothing when the
// part declares another encoding (checked before any event reaches the handler).
std::optional<Result<void>> scan_utf8_xml(ZipStream& in, XmlHandler& handler);

}  // namespace qb::sheet
