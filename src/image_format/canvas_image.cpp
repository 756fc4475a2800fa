/*
 * Saves canvas pixels as WebP or BMP, picked by the path's extension. The extension is checked
 * before any decoding, and the write comes last, so a failed decode or encode leaves the target
 * file untouched.
 */
#include <algorithm>
#include <filesystem>

#include "common/file_write.h"
#include "common/text.h"
#include "image_format/image_format.h"
#include "imageio/imageio.h"

namespace qb {

Result<std::string> save_canvas_image(const std::string& path, std::span<const std::uint8_t> png,
                                      std::optional<std::uint8_t> quality) {
    std::string ext = std::filesystem::path(path).extension().string();
    // "A.WebP" is accepted; a file named just ".webp" has no extension and is refused. The
    // unsigned char parameter keeps tolower defined for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (ext != ".webp" && ext != ".bmp")
        return error(fill("只能保存为 .webp 或 .bmp: {}", path));
    // Canvas pixels are already upright; a stray orientation tag must not turn them again.
    imageio::DecodeOptions options;
    options.apply_orientation = false;
    auto image = imageio::decode_sniffed(png, options);
    if (!image.ok())
        return error(fill("无法读取图片: {}", image.error_text()));
    Bytes encoded;
    if (ext == ".webp") {
        // Values above 100 are capped, so 120 encodes as 100; BMP ignores quality.
        auto webp = imageio::encode_webp(*image, float(std::min<int>(quality.value_or(92), 100)));
        if (!webp.ok())
            return error(fill("WebP 编码失败: {}", webp.error_text()));
        encoded = std::move(webp).value();
    } else {
        encoded = imageio::encode_bmp(*image);
    }
    if (auto r = write_file_atomic(path, encoded); !r.ok())
        return error(fill("写入失败 {}: {}", path, r.error_text()));
    return path;
}

}  // namespace qb
