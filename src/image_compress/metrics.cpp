/*
 * Answers an image's file size, pixel dimensions and lower-case extension without decoding its
 * pixels, sharing the extension rules with the compression command.
 */
#include <sys/stat.h>

#include <cerrno>

#include "common/text.h"
#include "image_compress/image_compress.h"

namespace qb {

void to_json(Json& j, const ImageFileMetrics& m) {
    j = Json{{"size", m.size}, {"width", m.width}, {"height", m.height}, {"format", m.format}};
}

Result<ImageFileMetrics> image_file_metrics(const std::string& path) {
    // Asked before the extension is looked at, so a missing file is reported as missing whatever
    // its name.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return error(fill("文件不存在: {}", path));
    auto ext = lower_ext(path);
    if (!ext)
        return error("无法识别图片扩展名");
    if (!is_supported_image_ext(*ext))
        return error(fill("不支持的图片格式「.{}」", *ext));
    // Refills `st`; the size answered below is from this call, and a failure here carries the
    // system's reason.
    if (::stat(path.c_str(), &st) != 0)
        return error(fill("读取文件信息失败: {}", os_error_text(errno)));
    auto size = imageio::read_size_file(path, *imageio::format_from_ext(*ext));
    if (!size.ok())
        return error(fill("无法读取图片尺寸: {}", size.error_text()));
    return ImageFileMetrics{std::uint64_t(st.st_size), size->width, size->height, *ext};
}

}  // namespace qb
