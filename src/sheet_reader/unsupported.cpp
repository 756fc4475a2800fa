// Formats whose readers are not built yet: they answer a reader error, except that a
// password-protected package is still recognised as such.
#include "sheet_reader/formats.h"

namespace qb::sheet {

Opened open_xlsb(const std::string& path) {
    if (is_encrypted_package(path))
        return error(std::string(kEncryptedWorkbook));
    return error("xlsb workbooks are not supported yet");
}

Opened open_ods(const std::string& path) {
    return error("ods workbooks are not supported");
}

}  // namespace qb::sheet
