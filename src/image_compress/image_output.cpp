/*
 * Output naming and writing, and the input checks that come before decoding. Paths are split as
 * text at '/' and at the last dot, without asking the disk. For output, output_path_for swaps the
 * extension, create_output_folder makes the folder, and write_output picks a name that replaces
 * nothing unexpected, writes it and records it in the batch's set. For input, check_input supplies
 * the format that decode_input needs. Failures come back as error texts ready to show.
 */
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "common/file_write.h"
#include "common/text.h"
#include "image_compress/image_compress.h"

namespace qb {
namespace {

// The last component of a path (trailing slashes ignored); nothing for "", "/", "." or "..".
std::optional<std::string_view> file_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // With trailing slashes gone, "a/b/" gives "b"; "/" keeps its one character and gives an empty
    // name, refused below.
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    return name;
}

// The folder part: "" for a bare name, "/" for a name in the root; nothing for the root itself.
std::optional<std::string_view> parent_of(std::string_view path) {
    if (!file_name(path))
        return std::nullopt;
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Only one slash is cut off, so "a//b" gives the folder "a/"; join copes with that ending.
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return std::string_view();
    // For "/c.jpg" the slash itself is kept: an empty folder would mean a bare name, and join
    // would build a relative path.
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// Position of the dot that starts the extension of `name`, npos when it has none.
std::size_t ext_dot(std::string_view name) {
    // The last dot counts, so "a.tar.gz" splits before "gz". A leading dot marks a hidden file,
    // not an extension: ".png" has none.
    std::size_t dot = name.rfind('.');
    return dot == 0 ? std::string_view::npos : dot;
}

// An empty folder stands for a bare name; putting a slash before it would move the file to the
// root.
std::string join(std::string_view folder, std::string_view name) {
    if (folder.empty())
        return std::string(name);
    if (folder.back() == '/')
        return std::string(folder) + std::string(name);
    return std::string(folder) + "/" + std::string(name);
}

// True for folders as well as files; any failure of stat reads as absent.
bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The first of name-2 … name-99 (then name-<milliseconds>) that does not exist.
std::string free_name(const std::string& path) {
    // Looks only at the disk, which suffices for the batch's own files too, since write_output
    // records a name only after its file is in place. "out/c.jpg" splits into "out", "c" and
    // ".jpg", and the first candidate is "out/c-2.jpg".
    std::string_view folder = parent_of(path).value_or("");
    std::string_view name = file_name(path).value_or(path);
    std::size_t dot = ext_dot(name);
    // Without a dot, `dot` is npos and substr takes the whole name as the stem.
    std::string_view stem = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot);
    auto candidate = [&](const std::string& n) {
        return join(folder, std::string(stem) + "-" + n + std::string(ext));
    };
    for (int n = 2; n <= 99; ++n) {
        std::string c = candidate(std::to_string(n));
        if (!exists(c))
            return c;
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return candidate(std::to_string(ms));
}

}  // namespace

void to_json(Json& j, const CompressImageResult& r) {
    j = Json{{"inputPath", r.inputPath}, {"outputPath", r.outputPath}, {"before", r.before},
             {"after", r.after},         {"success", r.success},       {"error", nullable(r.error)},
             {"note", nullable(r.note)}};
}

std::optional<std::string> lower_ext(std::string_view path) {
    auto name = file_name(path);
    if (!name)
        return std::nullopt;
    std::size_t dot = ext_dot(*name);
    if (dot == std::string_view::npos)
        return std::nullopt;
    // A name ending in a dot, such as "a.", yields an empty extension, not nothing; check_input
    // then refuses it as unsupported.
    std::string ext(name->substr(dot + 1));
    if (!is_valid_utf8(ext))
        return std::nullopt;
    // Only ASCII letters change; the bytes of multi-byte characters lie outside A..Z, so the text
    // stays valid UTF-8.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return ext;
}

bool is_supported_image_ext(std::string_view ext) {
    return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "bmp" || ext == "webp";
}

std::string display_name(std::string_view path) {
    auto name = file_name(path);
    return name && is_valid_utf8(*name) ? std::string(*name) : "图片";
}

std::string output_path_for(std::string_view proposed, std::string_view ext) {
    auto name = file_name(proposed);
    auto folder = parent_of(proposed);
    if (!name || !folder)
        return std::string(proposed);
    // Only the last extension is replaced: "out/a.b.png" with "webp" becomes "out/a.b.webp". A
    // name without one keeps all of itself as the stem, so ".png" with "jpg" becomes ".png.jpg".
    std::string_view stem = name->substr(0, ext_dot(*name));
    if (!is_valid_utf8(stem))
        return std::string(proposed);
    return join(*folder, std::string(stem) + "." + std::string(ext));
}

Result<void> create_output_folder(const std::string& path) {
    std::string_view folder = parent_of(path).value_or("");
    if (folder.empty())
        return {};
    std::error_code ec;
    // A folder that already exists is no error here. The error_code overload reports a system
    // failure through `ec` instead of throwing, so it can become an error text.
    std::filesystem::create_directories(std::string(folder), ec);
    if (ec)
        return error(fill("创建输出目录失败: {}", os_error_text(ec.value())));
    return {};
}

Result<std::string> write_output(const std::string& proposed, std::string path, const Bytes& bytes,
                                 WrittenPaths& written) {
    // The page checked the proposed name for conflicts; a name it did not predict (another
    // extension) must not replace a file the user never agreed to lose, nor may two items of one
    // batch meet at one name (c.png and c.jpg both become c.jpg at level "strong").
    auto key = [](const std::string& p) {
        // Spellings of one path must meet at one key: "out/./c.jpg" and "out//c.jpg" both become
        // "out/c.jpg". The work is purely textual; symlinks are not resolved.
        return std::filesystem::path(p).lexically_normal().string();
    };
    // An existing file at the proposed path itself is replaced, unless this batch wrote it.
    if ((path != proposed && exists(path)) || written.contains(key(path)))
        path = free_name(path);
    auto saved = write_file_atomic(path, bytes);
    if (!saved.ok())
        return error(fill("写入失败: {}", saved.error_text()));
    // Recorded only after a successful write, so a failed item does not take the name from a later
    // one.
    written.insert(key(path));
    return path;
}

CompressImageResult failed_result(const CompressImageItem& item, std::string message) {
    CompressImageResult r;
    r.inputPath = item.inputPath;
    r.outputPath = item.outputPath;
    r.error = std::move(message);
    return r;
}

// The extension is judged before the disk is touched, so a missing file with an unsupported
// extension is reported as unsupported.
Result<CheckedInput> check_input(const std::string& path) {
    auto ext = lower_ext(path);
    if (!ext)
        return error("无法识别图片扩展名");
    if (!is_supported_image_ext(*ext))
        return error(fill("不支持的图片格式「.{}」，请使用 PNG / JPG / WEBP / BMP", *ext));
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return error(fill("读取文件信息失败: {}", os_error_text(errno)));
    // The format is dereferenced untested: an extension added to is_supported_image_ext must also
    // be known to format_from_ext.
    return CheckedInput{*imageio::format_from_ext(*ext), std::uint64_t(st.st_size)};
}

Result<imageio::Image> decode_input(const std::string& path, imageio::Format format) {
    auto image = imageio::decode_file(path, format);
    if (!image.ok())
        return error(fill("无法解码图片: {}", image.error_text()));
    return std::move(image).value();
}

}  // namespace qb
