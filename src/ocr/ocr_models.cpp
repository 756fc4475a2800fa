/*
 * Finds or fetches the three model files and builds the recognition engine from them.
 * init_ocr_engine calls locate_ocr_models, which looks for a complete set in the user folder and
 * the resource folder and otherwise downloads the files that are absent, one by one, through
 * download_model. Each stage reports on one percent scale: locating takes 2 to 54, loading 58 to
 * 64. A set counts only when complete, and files of the two sets are never mixed.
 */
#include "ocr/ocr_models.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "common/addresses.h"
#include "common/paths.h"
#include "common/progress.h"
#include "common/text.h"
#include "download/download.h"
#include "velkocr/core/inference/machine.h"

namespace qb {

// The order inside a set is fixed: paths_of reads entry 0 as detection model, 1 as recognition
// model and 2 as dictionary.
const ModelSet kShippedModelSet{{{{"ch_PP-OCRv4_det_infer.onnx", "文字检测模型"},
                                  {"ch_PP-OCRv4_rec_infer.onnx", "文字识别模型"},
                                  {"ppocr_keys_v1.txt", "中文字典"}}},
                                ""};
const ModelSet kDownloadModelSet{{{{"pp-ocrv5_mobile_det.onnx", "文字检测模型"},
                                   {"pp-ocrv5_mobile_rec.onnx", "文字识别模型"},
                                   {"ppocrv5_dict.txt", "中文字典"}}},
                                 addresses::kOcrModelBase};

namespace {

constexpr std::chrono::seconds kStallTimeout{120};

bool file_present(const std::string& path) {
    struct stat st;
    // An empty file counts as absent, so a download set containing one is incomplete and that file
    // is fetched again.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

std::string join(const std::string& folder, std::string_view name) {
    return folder + "/" + std::string(name);
}

// A model that ONNX Runtime cannot open is refused before it takes the place of a good file.
Result<void> check_downloaded(const std::string& part_path, std::string_view file_name) {
    // Other files, here the dictionary, are accepted without a look at their content.
    if (!std::string_view(file_name).ends_with(".onnx"))
        return {};
    // The session serves only to see whether the model opens; it is dropped on return.
    auto session = velkocr::OrtInfer::create(part_path, std::nullopt);
    if (!session.ok())
        return error(session.error().display());
    return {};
}

std::string download_error(const DownloadFailure& f, const std::string& url) {
    switch (f.step) {
        case DownloadStep::Refused:
        case DownloadStep::Request:
            return fill("下载失败 {}: {}", url, f.cause);
        case DownloadStep::CreatePart:
            return "创建临时文件失败: " + f.cause;
        case DownloadStep::Read:
            return "读取流失败: " + f.cause;
        case DownloadStep::Write:
            return "写入临时文件失败: " + f.cause;
        case DownloadStep::Sync:
            return "同步临时文件失败: " + f.cause;
        case DownloadStep::Verify:
            // The cause is already the text from check_downloaded, so nothing is put before it.
            return f.cause;
        case DownloadStep::Rename:
            return "重命名失败: " + f.cause;
    }
    // Reached only by a value that is none of the listed steps.
    return f.cause;
}

// One file into the user folder, reporting within [base, base + 15].
Result<void> download_model(const Emitter& events, const ModelSource& source,
                            const std::string& folder, const ModelFile& file, unsigned base) {
    const std::string url = source.download_base + "/" + std::string(file.file_name);
    const std::string target = join(folder, file.file_name);
    const std::string label(file.label);
    // The percent sent last. Blocks arrive far more often than it changes, so repeats are dropped,
    // even when their message differs: 7% to 13% of a file all map to base + 1, and only the first
    // of them is shown.
    std::optional<unsigned> last;
    auto report = [&](unsigned percent, const std::string& message) {
        if (last == percent)
            return;
        last = percent;
        emit_ocr_progress(events, percent, message);
    };

    DownloadOptions options;
    options.stall_timeout = kStallTimeout;
    options.test_ca_file = source.test_ca_file;
    // The hooks refer to locals of this function, so they must not outlive the call.
    DownloadHooks hooks;
    hooks.on_body = [&](const ResponseHead&) {
        emit_ocr_progress(events, base, fill("正在下载{}…", label));
        // Forgets the last percent, so the first block after this is reported even if it gives the
        // same number again.
        last.reset();
    };
    hooks.on_block = [&](std::uint64_t received, const ResponseHead& head) {
        // Without an announced length there is no share to compute, so the percent stays at base.
        if (!head.length) {
            report(base, fill("正在下载{}…", label));
            return;
        }
        // Multiplying first keeps the precision of the division; a count too large for that is
        // held at the maximum instead of wrapping round.
        const std::uint64_t scaled = received > std::numeric_limits<std::uint64_t>::max() / 100
                                         ? std::numeric_limits<std::uint64_t>::max()
                                         : received * 100;
        // Capped in case more arrives than was announced. With half the file received p is 50 and
        // adds 50 * 15 / 100 = 7, so a base of 23 reports 30.
        const unsigned p = unsigned(std::min<std::uint64_t>(scaled / *head.length, 100));
        report(base + p * 15 / 100, fill("正在下载{}… {}%", label, std::to_string(p)));
    };
    hooks.verify = [&](const std::string& part) { return check_downloaded(part, file.file_name); };

    auto r = download_to_file(url, target, part_path_for(target), options, hooks);
    if (!r.ok())
        return error(download_error(r.error(), url));
    emit_ocr_progress(events, base + 15, fill("{} 已就绪", label));
    return {};
}

ModelPaths paths_of(const std::string& folder, const ModelSet& set) {
    auto path = [&](int i) { return to_valid_utf8(join(folder, set.files[i].file_name)); };
    return ModelPaths{path(0), path(1), path(2)};
}

}  // namespace

ModelSource default_model_source() {
    return ModelSource{std::string(kDownloadModelSet.download_base), ""};
}

void emit_ocr_progress(const Emitter& events, std::uint32_t percent, std::string_view message) {
    // The cap comes before the narrowing to 8 bits; otherwise 300 would arrive as 44.
    events.emit("ocr-progress",
                Json(ProgressPayload{std::uint8_t(std::min<std::uint32_t>(percent, 100)),
                                     std::string(message)}));
}

bool models_dir_complete(const std::string& folder, const ModelSet& set) {
    return std::all_of(set.files.begin(), set.files.end(),
                       [&](const ModelFile& f) { return file_present(join(folder, f.file_name)); });
}

// All or nothing: a resource folder lacking one file of the shipped set counts as having no
// models.
std::optional<std::string> shipped_models_dir() {
    const std::string folder = resource_dir() + "/models";
    if (!models_dir_complete(folder, kShippedModelSet))
        return std::nullopt;
    return folder;
}

Result<std::string> user_models_dir() {
    auto home = home_dir();
    if (!home)
        return error("无法定位用户目录");
    return *home + "/.quillbox/models";
}

Result<ModelPaths> locate_ocr_models(const Emitter& events, const ModelSource& source) {
    emit_ocr_progress(events, 2, "检查 OCR 模型…");
    // The user folder first: a downloaded set, else the copy the maintenance synced there.
    auto user = user_models_dir();
    // A missing home folder is no error yet, since the resource folder may still serve; only the
    // download path below needs one and then returns that error.
    const bool downloaded = user.ok() && models_dir_complete(*user, kDownloadModelSet);
    if (!downloaded && user.ok() && models_dir_complete(*user, kShippedModelSet)) {
        emit_ocr_progress(events, 12, "使用安装包内置模型");
        return paths_of(*user, kShippedModelSet);
    }
    // A complete downloaded set wins over the shipped one. It passes both checks and goes on to
    // the loop below, which finds each file present and fetches nothing.
    if (auto shipped = shipped_models_dir(); shipped && !downloaded) {
        emit_ocr_progress(events, 12, "使用安装包内置模型");
        return paths_of(*shipped, kShippedModelSet);
    }
    emit_ocr_progress(events, 5, "需要下载模型（约 20MB，仅首次）…");
    const std::string folder = TRY(user_models_dir());
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return error("无法创建模型目录: " + os_error_text(ec.value()));
    for (unsigned i = 0; i < kDownloadModelSet.files.size(); ++i) {
        const ModelFile& file = kDownloadModelSet.files[i];
        // Files from an earlier, broken-off attempt are kept, so a new try fetches only the rest.
        if (file_present(join(folder, file.file_name)))
            continue;
        // Each file owns 15 points by its place in the set, whether or not earlier ones were
        // skipped: 8 to 23, 23 to 38 and 38 to 53, just below the 54 that follows.
        TRY(download_model(events, source, folder, file, 8 + 15 * i));
    }
    emit_ocr_progress(events, 54, "模型下载完成");
    return paths_of(folder, kDownloadModelSet);
}

Result<velkocr::VELKOCR> init_ocr_engine(const Emitter& events, const ModelSource& source) {
    const ModelPaths paths = TRY(locate_ocr_models(events, source));
    emit_ocr_progress(events, 58, "正在加载 ONNX 模型（首次约需数秒）…");
    // The builder takes the paths in the order detection, recognition, dictionary. The recognition
    // model gets a session configuration of its own, apart from the general one.
    auto engine = velkocr::VELKOCRBuilder(paths.detection, paths.recognition, paths.dictionary)
                      .session_config(velkocr::machine_session_config())
                      .recognition_session_config(velkocr::side_by_side_session_config())
                      .crop_workers(velkocr::physical_cores_available())
                      .build();
    if (!engine.ok())
        return error(engine.error().display());
    emit_ocr_progress(events, 64, "OCR 引擎就绪");
    return std::move(engine).value();
}

}  // namespace qb
