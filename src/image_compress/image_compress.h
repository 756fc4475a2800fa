// Image compression: the three lossy encoders, the search for the best quality under a byte
// budget, the batch compression command and the header-only image metrics.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/events.h"
#include "common/json.h"
#include "common/result.h"
#include "imageio/imageio.h"

namespace qb {

// ---- Encoders: pure, decoded image in, file bytes or a Chinese error text out.

// At most 256 colours (libimagequant, speed 3) as an 8-bit indexed PNG; transparency kept.
Result<Bytes> encode_png_quantized(const imageio::Image& image, std::uint8_t quality);
// Lossy WebP (libwebp's default preset, alpha compressed); the quality is not clamped.
Result<Bytes> encode_webp(const imageio::Image& image, std::uint8_t quality);
// Progressive JPEG with trellis quantisation; transparency flattened onto white. `stage_times`
// collects the encoder's stage timings for benchmarks.
Result<Bytes> encode_jpeg(const imageio::Image& image, std::uint8_t quality,
                          imageio::JpegStageTimes* stage_times = nullptr);
// "png" and "webp" pick their encoders; every other extension JPEG.
Result<Bytes> encode_image(const imageio::Image& image, std::string_view ext, std::uint8_t quality);

// The quantiser's quality range (minimum, target) for a quality argument: clamped to 60..95,
// minimum 65 % of it.
std::pair<int, int> png_quality_range(std::uint8_t quality);
// Dithering follows the unclamped argument.
float png_dithering_level(std::uint8_t quality);
// The failure of a palette that cannot reach the minimum quality.
std::string_view png_quality_too_low_error();

// ---- Target-size search.

struct TargetEncoding {
    Bytes bytes;
    std::optional<std::string> note;
    // The format of `bytes` as an output extension ("png", "webp", "jpg"); a PNG search may
    // end in JPEG bytes, with or without the fallback note.
    std::string ext;
};

using EncodeFn =
    std::function<Result<Bytes>(const imageio::Image&, std::string_view ext, std::uint8_t q)>;

// The best quality of 60..95 whose encoding fits in `target` bytes; else a copy scaled to 1280
// pixels on the longer side; else, for PNG, JPEG; else the smallest encoding seen with the
// shortfall note.
Result<TargetEncoding> compress_to_target(const imageio::Image& image, std::string_view ext,
                                          std::uint64_t target, std::uint8_t quality);
// The same with another encoder in place of encode_image (tests count its calls).
Result<TargetEncoding> compress_to_target(const imageio::Image& image, std::string_view ext,
                                          std::uint64_t target, std::uint8_t quality,
                                          const EncodeFn& encode);

std::string_view png_fallback_note();
// "压不到目标大小，已尽量压到 150 KB" / "… 1.5 MB".
std::string shortfall_note(std::uint64_t bytes);

// ---- Extensions.

// The extension of the path's file name in ASCII lower case; nothing when the name has no dot
// after its first character or the extension is not valid UTF-8.
std::optional<std::string> lower_ext(std::string_view path);
// png, jpg, jpeg, bmp and webp.
bool is_supported_image_ext(std::string_view ext);

// ---- The compression and conversion commands' records and output files.

struct CompressImageItem {
    std::string inputPath;
    std::string outputPath;
};

struct CompressImageResult {
    std::string inputPath;
    std::string outputPath;
    std::uint64_t before = 0;
    std::uint64_t after = 0;
    bool success = false;
    std::optional<std::string> error;
    std::optional<std::string> note;
};

void to_json(Json& j, const CompressImageResult& r);

// The file name of a path for progress messages: "图片" when it has none usable.
std::string display_name(std::string_view path);
// The proposed path's folder joined with its stem, a dot and `ext`; the proposed path itself
// when it has no folder part or no valid stem.
std::string output_path_for(std::string_view proposed, std::string_view ext);
// Creates the folder of an output path with its missing ancestors.
Result<void> create_output_folder(const std::string& path);
// The paths one batch has written so far, so that no item of it replaces another's file.
using WrittenPaths = std::set<std::string>;
// Writes `bytes` to `path` (see output_path_for) through a temporary file renamed into place. A
// path that differs from the proposed one and already exists, or that this batch already wrote, is
// never replaced: the first free "-2" … "-99" name (then milliseconds) is used. Answers the path
// written and records it in `written`.
Result<std::string> write_output(const std::string& proposed, std::string path, const Bytes& bytes,
                                 WrittenPaths& written);
// The failure record of an item: sizes 0, the proposed output path.
CompressImageResult failed_result(const CompressImageItem& item, std::string message);
// The pieces of one file's work that fail before encoding: extension check and metadata.
struct CheckedInput {
    imageio::Format format;
    std::uint64_t size = 0;
};
Result<CheckedInput> check_input(const std::string& path);
// Decodes the whole file by its extension's decoder ("无法解码图片: …").
Result<imageio::Image> decode_input(const std::string& path, imageio::Format format);

// ---- Compression command.

inline constexpr std::string_view kCompressProgressEvent = "image-compress-progress";

void emit_progress(const Emitter& events, std::uint8_t percent, std::string message);

// The batch body: one result per item in order; rejects only an empty batch or an unknown level.
Result<std::vector<CompressImageResult>> compress_images(
    const Emitter& events, const std::vector<CompressImageItem>& items, std::string_view level,
    std::optional<std::uint8_t> quality, std::optional<std::uint64_t> target_bytes,
    bool force_webp);

// ---- Metrics.

struct ImageFileMetrics {
    std::uint64_t size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string format;
};

void to_json(Json& j, const ImageFileMetrics& m);

// Size, pixel dimensions and extension of one image file, from its header only.
Result<ImageFileMetrics> image_file_metrics(const std::string& path);

}  // namespace qb
