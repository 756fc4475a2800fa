#include "shell/single_instance.h"

#include <gtest/gtest.h>

namespace qb::shell {
namespace {

TEST(Handover, comes_through_whole_with_its_startup_id) {
    const Handover cases[] = {
        {{"/usr/bin/quillbox", "a b.pdf", "", "/x/\xe4\xb8\xad.md"},
         "/home/u",
         "gnome-shell_TIME42"},
        {{"/usr/bin/quillbox"}, "", ""},
    };
    for (const auto& h : cases) {
        auto got = decode_handover(encode_handover(h));
        ASSERT_TRUE(got);
        EXPECT_EQ(got->args, h.args);
        EXPECT_EQ(got->cwd, h.cwd);
        EXPECT_EQ(got->startup_id, h.startup_id);
    }
}

// The reader decodes after every chunk it receives: a message cut anywhere must not pass, or a
// hand-over would go on without its last fields.
TEST(Handover, rejects_cut_or_padded_messages) {
    const std::string whole = encode_handover({{"/usr/bin/quillbox", "x.pdf"}, "/w", "id_TIME1"});
    for (size_t n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(decode_handover(std::string_view(whole).substr(0, n))) << n;
    EXPECT_FALSE(decode_handover(whole + "?"));
}

}  // namespace
}  // namespace qb::shell
