// Running the installed converter on one document.
#include <sys/stat.h>

#include <filesystem>

#include "common/process.h"
#include "common/text.h"
#include "markitdown_extension/markitdown_extension.h"

namespace qb {

namespace {

// Follows symbolic links, so a link to a file passes, while a folder or a missing path does not.
bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// For a run that did not succeed. The code is shown as a signal number when a signal ended the
// run, and as an exit code otherwise; a timeout shows no number.
std::string failed_run_text(const ProcessOutcome& run) {
    switch (run.end) {
        case ProcessOutcome::End::timed_out:
            return "转换失败（超时）";
        case ProcessOutcome::End::signalled:
            return fill("转换失败（退出码 信号 {})", std::to_string(run.code));
        case ProcessOutcome::End::exited:
            break;
    }
    return fill("转换失败（退出码 {})", std::to_string(run.code));
}

}  // namespace

// Checks that the converter is installed and the input exists before creating the output folder,
// so those two failures leave nothing behind.
Result<MarkitdownConvertResult> markitdown_convert(std::string_view input_path,
                                                   std::string_view output_path,
                                                   const MarkitdownConfig& config) {
    const auto program = markitdown_binary_path(markitdown_extension_dir());
    if (!program)
        return error("还没装 MarkItDown 扩展，先去装一下");
    const std::string input(trim_space(input_path));
    if (!is_regular_file(input))
        return error("输入文件不存在");
    const std::string output(trim_space(output_path));
    const auto folder = std::filesystem::path(output).parent_path();
    std::error_code ec;
    // The comma expression makes the folder and then tests ec; a bare file name has no folder to
    // make.
    if (!folder.empty() && (std::filesystem::create_directories(folder, ec), ec))
        return error("创建输出目录失败: " + ec.message());

    ProcessOptions options;
    options.timeout = config.convert_timeout;
    auto run = run_process({*program, input, "-o", output}, options);
    if (!run.ok())
        return error("启动转换失败: " + run.error_text());
    if (!run->succeeded())
        return error(failed_run_text(*run));
    // A successful exit is not enough: the result must name a file that is there.
    if (!is_regular_file(output))
        return error("转换完成但找不到输出文件");
    return MarkitdownConvertResult{output};
}

}  // namespace qb
