// Decoding of `CompressImageItem`, shared by the compression and conversion rows: an object
// {inputPath, outputPath} (other keys ignored) or a two-element array [inputPath, outputPath].
#pragma once

#include "image_compress/image_compress.h"
#include "lib/args.h"

namespace qb {

template <>
struct Decode<CompressImageItem> {
    static Result<CompressImageItem> from(Json& v) {
        CompressImageItem item;
        if (v.is_array()) {
            if (v.size() != 2)
                return error("invalid length " + std::to_string(v.size()) +
                             ", expected struct CompressImageItem with 2 elements");
            item.inputPath = TRY(decode_detail_element(v, 0));
            item.outputPath = TRY(decode_detail_element(v, 1));
            return item;
        }
        auto f = TRY(Fields::of(v, "CompressImageItem"));
        item.inputPath = TRY(f.req<std::string>("inputPath"));
        item.outputPath = TRY(f.req<std::string>("outputPath"));
        return item;
    }

  private:
    static Result<std::string> decode_detail_element(Json& v, std::size_t i) {
        auto r = Decode<std::string>::from(v[i]);
        if (!r.ok())
            return decode_detail::located("[" + std::to_string(i) + "]", std::move(r).take_error());
        return r;
    }
};

}  // namespace qb
