/*
 * Words the rejection texts of argument decoding and does the key lookup behind the Args
 * templates. A decoder's bare description gains path parts from located() as it travels outwards,
 * and Args::invalid finally wraps it with the key and the command name.
 */
#include "lib/args.h"

#include "common/text.h"

namespace qb {

namespace decode_detail {

Error invalid_type(const Json& v, std::string_view expected) {
    return error("invalid type: " + describe_json(v) + ", expected " + std::string(expected));
}

Error invalid_value(const Json& v, std::string_view expected) {
    return error("invalid value: " + describe_json(v) + ", expected " + std::string(expected));
}

Error located(std::string_view where, Error nested) {
    const std::string& t = nested.text;
    // A nested text that already starts with a path part is joined without ": ", so ".items"
    // before "[3]: invalid type" gives ".items[3]: invalid type".
    bool has_path = !t.empty() && (t[0] == '[' || t[0] == '.');
    return error(std::string(where) + (has_path ? "" : ": ") + t);
}

}  // namespace decode_detail

Result<Fields> Fields::of(Json& v, std::string_view record) {
    if (!v.is_object())
        return decode_detail::invalid_type(v, "struct " + std::string(record));
    return Fields(&v);
}

Json* Args::find(std::string_view key) {
    // Arguments that are no object hold no keys, so a required key is then reported as missing.
    if (!args_.is_object())
        return nullptr;
    auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
}

Error Args::missing(std::string_view key) const {
    return error(fill("invalid args `{}` for command `{}`: {}", key, command_,
                      fill("command {} missing required key {}", command_, key)));
}

Error Args::invalid(std::string_view key, Error description) const {
    return error(fill("invalid args `{}` for command `{}`: {}", key, command_, description.text));
}

}  // namespace qb
