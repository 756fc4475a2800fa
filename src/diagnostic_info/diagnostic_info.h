// What the settings page copies for a support request: version, platform, system and model state.
#pragma once

#include <string>
#include <vector>

#include "common/json.h"

namespace qb {

struct DiagnosticInfo {
    std::string appVersion;
    std::string platform;
    std::string osLabel;
    std::string ocrModel;
    std::string libreoffice = "N/A";
    std::string vcRuntime = "N/A";
};
void to_json(Json& j, const DiagnosticInfo& d);

// "Linux " and the machine; the system's PRETTY_NAME from the first of `os_release_files` that
// gives one, else "Linux".
DiagnosticInfo collect_diagnostic_info(const std::vector<std::string>& os_release_files = {
                                           "/etc/os-release", "/usr/lib/os-release"});

// PRETTY_NAME of one os-release text, unquoted; empty when absent.
std::string os_release_pretty_name(std::string_view text);

}  // namespace qb
