// Conversions through the office engine: Office documents to PDF and PDF to Word. The engine is
// only looked for on this system, never run, so a conversion always ends with an error text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace qb {

struct OfficeConvertResult {
    std::string input_path;
    std::string output_path;
    std::uint64_t before_bytes = 0;
    std::uint64_t after_bytes = 0;
};
void to_json(Json& j, const OfficeConvertResult& r);

struct OfficeEngineStatus {
    bool available = false;
    std::optional<std::string> soffice_path;
    std::string source;
    bool can_install_extension = false;
};
void to_json(Json& j, const OfficeEngineStatus& s);

struct OfficeJobSpec {
    std::string_view convert_to;
    std::string_view output_extension;
    std::string_view label;
    std::optional<std::string_view> import_filter;
};
extern const OfficeJobSpec kPdfToDocxJob;
extern const OfficeJobSpec kOfficeToPdfJob;

// Passes when the lower-cased file name ends with one of `accepted` and the path is an existing
// regular file.
Result<void> check_input_extension(const std::string& path,
                                   std::span<const std::string_view> accepted,
                                   std::string_view list_text);

using InputCheck = std::function<Result<void>(const std::string& path)>;
Result<OfficeConvertResult> run_office_job(const std::string& input_path,
                                           const std::string& output_dir, const OfficeJobSpec& job,
                                           const InputCheck& check);

Result<OfficeConvertResult> office_to_pdf(const std::string& input_path,
                                          const std::string& output_dir);
Result<OfficeConvertResult> pdf_to_docx(const std::string& input_path,
                                        const std::string& output_dir);

OfficeEngineStatus office_engine_available();

// The engine profile folder of the next job under `cache_dir`: libreoffice-profiles/
// job-{pid}-{ns}-{n}, n from a process-wide counter so jobs started in the same nanosecond differ.
std::string next_office_profile_dir(const std::string& cache_dir);

}  // namespace qb
