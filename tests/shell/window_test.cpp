/*
 * Checks the conversions around windows by passing in plain values and comparing the results: page
 * addresses and JSON options become window settings, a dropped URI list becomes local paths, drag
 * events become JSON payloads, and an input circle becomes rows of rectangles. Options that cannot
 * be used have to give an exact error text, while unusable entries of a URI list are skipped.
 */
#include <gtest/gtest.h>

#include "shell/drag_drop.h"
#include "shell/window_facility.h"

namespace qb::shell {
namespace {

TEST(WindowOptions, the_page_address_or_an_outside_page_and_nothing_else) {
    struct Case {
        const char* url;
        const char* query;
        const char* outside;
    } ok[] = {
        {"", "", ""},
        {"/", "", ""},
        {"/?pet=1", "?pet=1", ""},
        {"?update=1", "?update=1", ""},
        {"index.html?pet=1", "?pet=1", ""},
        {"/index.html", "", ""},
        {"https://survey.example/s?id=1", "", "https://survey.example/s?id=1"},
        {"http://example.org/", "", "http://example.org/"},
    };
    // An address fills at most one of the two fields: the application's own page keeps only its
    // query, and an http or https address is kept whole as the outside page.
    for (const auto& c : ok) {
        WindowOptions o;
        ASSERT_TRUE(place_url(c.url, o).ok()) << c.url;
        EXPECT_EQ(o.page_query, c.query) << c.url;
        EXPECT_EQ(o.outside_url, c.outside) << c.url;
    }
    // A path to another file of the application is refused as well, and so is `//host/`, which
    // starts with a slash but names another host.
    for (const char* bad : {"file:///etc/passwd", "/assets/app.js", "javascript:alert(1)",
                            "qb://localhost/x", "//evil.example/", "data:text/html,x"}) {
        WindowOptions o;
        auto r = place_url(bad, o);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error_text(), std::string("窗口地址无效：") + bad);
    }
}

TEST(WindowOptions, defaults_and_the_pages_camel_case_fields) {
    auto d = window_options("w", Json::object()).value();
    EXPECT_EQ(d.size.width, 800);
    EXPECT_TRUE(d.resizable && d.decorations && d.focus && d.visible);
    // The position is optional, so a window without coordinates can be told apart from one placed
    // at 0,0.
    EXPECT_FALSE(d.transparent || d.always_on_top || d.skip_task_bar || d.center || d.position);

    const Json options = Json::parse(R"({"url": "/?pet=1", "title": "阿帆", "width": 280,
        "height": 236, "resizable": false, "decorations": false, "transparent": true,
        "shadow": false, "alwaysOnTop": true, "skipTaskbar": true, "focus": false,
        "visible": true, "x": 12.4, "y": 30})");
    auto pet = window_options("pet", options).value();
    EXPECT_EQ(pet.page_query, "?pet=1");
    EXPECT_EQ(pet.title, "阿帆");
    EXPECT_EQ(pet.size.width, 280);
    EXPECT_EQ(pet.size.height, 236);
    EXPECT_TRUE(pet.transparent && pet.always_on_top && pet.skip_task_bar);
    EXPECT_FALSE(pet.resizable || pet.decorations || pet.focus);
    ASSERT_TRUE(pet.position);
    // The fractional 12.4 ends up as the whole pixel 12.
    EXPECT_EQ(pet.position->x, 12);
    EXPECT_EQ(pet.position->y, 30);

    // A value of the wrong type is an error and is not converted or replaced by the default.
    EXPECT_EQ(window_options("w", {{"alwaysOnTop", "yes"}}).error_text(),
              "window/create: `alwaysOnTop` 必须是布尔值");
    EXPECT_EQ(window_options("w", {{"width", 0}}).error_text(), "window/create: 尺寸必须大于 0");
    EXPECT_EQ(window_options("w", Json::array()).error_text(),
              "window/create: `options` 必须是对象");
}

TEST(DragDrop, a_uri_list_gives_the_local_paths_decoded) {
    // The comment line, the web address, the foreign host, the broken escape, the encoded NUL and
    // the blank line give no path, yet the entries after them are still read. Decoding happens
    // once, so `a%25b.png` becomes `a%b.png`. The last line has no line ending and must still
    // count.
    const std::string list =
        "# dragged from the file manager\r\n"
        "file:///home/u/%E5%90%88%E5%90%8C%201.pdf\r\n"
        "file://localhost/tmp/a%25b.png\r\n"
        "https://example.org/x.pdf\r\n"
        "file://otherhost/share/x.pdf\r\n"
        "file:///bad%zz\r\n"
        "file:///nul%00byte\r\n"
        "\r\n"
        "file:///last/no-newline.txt";
    EXPECT_EQ(
        paths_from_uri_list(list),
        (std::vector<std::string>{"/home/u/合同 1.pdf", "/tmp/a%b.png", "/last/no-newline.txt"}));
    EXPECT_TRUE(paths_from_uri_list("").empty());
}

TEST(DragDrop, payloads_carry_paths_only_on_enter_and_drop) {
    // The same paths go into all three calls, so their absence from `over` and `leave` is decided
    // by the event type.
    const std::vector<std::string> paths{"/a.pdf"};
    EXPECT_EQ(drag_payload("enter", paths, {3, 4}).dump(),
              R"({"type":"enter","paths":["/a.pdf"],"position":{"x":3,"y":4}})");
    EXPECT_EQ(drag_payload("over", paths, {3, 4}).dump(),
              R"({"type":"over","position":{"x":3,"y":4}})");
    EXPECT_EQ(drag_payload("leave", paths, {3, 4}).dump(), R"({"type":"leave"})");
}

TEST(InputShape, a_circle_is_one_row_per_pixel_and_misses_the_corners) {
    const InputCircle c{140, 200, 28};
    const auto rows = circle_rows(c);
    // Both ends count: radius 28 around y 200 covers rows 172 to 228, which is 2 * 28 + 1 = 57.
    ASSERT_EQ(rows.size(), 57u);
    auto covers = [&](int x, int y) {
        for (const Rect& r : rows)
            if (y >= r.y && y < r.y + r.height && x >= r.x && x < r.x + r.width)
                return true;
        return false;
    };
    // The diagonal points test the roundness: 121,181 is 19 off both ways, and 361 + 361 = 722 is
    // within 28 * 28 = 784, while 119,179 is 21 off and 882 is outside.
    struct Case {
        int x, y;
        bool inside;
    } cases[] = {{140, 200, true}, {112, 200, true},  {168, 200, true},  {140, 172, true},
                 {140, 228, true}, {111, 200, false}, {169, 200, false}, {140, 229, false},
                 {121, 181, true}, {119, 179, false}, {0, 0, false},     {279, 235, false}};
    for (const auto& k : cases) EXPECT_EQ(covers(k.x, k.y), k.inside) << k.x << "," << k.y;
    for (const Rect& r : rows) {
        EXPECT_EQ(r.height, 1);
        // Integer division drops the half of an odd width: the middle row starts at 112 and is 57
        // wide, so 112 + 28 = 140.
        EXPECT_EQ(r.x + r.width / 2, c.x) << "rows are centred";
    }
}

}  // namespace
}  // namespace qb::shell
