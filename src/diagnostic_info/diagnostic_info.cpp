/*
 * Gathers the facts for a support request from the running system and turns them into JSON. The
 * system label comes from os-release text, which is parsed line by line and unquoted; the files
 * are tried in order until one yields a name. A failed lookup leaves a plain fallback in its
 * field, so collecting never reports an error.
 */
#include "diagnostic_info/diagnostic_info.h"

#include <sys/utsname.h>

#include "common/input_file.h"
#include "common/text.h"
#include "runtime_maintenance/runtime_maintenance.h"

namespace qb {

namespace {

// The shell's quoting of an os-release value: one pair of quotes, backslash escapes inside.
std::string unquote(std::string_view v) {
    // Needs two characters, so that a lone quote is not taken as both the opening and the closing
    // one.
    if (v.size() < 2 || (v.front() != '"' && v.front() != '\'') || v.back() != v.front())
        return std::string(v);
    std::string out;
    const std::string_view inner = v.substr(1, v.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
        // A backslash that ends the inner text has nothing to escape and is kept.
        if (inner[i] == '\\' && v.front() == '"' && i + 1 < inner.size())
            ++i;
        out += inner[i];
    }
    return out;
}

}  // namespace

void to_json(Json& j, const DiagnosticInfo& d) {
    j = Json{{"appVersion", d.appVersion},   {"platform", d.platform},
             {"osLabel", d.osLabel},         {"ocrModel", d.ocrModel},
             {"libreoffice", d.libreoffice}, {"vcRuntime", d.vcRuntime}};
}

std::string os_release_pretty_name(std::string_view text) {
    constexpr std::string_view kKey = "PRETTY_NAME=";
    std::string found;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = trim_space(text.substr(pos, end - pos));
        // A later PRETTY_NAME line replaces an earlier one, even with an empty value, as a shell
        // assignment would.
        if (line.starts_with(kKey))
            found = std::string(trim_space(unquote(trim_space(line.substr(kKey.size())))));
        pos = end + 1;
    }
    return to_valid_utf8(found);
}

DiagnosticInfo collect_diagnostic_info(const std::vector<std::string>& os_release_files) {
    DiagnosticInfo d;
    d.appVersion = std::string(kAppVersion);
    struct utsname u {};
    d.platform = ::uname(&u) == 0 ? fill("Linux {}", u.machine) : "Linux";
    d.osLabel = "Linux";
    for (const auto& path : os_release_files) {
        auto file = InputFile::open(path);
        if (!file.ok())
            continue;
        // Reads with a limit of 65536 bytes; a failed read moves on to the next file, like a
        // failed open.
        auto text = file->read_all_string(1 << 16);
        if (!text.ok())
            continue;
        if (auto name = os_release_pretty_name(*text); !name.empty()) {
            d.osLabel = name;
            break;
        }
    }
    d.ocrModel = ocr_models_ready() ? "OK" : "MISSING";
    return d;
}

}  // namespace qb
