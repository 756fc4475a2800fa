// What the windows, dialog and monitor facilities need from a back end: the GTK back end draws
// it, the browser back end records it. A back end offers it by having its WindowHost implement
// this interface too. Sizes and positions are physical pixels; the calls may come from any
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace qb::shell {

struct Point {
    int x = 0;
    int y = 0;
};

struct Size {
    int width = 0;
    int height = 0;
};

// A window the page creates. Sizes and the position are logical pixels, as the page gives them.
struct WindowOptions {
    std::string label;
    std::string page_query;   // an app window: the page's address query ("?pet=1"), or empty
    std::string outside_url;  // an outside page (http/https): no bridge, no local files
    std::string title;
    Size size{800, 600};
    Size min_size;  // 0: none
    std::optional<Point> position;
    bool resizable = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_task_bar = false;
    bool focus = true;
    bool visible = true;
    bool center = false;
};

// The one place of a window that still takes clicks while the rest lets them through; logical
// pixels of the window.
struct InputCircle {
    int x = 0;
    int y = 0;
    int radius = 0;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The circle as one rectangle per pixel row, as a shape region takes it.
std::vector<Rect> circle_rows(const InputCircle& c);

struct WindowState {
    Point outer_position;
    Size outer_size;
    Size inner_size;
    double scale_factor = 1;
    bool visible = false;
    bool minimized = false;
    bool focused = false;
};

struct Monitor {
    std::string name;
    Point position;
    Size size;
    Point work_position;
    Size work_size;
    double scale_factor = 1;
    bool primary = false;
};

enum class DialogKind { open, save, message, ask, confirm };

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;  // without dots; "*" for any
};

struct DialogRequest {
    DialogKind kind = DialogKind::message;
    std::string window;  // the calling window: the dialog stays above it
    std::string title;
    std::string message;
    std::string level = "info";  // message kinds: "info", "warning", "error"
    std::string ok_label;        // empty: the system's own
    std::string cancel_label;
    bool directory = false;  // open: pick folders instead of files
    bool multiple = false;
    std::vector<DialogFilter> filters;
    std::string default_path;
};

// Window events the back ends raise, sent only to the page of the window they concern.
inline constexpr std::string_view kCloseRequestedEvent = "__qb:close-requested";
inline constexpr std::string_view kFocusEvent = "__qb:focus";          // {focused}
inline constexpr std::string_view kScaleEvent = "__qb:scale-changed";  // {scaleFactor, size}
inline constexpr std::string_view kDragDropEvent = "__qb:drag-drop";   // see drag_drop.h

class WindowSystem {
  public:
    virtual ~WindowSystem() = default;

    // The error says why the window could not be made ("窗口已存在：pet" …).
    virtual Result<void> open_window(const WindowOptions& options) = 0;
    virtual std::vector<std::string> window_labels() = 0;

    // Every call on a window that does not exist answers the error of `no_window`.
    virtual Result<void> set_visible(std::string_view label, bool visible) = 0;
    // `time`: the user action's X server time that asks for it (0: none), so the desktop lets
    // the window come forward rather than only flag it.
    virtual Result<void> focus(std::string_view label, std::uint32_t time) = 0;
    virtual Result<void> set_minimized(std::string_view label, bool minimized) = 0;
    // As the title bar's close button: the page may veto when it intercepts close requests.
    virtual Result<void> close(std::string_view label) = 0;
    // Gone at once, whatever the page wants.
    virtual Result<void> destroy(std::string_view label) = 0;
    virtual Result<void> set_position(std::string_view label, Point physical) = 0;
    virtual Result<void> set_size(std::string_view label, Size physical) = 0;
    virtual Result<WindowState> state(std::string_view label) = 0;
    virtual Result<void> set_always_on_top(std::string_view label, bool on) = 0;
    virtual Result<void> set_skip_task_bar(std::string_view label, bool skip) = 0;
    // Clicks pass through the window to whatever lies below, except within `keep` when given.
    virtual Result<void> set_ignore_cursor_events(std::string_view label, bool ignore,
                                                  std::optional<InputCircle> keep) = 0;
    // Moves the window with the pointer while the button that is down stays down.
    virtual Result<void> start_dragging(std::string_view label) = 0;
    // While on, a close request reaches the page as kCloseRequestedEvent instead of closing.
    virtual Result<void> set_close_interception(std::string_view label, bool on) = 0;
    virtual Result<void> set_zoom(std::string_view label, double factor) = 0;

    virtual Result<std::vector<Monitor>> monitors() = 0;
    // Physical pixels of the whole desktop; an error where the desktop does not tell (Wayland).
    virtual Result<Point> cursor_position() = 0;

    // Answers once the user has answered: open → null, a path or a list of paths; save → null or
    // a path; message → null; ask and confirm → whether the user agreed.
    virtual void show_dialog(const DialogRequest& request,
                             std::function<void(Result<Json>)> done) = 0;
};

Error no_window(std::string_view label);

// The app windows may load only the page; an address is the page's own ("/?pet=1", "?update=1",
// "index.html") or an outside http(s) page. Anything else rejects.
Result<void> place_url(const std::string& url, WindowOptions& options);

}  // namespace qb::shell
