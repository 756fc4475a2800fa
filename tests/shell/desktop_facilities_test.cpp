// The tray and shortcut facilities' reading of the page's arguments.
#include "shell/desktop_facilities.h"

#include <gtest/gtest.h>

namespace qb::shell {
namespace {

// Modifiers turn into bracketed names and the last part into a key name. Letters are lowered, a
// backslash is spelled out, and a repeated modifier collapses: "CmdOrCtrl+Control+j" yields a
// single <Control>.
TEST(Shortcut, accelerators_become_key_grabber_strings) {
    struct Case {
        std::string accelerator, keystring;
    } cases[] = {
        {"CommandOrControl+k", "<Control>k"},
        {"CommandOrControl+K", "<Control>k"},
        {"CommandOrControl+\\", "<Control>backslash"},
        {"CommandOrControl+backslash", "<Control>backslash"},
        {"Ctrl+Shift+F5", "<Control><Shift>F5"},
        {"Alt+Space", "<Alt>space"},
        {"CmdOrCtrl+Control+j", "<Control>j"},
    };
    for (const auto& c : cases) EXPECT_EQ(keystring_of(c.accelerator).value(), c.keystring);
    // Rejected are an empty text, a modifier without a key, an unknown modifier, two keys, a
    // non-ASCII letter and a function key out of range.
    for (std::string bad : {"", "CommandOrControl+", "Hyper+k", "CommandOrControl+Enter+k",
                            "CommandOrControl+é", "F25"})
        EXPECT_FALSE(keystring_of(bad).ok()) << bad;
}

TEST(Tray, the_menu_model_is_read_whole_and_checked) {
    auto model = tray_model(Json::parse(R"({"id": "main", "tooltip": "t", "title": "5",
        "activateItem": "show", "menu": [{"id": "show", "label": "打开砚帆"}, {"separator": true},
        {"id": "task:1", "label": "scan_01", "enabled": false}]})"));
    ASSERT_TRUE(model.ok()) << model.error_text();
    const TrayModel& s = model.value();
    // The title is text that happens to be a digit. The bad list holds the same title as a number,
    // which is refused and not converted.
    EXPECT_EQ(s.title, "5");
    EXPECT_EQ(s.activate_item, "show");
    ASSERT_EQ(s.menu.size(), 3u);
    EXPECT_TRUE(s.menu[1].separator);
    EXPECT_EQ(s.menu[2].label, "scan_01");
    EXPECT_FALSE(s.menu[2].enabled);

    // One malformed item is enough to refuse the whole model, so a caller does not get a menu with
    // entries missing.
    for (const char* bad :
         {R"({"menu": []})", R"({"id": ""})", R"({"id": "main", "title": 5})",
          R"({"id": "main", "menu": {}})", R"({"id": "main", "menu": [{"id": "x"}]})",
          R"({"id": "main", "menu": [{"separator": "yes", "label": 1}]})"})
        EXPECT_FALSE(tray_model(Json::parse(bad)).ok()) << bad;
}

}  // namespace
}  // namespace qb::shell
