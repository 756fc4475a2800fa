/*
 * Decodes still WebP files into an Image and encodes Images as lossy WebP, both through libwebp.
 * Decoding reads the header first, refuses animations and sizes that fail check_pixels, and only
 * then decodes the pixels and turns them upright if the options ask for it. Encoding converts to
 * RGBA, fills a libwebp picture and collects the bitstream in a memory writer. libwebp's status
 * codes become short error texts.
 */
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <memory>

#include "imageio/internal.h"

namespace qb::imageio {
namespace {

// Hands a decoded buffer back to libwebp's own allocator; it must not go to delete.
struct WebPBuffer {
    void operator()(std::uint8_t* p) const { WebPFree(p); }
};

// The orientation in the EXIF chunk of an extended file; 1 without one.
int webp_orientation(std::span<const std::uint8_t> bytes) {
    // WebPData only borrows the bytes, so the span has to stay alive until the demuxer is deleted.
    WebPData data{bytes.data(), bytes.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux)
        return 1;
    int orientation = 1;
    WebPChunkIterator it;
    // Chunk numbers start at 1, so this asks for the first EXIF chunk. The iterator points into
    // data the demuxer looks after, so the value is read before the release, and the release comes
    // before the delete.
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &it)) {
        orientation = exif_orientation({it.chunk.bytes, it.chunk.size});
        WebPDemuxReleaseChunkIterator(&it);
    }
    WebPDemuxDelete(demux);
    return orientation;
}

const char* vp8_status_text(VP8StatusCode s) {
    switch (s) {
        case VP8_STATUS_OUT_OF_MEMORY:
            return "out of memory";
        case VP8_STATUS_INVALID_PARAM:
            return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR:
            return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return "unsupported feature";
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return "file is truncated";
        default:
            return "decoding failed";
    }
}

const char* encode_error_text(WebPEncodingError e) {
    switch (e) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
            return "out of memory";
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
            return "out of memory for the bitstream";
        case VP8_ENC_ERROR_NULL_PARAMETER:
            return "null parameter";
        case VP8_ENC_ERROR_INVALID_CONFIGURATION:
            return "invalid configuration";
        case VP8_ENC_ERROR_BAD_DIMENSION:
            return "bad dimension (at most 16383 × 16383)";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
            return "partition 0 overflow";
        case VP8_ENC_ERROR_PARTITION_OVERFLOW:
            return "partition overflow";
        case VP8_ENC_ERROR_BAD_WRITE:
            return "write failed";
        case VP8_ENC_ERROR_FILE_TOO_BIG:
            return "file too big";
        default:
            return "encoding failed";
    }
}

}  // namespace

namespace detail {

Result<Image> decode_webp(std::span<const std::uint8_t> bytes, const DecodeOptions& o) {
    WebPBitstreamFeatures f;
    VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &f);
    if (status != VP8_STATUS_OK)
        return error(vp8_status_text(status));
    if (f.has_animation)
        return error("animated WebP is not supported");
    TRY(check_pixels(std::uint64_t(f.width), std::uint64_t(f.height), o));
    // libwebp checks that the partitions fit in the data before it allocates the output, so a
    // cut-off or forged header fails here without a large allocation.
    int w = 0, h = 0;
    std::unique_ptr<std::uint8_t, WebPBuffer> decoded(
        f.has_alpha ? WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h)
                    : WebPDecodeRGB(bytes.data(), bytes.size(), &w, &h));
    if (!decoded)
        return error("corrupt or truncated data");
    Image img;
    img.width = std::uint32_t(w);
    img.height = std::uint32_t(h);
    img.channels = f.has_alpha ? 4 : 3;
    // libwebp returns rows without padding, so one block copy is enough: 10 × 4 pixels without
    // alpha are 4 rows of 30 bytes, 120 in all.
    img.pixels.assign(decoded.get(), decoded.get() + img.row_bytes() * img.height);
    int orientation = webp_orientation(bytes);
    if (o.apply_orientation && orientation != 1)
        return apply_orientation(std::move(img), orientation);
    return img;
}

}  // namespace detail

Result<Bytes> encode_webp(const Image& image, float quality) {
    Image rgba = to_rgba8(image);
    WebPConfig config;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, quality))
        return error("library version mismatch");
    config.lossless = 0;
    config.quality = quality;
    config.alpha_compression = 1;
    if (!WebPValidateConfig(&config))
        return error(encode_error_text(VP8_ENC_ERROR_INVALID_CONFIGURATION));
    WebPPicture pic;
    if (!WebPPictureInit(&pic))
        return error("library version mismatch");
    // WebPPictureFree releases the pixel memory but not the struct, which lives on the stack. With
    // the owner in place, each return below can leave without its own cleanup.
    std::unique_ptr<WebPPicture, void (*)(WebPPicture*)> pic_owner(&pic, WebPPictureFree);
    pic.use_argb = 1;
    pic.width = int(rgba.width);
    pic.height = int(rgba.height);
    // Checked before the import, which would otherwise allocate memory for a picture that the
    // encoder refuses: a width of 16384 stops here.
    if (rgba.width > WEBP_MAX_DIMENSION || rgba.height > WEBP_MAX_DIMENSION)
        return error(encode_error_text(VP8_ENC_ERROR_BAD_DIMENSION));
    if (!WebPPictureImportRGBA(&pic, rgba.pixels.data(), int(rgba.row_bytes())))
        return error(encode_error_text(pic.error_code));
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    // The writer's buffer grows during the encode, so a failure halfway can leave bytes in it; the
    // owner frees them.
    std::unique_ptr<WebPMemoryWriter, void (*)(WebPMemoryWriter*)> writer_owner(
        &writer, WebPMemoryWriterClear);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    if (!WebPEncode(&config, &pic))
        return error(encode_error_text(pic.error_code));
    // The bytes are copied into the result before the writer's owner frees its buffer.
    return Bytes(writer.mem, writer.mem + writer.size);
}

}  // namespace qb::imageio
