// OpenDocument spreadsheets are reached only through an unrecognised extension; no reader here.
#include "sheet_reader/formats.h"

namespace qb::sheet {

Opened open_ods(const std::string& path) {
    return error("ods workbooks are not supported");
}

}  // namespace qb::sheet
