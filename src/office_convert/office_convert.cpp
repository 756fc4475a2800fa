/*
 * Checks an office conversion request and prepares its folders, for both PDF to Word and Office to
 * PDF. office_to_pdf and pdf_to_docx each pair a job description with an input check and leave the
 * rest to run_office_job. That function stops at the first failed step with a text for the user,
 * and when every step succeeds it still ends with the refusal that the job needs Windows, so it
 * never returns a result here. office_engine_available reports the engine's state separately,
 * without starting a job.
 */
#include "office_convert/office_convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>

#include "common/paths.h"
#include "common/text.h"
#include "office_extension/office_extension.h"

namespace qb {

namespace fs = std::filesystem;

const OfficeJobSpec kPdfToDocxJob{"docx", ".docx", "PDF 转 Word", "writer_pdf_import"};
const OfficeJobSpec kOfficeToPdfJob{"pdf", ".pdf", "Office 转 PDF", std::nullopt};

namespace {

constexpr std::string_view kNoEngine =
    "还没安装转换功能。请先点「立即下载安装」，或选择已下载好的安装文件。";

constexpr std::array<std::string_view, 1> kPdfExtensions{".pdf"};
constexpr std::array<std::string_view, 3> kOfficeExtensions{".docx", ".xlsx", ".pptx"};

// Shared by all threads of the process, hence atomic.
std::atomic<std::uint64_t> job_counter{0};

// ASCII folding is exact here: no other character lower-cases into the letters of an accepted
// extension, so the suffix test gives what full Unicode lower-casing would.
std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

std::uint64_t now_ns() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    // A clock set before 1970 gives a negative count, which would become a huge number when made
    // unsigned.
    return ns < 0 ? 0 : std::uint64_t(ns);
}

}  // namespace

void to_json(Json& j, const OfficeConvertResult& r) {
    j = Json{{"inputPath", r.input_path},
             {"outputPath", r.output_path},
             {"beforeBytes", r.before_bytes},
             {"afterBytes", r.after_bytes}};
}

void to_json(Json& j, const OfficeEngineStatus& s) {
    j = Json{{"available", s.available},
             {"sofficePath", nullable(s.soffice_path)},
             {"source", s.source},
             {"canInstallExtension", s.can_install_extension}};
}

// Tests the name first and the disk second, so a wrong format is reported as such even when the
// file does not exist. `list_text` is only shown to the user and has to be kept in step with
// `accepted` by hand.
Result<void> check_input_extension(const std::string& path,
                                   std::span<const std::string_view> accepted,
                                   std::string_view list_text) {
    auto name = path_file_name(path);
    if (!name || !is_valid_utf8(*name))
        return error("无效文件路径");
    // Only this copy is folded, so "Report.DOCX" matches ".docx" while the file is still looked up
    // under its real name.
    const std::string lower = ascii_lower(*name);
    for (std::string_view ext : accepted) {
        if (lower.ends_with(ext)) {
            struct stat st;
            // Links are followed; a folder named like a document gets the same "not found" text as
            // a missing file.
            if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                return {};
            return error(fill("文件不存在: {}", path));
        }
    }
    return error(fill("暂不支持该格式，请使用 {}", list_text));
}

// Only builds the name; the caller creates the folder. The process id separates programs running
// at once, the time separates runs that reuse an id, and the counter separates jobs of one process
// that read the same time.
std::string next_office_profile_dir(const std::string& cache_dir) {
    const std::uint64_t job = job_counter.fetch_add(1);
    return cache_dir + "/libreoffice-profiles/" +
           fill("job-{}-{}-{}", std::to_string(::getpid()), std::to_string(now_ns()),
                std::to_string(job));
}

Result<OfficeConvertResult> run_office_job(const std::string& input_path,
                                           const std::string& output_dir, const OfficeJobSpec& job,
                                           const InputCheck& check) {
    // Comes before anything is created, so a refused input leaves no output folder behind.
    TRY(check(input_path));

    std::error_code ec;
    fs::create_directories(output_dir, ec);
    if (ec)
        return error(fill("创建输出目录失败: {}", os_error_text(ec.value())));

    // The output folder already exists at this point and stays when no engine is found; the
    // profile folder is not made yet.
    if (!find_office_engine())
        return error(std::string(kNoEngine));

    struct stat st;
    // Looks at the file again, because it may have gone since the check.
    if (::stat(input_path.c_str(), &st) != 0)
        return error(fill("读取源文件失败: {}", os_error_text(errno)));

    const std::string profile = next_office_profile_dir(app_cache_dir());
    fs::create_directories(profile, ec);
    if (ec)
        return error(fill("创建 LO 配置目录失败: {}", os_error_text(ec.value())));

    // The engine is a Windows program; this system only gets as far as finding it.
    const std::string run_error = fill("{}仅支持 Windows", job.label);

    // Removes this job's folder but not the parent it shares with other jobs. The outcome in `ec`
    // is not looked at, so a failed removal cannot replace the error returned next.
    fs::remove_all(profile, ec);
    return error(run_error);
}

Result<OfficeConvertResult> office_to_pdf(const std::string& input_path,
                                          const std::string& output_dir) {
    return run_office_job(input_path, output_dir, kOfficeToPdfJob, [](const std::string& p) {
        return check_input_extension(p, kOfficeExtensions, ".docx / .xlsx / .pptx");
    });
}

Result<OfficeConvertResult> pdf_to_docx(const std::string& input_path,
                                        const std::string& output_dir) {
    return run_office_job(input_path, output_dir, kPdfToDocxJob, [](const std::string& p) {
        return check_input_extension(p, kPdfExtensions, ".pdf");
    });
}

// Asks for the extension's status anew on each call; nothing is cached here.
OfficeEngineStatus office_engine_available() {
    const OfficeExtensionStatus ext = office_extension_status();
    return OfficeEngineStatus{.available = ext.available,
                              .soffice_path = ext.soffice_path,
                              .source = ext.source,
                              .can_install_extension = ext.can_install};
}

}  // namespace qb
