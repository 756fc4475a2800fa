/*
 * Checks parse_args_json, which reads JSON but turns arrays of byte values into binary. Fixed
 * cases cover the values, the blob references and the malformed texts it must refuse. A randomised
 * test then holds it against nlohmann's parser, which decides both whether a text is valid and
 * what it means.
 */
#include <gtest/gtest.h>

#include <random>

#include "common/json.h"

namespace qb {
namespace {

// An array becomes binary only if it has elements and all of them are integers from 0 to 255. A
// single 256, -1 or 1.5 keeps the whole array as JSON, and so does having no elements.
TEST(ArgsJson, keeps_arrays_of_bytes_as_binary_and_everything_else_as_json) {
    auto r = parse_args_json(R"({"bytes":[0, 1,255 ,7],"n":[1,256],"m":[1,-1],"f":[1.5],"e":[]})");
    ASSERT_TRUE(r.ok()) << r.error_text();
    const Json& j = r.value();
    ASSERT_TRUE(j["bytes"].is_binary());
    EXPECT_EQ(Bytes(j["bytes"].get_binary()), (Bytes{0, 1, 255, 7}));
    EXPECT_EQ(j["n"], Json::parse("[1,256]"));
    EXPECT_EQ(j["m"], Json::parse("[1,-1]"));
    EXPECT_EQ(j["f"], Json::parse("[1.5]"));
    EXPECT_TRUE(j["e"].is_array());
}

TEST(ArgsJson, reads_strings_numbers_and_nesting_exactly) {
    auto r = parse_args_json(
        R"({"s":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00 中","u":18446744073709551615,"i":-9223372036854775808,
            "d":2.5e-3,"z":0,"t":true,"f":false,"nul":null,"o":{"a":[{"b":[]}]}})");
    ASSERT_TRUE(r.ok()) << r.error_text();
    const Json& j = r.value();
    EXPECT_EQ(j["s"], "a\"\\/\b\f\n\r\té😀 中");
    EXPECT_EQ(j["u"].get<std::uint64_t>(), 18446744073709551615ull);
    EXPECT_EQ(j["i"].get<std::int64_t>(), INT64_MIN);
    EXPECT_DOUBLE_EQ(j["d"].get<double>(), 0.0025);
    EXPECT_TRUE(j["nul"].is_null());
    EXPECT_TRUE(j["o"]["a"][0]["b"].is_array());
}

TEST(ArgsJson, substitutes_binary_blobs) {
    auto r = parse_args_json(R"({"path":"/x","bytes":{"$qbBin":0}})", {Bytes{9, 8, 7}});
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(Bytes(r.value()["bytes"].get_binary()), (Bytes{9, 8, 7}));
    // The number is an index into the blobs passed along: with one blob, 0 is valid and 1 is an
    // error.
    EXPECT_FALSE(parse_args_json(R"({"bytes":{"$qbBin":1}})", {Bytes{1}}).ok());
}

TEST(ArgsJson, rejects_malformed_input_cleanly) {
    // Besides broken syntax the list holds lone surrogates, a raw line break inside a string,
    // invalid UTF-8 (a stray byte, an overlong form, an encoded surrogate) and a number too large
    // for a double.
    const char* bad[] = {
        "",
        "{",
        "{\"a\":}",
        "[1,2",
        "[1,]",
        "{\"a\":1,}",
        "01",
        "[01]",
        "1.",
        "-",
        "tru",
        "{\"a\" 1}",
        "\"\\x\"",
        "\"\\ud800\"",
        "\"\\udc00\"",
        "\"a\nb\"",
        "{} x",
        "[1 2]",
        "\"\xff\"",
        "\"\xc0\xaf\"",
        "\"\xed\xa0\x80\"",
        "1e999",
        "[256 1]",
    };
    for (const char* text : bad) EXPECT_FALSE(parse_args_json(text).ok()) << text;
    // These brackets balance, so it is the depth alone that gets the text refused.
    std::string deep(1000, '[');
    EXPECT_FALSE(parse_args_json(deep + std::string(1000, ']')).ok());
}

}  // namespace
}  // namespace qb

namespace qb {
namespace {

// Long byte arrays take a vectorised path; any oddity anywhere in them must read exactly as a
// plain JSON reader reads it.
TEST(ArgsJson, long_byte_arrays_read_exactly_as_plain_json_whatever_they_hold) {
    // The fixed seed produces the same texts on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    const char* oddities[] = {"256", "01",    " 5",   "5 ", "-1",  "1.5",
                              "1e2", "\"x\"", "1000", "00", "null"};
    for (int round = 0; round < 300; ++round) {
        size_t count = rng() % 400;
        std::string text = "[";
        for (size_t i = 0; i < count; ++i) {
            if (i)
                text += ',';
            // About one element in 97 is odd, so the longest arrays hold around four and many
            // short ones none. Some oddities are valid JSON, such as 1e2 or a padded 5, others
            // like 01 make the whole text invalid.
            if (rng() % 97 == 0)
                text += oddities[rng() % std::size(oddities)];
            else
                text += std::to_string(rng() % 256);
        }
        text += "]";
        auto ours = parse_args_json(text);
        // With exceptions turned off, a failed parse comes back as a discarded value.
        nlohmann::json plain = nlohmann::json::parse(text, nullptr, false);
        ASSERT_EQ(ours.ok(), !plain.is_discarded()) << text;
        if (!ours.ok())
            continue;
        if (ours.value().is_binary()) {
            Bytes got(ours.value().get_binary());
            ASSERT_EQ(got.size(), plain.size());
            for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(Json(got[i]), Json(plain[i])) << text;
        } else {
            // Comparing the dumped text also tells 100 from 100.0, which compare equal as JSON
            // numbers.
            ASSERT_EQ(ours.value().dump(), Json(plain).dump()) << text;
        }
    }
    // Malformed anywhere in a long run is still an error.
    std::string run;
    // The run ends in a comma, so the tail "]" already makes a trailing comma, "1" leaves the
    // array open and "012]" adds a leading zero.
    for (int i = 0; i < 200; ++i) run += std::to_string(i) + ",";
    for (const char* tail : {"]", ",]", "1,,2]", "1 2]", "1", "012]"})
        EXPECT_FALSE(parse_args_json("[" + run + tail).ok()) << tail;
}

}  // namespace
}  // namespace qb
