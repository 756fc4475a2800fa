/*
 * Turns a batch of image paths into one result record per path. ocr_images leases the engine from
 * an OcrEngineCache, which builds it on first use, and recognize_batch then runs predict_one on
 * each path in order. The lease carries the cache's lock, so batches on the same cache run one
 * after another. Only a failed engine creation rejects the whole call; a bad image becomes a
 * record with its error text and the batch goes on.
 */
#include "ocr/ocr.h"

#include <algorithm>

#include "common/input_file.h"
#include "common/paths.h"
#include "common/text.h"
#include "velkocr/utils/image_load.h"

namespace qb {

namespace {

constexpr float kDefaultMinConfidence = 0.6f;
constexpr std::string_view kExtensions[] = {"png", "jpg", "jpeg", "webp", "bmp", "tif", "tiff"};

// Decodes one scalar value of valid UTF-8 at `i`, advancing `i`.
char32_t next_scalar(std::string_view s, size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length, and the mask below keeps its payload bits: 5, 4 or 3 for
    // two, three or four bytes. E3 80 80 has n = 3, keeps 3 from the lead byte and ends as 0x3000,
    // the ideographic space.
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
    // The size check keeps a cut-off sequence from being read past the end; `i` may then pass the
    // end, which the callers' loops take as finished.
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    i += n;
    return cp;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view s) {
    // These starting values mean "nothing found": text of white space alone leaves start at or
    // above end and gives an empty view. For " a b " start becomes 1 and end 4, so inner spaces
    // stay.
    size_t start = s.size(), end = 0;
    for (size_t i = 0; i < s.size();) {
        const size_t at = i;
        if (!is_white_space(next_scalar(s, i))) {
            start = std::min(start, at);
            end = i;
        }
    }
    return start < end ? s.substr(start, end - start) : std::string_view();
}

// Changes A to Z only, which is enough because the accepted extensions are plain ASCII.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

bool supported_extension(std::string_view path) {
    auto name = path_file_name(path);
    if (!name)
        return false;
    const size_t dot = name->rfind('.');
    // A name that only starts with a dot, such as ".png", has no extension; "scan.v2.PNG" is
    // judged by its last dot and passes as "png".
    if (dot == std::string::npos || dot == 0)
        return false;
    const std::string ext = ascii_lower(std::string_view(*name).substr(dot + 1));
    return std::find(std::begin(kExtensions), std::end(kExtensions), ext) != std::end(kExtensions);
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace

void to_json(Json& j, const OcrResult& r) {
    j = Json{{"fileName", r.fileName},    {"path", r.path},           {"text", r.text},
             {"lines", r.lines},          {"wordCount", r.wordCount}, {"success", r.success},
             {"error", nullable(r.error)}};
}

// The match is exact and case-sensitive, so "ZH" is refused as unsupported. "en" and "auto" are
// refused as well, but with texts of their own.
Result<void> validate_ocr_language(const std::string& language) {
    if (language == "zh")
        return {};
    if (language == "en")
        return error("当前仅内置中文 OCR 模型，英文识别将在后续版本提供");
    if (language == "auto")
        return error("当前仅内置中文 OCR 模型，自动识别将在后续版本提供");
    return error(fill("不支持的识别语言: {}", language));
}

float effective_min_confidence(std::optional<float> min_confidence) {
    return std::clamp(min_confidence.value_or(kDefaultMinConfidence), 0.0f, 1.0f);
}

Result<OcrEngineCache::Lease> OcrEngineCache::acquire(const Emitter& events,
                                                      const ModelSource& source) {
    // Held while the engine is being created, so a second caller waits and then finds it ready
    // instead of building another. `source` matters only for a creation; a filled cache ignores
    // it.
    std::unique_lock lock(mu_);
    if (!engine_) {
        auto created = init_ocr_engine(events, source);
        if (!created.ok())
            return std::move(created).take_error();
        engine_.emplace(std::move(created).value());
    }
    // The lock moves into the lease, so the engine stays reserved until the lease is destroyed. A
    // thread that holds one must not call acquire on the same cache again, as the mutex is not
    // recursive.
    return Lease{std::move(lock), *engine_};
}

OcrEngineCache& process_ocr_engine() {
    static OcrEngineCache cache;
    return cache;
}

std::uint64_t count_non_space(std::string_view text) {
    std::uint64_t n = 0;
    for (size_t i = 0; i < text.size();) n += !is_white_space(next_scalar(text, i));
    return n;
}

std::vector<std::string> kept_lines(const std::vector<velkocr::TextRegion>& regions,
                                    float min_confidence) {
    // Lines keep the order of the regions, and a confidence equal to the minimum is enough.
    std::vector<std::string> lines;
    for (const auto& region : regions) {
        // Written so that a NaN confidence is never kept.
        if (!region.text || !region.confidence || !(*region.confidence >= min_confidence))
            continue;
        std::string_view line = trim_white_space(*region.text);
        if (!line.empty())
            lines.emplace_back(line);
    }
    return lines;
}

OcrResult failed_result(const std::string& path, const std::string& file_name,
                        std::string message) {
    OcrResult r;
    r.fileName = file_name;
    r.path = path;
    r.error = std::move(message);
    return r;
}

OcrResult predict_one(const PredictFn& predict, const std::string& path, float min_confidence) {
    const std::string file_name = path_file_name(path).value_or(path);
    // Judged by name alone, before the file is opened.
    if (!supported_extension(path))
        return failed_result(path, file_name, "仅支持 PNG、JPG、WEBP、BMP、TIFF 图片");
    auto image = velkocr::load_image(path);
    if (!image.ok()) {
        // The engine only says "image load"; a folder or FIFO named like an image says what it is.
        const auto cause = image.error().source();
        const bool not_a_file = cause && cause->display() == kNotRegularFile;
        return failed_result(path, file_name,
                             "无法读取图片: " + (not_a_file ? std::string(kNotRegularFile)
                                                            : image.error().display()));
    }
    // The batch holds a single image, which is why the first result below is the one for this
    // path.
    std::vector<velkocr::RgbImage> batch;
    batch.push_back(std::move(image).value());
    auto results = predict(std::move(batch));
    if (!results.ok())
        return failed_result(path, file_name, "OCR 识别失败: " + results.error().display());
    if (results->empty())
        return failed_result(path, file_name, "未生成识别结果");

    OcrResult r;
    r.fileName = file_name;
    r.path = path;
    r.lines = kept_lines(results->front().text_regions, min_confidence);
    r.text = join_lines(r.lines);
    // Counts characters, not words: the lines "你好" and "a b" give 4, as neither the space nor the
    // joining line break counts.
    r.wordCount = count_non_space(r.text);
    // Set even when no line was kept; an image without readable text is a success with empty text.
    r.success = true;
    return r;
}

std::vector<OcrResult> recognize_batch(const PredictFn& predict,
                                       const std::vector<std::string>& paths, float min_confidence,
                                       const Emitter& events) {
    std::vector<OcrResult> results;
    results.reserve(paths.size());
    const size_t n = paths.size();
    for (size_t k = 1; k <= n; ++k) {
        // Sent before the image is worked on, so k - 1 images are done. Four images report 65, 72,
        // 80 and 87, then 95 after the loop; an empty batch reports just 95.
        emit_ocr_progress(events, unsigned(65 + 30 * (k - 1) / n),
                          fill("识别中 ({}/{}) …", std::to_string(k), std::to_string(n)));
        results.push_back(predict_one(predict, paths[k - 1], min_confidence));
    }
    emit_ocr_progress(events, 95, "识别完成");
    return results;
}

Result<std::vector<OcrResult>> ocr_images(OcrEngineCache& cache, const ModelSource& source,
                                          const std::vector<std::string>& paths,
                                          float min_confidence, const Emitter& events) {
    // Lives until the function returns, so the lock covers the whole batch and `engine` stays
    // valid for the lambda.
    auto lease = cache.acquire(events, source);
    if (!lease.ok())
        return error("OCR 引擎初始化失败: " + lease.error_text());
    const velkocr::VELKOCR& engine = lease->engine;
    return recognize_batch(
        [&](std::vector<velkocr::RgbImage> images) { return engine.predict(std::move(images)); },
        paths, min_confidence, events);
}

}  // namespace qb
