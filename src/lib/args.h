// Decoding of a command's JSON arguments into typed values, with the texts the page receives.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace qb {

// Decode<T>::from(value) turns one JSON value into T; the error is the reader's description of
// the problem ("invalid type: string \"80\", expected u8"). Records specialise it with Fields.
template <class T>
struct Decode;

namespace decode_detail {
Error invalid_type(const Json& v, std::string_view expected);
// For the right kind of JSON value outside the type's range, such as 300 or -1 for a u8; a wrong
// kind goes to invalid_type.
Error invalid_value(const Json& v, std::string_view expected);
// Puts a location ("[3]", ".inputPath") in front of a nested description.
Error located(std::string_view where, Error nested);

// Range-checks before narrowing, so nothing wraps: for u8, 255 passes and 256 is an invalid value.
// `name` is the type name shown in the error text.
template <class T>
Result<T> unsigned_int(const Json& v, std::string_view name) {
    if (v.is_number_unsigned()) {
        auto x = v.get<std::uint64_t>();
        if (x > std::numeric_limits<T>::max())
            return invalid_value(v, name);
        return static_cast<T>(x);
    }
    // Unsigned numbers were handled above, so this catches the signed ones, such as -1. A number
    // with a fraction part, even 3.0, falls through to the invalid type below.
    if (v.is_number_integer())
        return invalid_value(v, name);
    return invalid_type(v, name);
}
}  // namespace decode_detail

template <>
struct Decode<std::string> {
    static Result<std::string> from(Json& v) {
        if (!v.is_string())
            return decode_detail::invalid_type(v, "a string");
        // Moves the text out of the JSON value to avoid a copy, so a value can be decoded only
        // once; a second read would find a moved-from string.
        return std::move(v.get_ref<std::string&>());
    }
};

template <>
struct Decode<bool> {
    static Result<bool> from(Json& v) {
        if (!v.is_boolean())
            return decode_detail::invalid_type(v, "a boolean");
        return v.get<bool>();
    }
};

template <>
struct Decode<std::uint8_t> {
    static Result<std::uint8_t> from(Json& v) {
        return decode_detail::unsigned_int<std::uint8_t>(v, "u8");
    }
};

template <>
struct Decode<std::uint32_t> {
    static Result<std::uint32_t> from(Json& v) {
        return decode_detail::unsigned_int<std::uint32_t>(v, "u32");
    }
};

template <>
struct Decode<std::uint64_t> {
    static Result<std::uint64_t> from(Json& v) {
        return decode_detail::unsigned_int<std::uint64_t>(v, "u64");
    }
};

template <>
struct Decode<float> {
    static Result<float> from(Json& v) {
        // Integers count as numbers here too, so 2 decodes as 2.0f.
        if (!v.is_number())
            return decode_detail::invalid_type(v, "f32");
        return static_cast<float>(v.get<double>());
    }
};

// Decodes element by element and stops at the first bad one, whose index goes in front of the
// error: a string at index 3 of a list of u8 is reported under "[3]". An empty array gives an
// empty vector.
template <class T>
struct Decode<std::vector<T>> {
    static Result<std::vector<T>> from(Json& v) {
        std::vector<T> out;
        if (v.is_binary()) {
            // An array the reader kept as bytes (see parse_args_json).
            auto& bin = v.get_binary();
            if constexpr (std::is_same_v<T, std::uint8_t>) {
                // Takes over the whole buffer without visiting the bytes, which leaves the JSON
                // value's binary empty or unspecified.
                out = std::move(static_cast<std::vector<std::uint8_t>&>(bin));
                return out;
            } else {
                out.reserve(bin.size());
                for (size_t i = 0; i < bin.size(); ++i) {
                    // Each byte becomes a JSON number again, so a list such as [1, 2] decodes the
                    // same for u32 or float elements whether it arrived as bytes or as an array.
                    Json element(bin[i]);
                    auto r = Decode<T>::from(element);
                    if (!r.ok())
                        return decode_detail::located("[" + std::to_string(i) + "]",
                                                      std::move(r).take_error());
                    out.push_back(std::move(r).value());
                }
                return out;
            }
        }
        if (!v.is_array())
            return decode_detail::invalid_type(v, "a sequence");
        out.reserve(v.size());
        for (size_t i = 0; i < v.size(); ++i) {
            auto r = Decode<T>::from(v[i]);
            if (!r.ok())
                return decode_detail::located("[" + std::to_string(i) + "]",
                                              std::move(r).take_error());
            out.push_back(std::move(r).value());
        }
        return out;
    }
};

// Reads the fields of a named argument record (`CompressImageItem`, `ExcelMergeRequest`, …):
// camelCase keys, unknown keys ignored, optional fields absent or null.
class Fields {
  public:
    // The result keeps a pointer to `v` and its decoders move values out of it, so `v` must
    // outlive the Fields and be read once per key.
    static Result<Fields> of(Json& v, std::string_view record);

    // Unlike opt(), a null here reaches the decoder of T and is rejected if that type does not
    // accept it.
    template <class T>
    Result<T> req(std::string_view key) {
        auto it = obj_->find(key);
        if (it == obj_->end())
            return error("missing field `" + std::string(key) + "`");
        return located(key, Decode<T>::from(*it));
    }

    // Absent and null both give an empty optional, but a present value of the wrong type is still
    // an error, not an empty result.
    template <class T>
    Result<std::optional<T>> opt(std::string_view key) {
        auto it = obj_->find(key);
        if (it == obj_->end() || it->is_null())
            return std::optional<T>();
        auto r = located(key, Decode<T>::from(*it));
        if (!r.ok())
            return std::move(r).take_error();
        return std::optional<T>(std::move(r).value());
    }

  private:
    explicit Fields(Json* obj) : obj_(obj) {}
    // Passes a success through and puts ".key" in front of an error, so nested records and lists
    // build up a path like ".items[3].width".
    template <class T>
    static Result<T> located(std::string_view key, Result<T> r) {
        if (r.ok())
            return r;
        return decode_detail::located("." + std::string(key), std::move(r).take_error());
    }
    Json* obj_;
};

// The arguments of one call. Keys are read in the order of the command's row; the first missing
// or ill-typed one gives the call's rejection text.
class Args {
  public:
    // Takes the JSON by value because decoding moves strings and byte buffers out of it. The
    // command name is only viewed, so its text must outlive this object; the dispatcher passes the
    // name held in the table row.
    Args(Json args, std::string_view command) : args_(std::move(args)), command_(command) {}

    // Two failures are told apart: an absent key goes to missing(), a present but undecodable one
    // to invalid(). Null counts as present. Since decoding may move the value out, read each key
    // once.
    template <class T>
    Result<T> get(std::string_view key) {
        Json* v = find(key);
        if (!v)
            return missing(key);
        auto r = Decode<T>::from(*v);
        if (!r.ok())
            return invalid(key, std::move(r).take_error());
        return r;
    }

    // Accepts an absent or null key as empty; anything else must decode as T or the call is
    // rejected, as in get().
    template <class T>
    Result<std::optional<T>> opt(std::string_view key) {
        Json* v = find(key);
        if (!v || v->is_null())
            return std::optional<T>();
        auto r = Decode<T>::from(*v);
        if (!r.ok())
            return invalid(key, std::move(r).take_error());
        return std::optional<T>(std::move(r).value());
    }

    std::string_view command() const { return command_; }

  private:
    Json* find(std::string_view key);
    Error missing(std::string_view key) const;
    Error invalid(std::string_view key, Error description) const;

    Json args_;
    std::string_view command_;
};

}  // namespace qb
