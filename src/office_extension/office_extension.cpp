/*
 * Looks for the office engine's program file below a fixed folder of the application data, and
 * reports a fixed status in which the engine is unavailable. The two are independent: the status
 * does not consult the search, so a program found on disk leaves the reported status unchanged.
 */
#include "office_extension/office_extension.h"

#include <sys/stat.h>

#include "common/paths.h"

namespace qb {

void to_json(Json& j, const OfficeExtensionStatus& s) {
    j = Json{{"available", s.available},
             {"source", s.source},
             {"version", nullable(s.version)},
             {"installDir", nullable(s.install_dir)},
             {"sofficePath", nullable(s.soffice_path)},
             {"canInstall", s.can_install}};
}

OfficeExtensionStatus office_extension_status() {
    return OfficeExtensionStatus{.available = false,
                                 .source = "none",
                                 .version = std::nullopt,
                                 .install_dir = std::nullopt,
                                 .soffice_path = std::nullopt,
                                 .can_install = false};
}

std::string office_extension_dir() {
    return app_data_dir() + "/extensions/office";
}

std::optional<std::string> find_office_engine() {
    // A missing extension folder ends the search before any candidate is tried.
    const std::string root = office_extension_dir();
    struct stat st;
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    // The first hit wins. The spellings libreoffice and LibreOffice are separate entries because
    // file names here can differ by case alone.
    for (const char* candidate :
         {"program/soffice.exe", "libreoffice/program/soffice.exe",
          "LibreOffice/program/soffice.exe", "Program Files/LibreOffice/program/soffice.exe"}) {
        const std::string path = root + "/" + candidate;
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return path;
    }
    return std::nullopt;
}

}  // namespace qb
