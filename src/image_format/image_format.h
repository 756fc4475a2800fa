// Format conversion of image batches to PNG (lossless), JPEG or WebP.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/events.h"
#include "common/result.h"
#include "image_compress/image_compress.h"

namespace qb {

inline constexpr std::string_view kFormatProgressEvent = "image-format-progress";

// Sends "image-format-progress"; a failure to send is ignored.
void emit_format_progress(const Emitter& events, std::uint8_t percent, std::string message);

// A requested format trimmed and lower-cased, "jpeg" read as "jpg".
std::string normalise_target_format(std::string_view given);

// The percent of a stage of file i of n (from 1) at `fraction` of the file's share of the bar.
std::uint8_t stage_percent(std::size_t i, std::size_t n, double fraction);

// The batch body: one result per item in order (`note` always null); rejects only an empty batch
// or an unsupported target format.
Result<std::vector<CompressImageResult>> convert_images(const Emitter& events,
                                                        const std::vector<CompressImageItem>& items,
                                                        std::string_view target_format,
                                                        std::optional<std::uint8_t> quality);

// Re-encodes a canvas picture (PNG or any decodable bytes) as the format `path` names: ".webp" at
// `quality` (0..100, default 92) or 24-bit ".bmp"; any other extension is refused. Answers the
// path; an existing file is replaced whole or kept.
Result<std::string> save_canvas_image(const std::string& path, std::span<const std::uint8_t> png,
                                      std::optional<std::uint8_t> quality);

}  // namespace qb
