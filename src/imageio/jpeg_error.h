// libjpeg's error exit ends the process by default; ours jumps back to the caller with the text.
#pragma once

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <csetjmp>

namespace qb::imageio::detail {

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX] = "unknown libjpeg error";
};

inline void on_jpeg_error(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->text);
    std::longjmp(err->jump, 1);
}

inline void on_jpeg_message(j_common_ptr) {}

// Installs the jumping error exit and silences messages; the caller then calls setjmp(err.jump).
inline jpeg_error_mgr* jpeg_errors(JpegErrorManager& err) {
    jpeg_error_mgr* mgr = jpeg_std_error(&err.pub);
    err.pub.error_exit = on_jpeg_error;
    err.pub.output_message = on_jpeg_message;
    return mgr;
}

}  // namespace qb::imageio::detail
