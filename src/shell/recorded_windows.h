// The browser back end's windows: nothing is drawn; what the page asked of each window is
// recorded for the tests, on one fixed 1920 × 1080 screen at scale 1. Dialogs are answered from
// a script the tests post; drops are raised by a test hook.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "lib/app.h"
#include "shell/desktop_system.h"
#include "shell/window_system.h"

namespace qb::shell {

// One object implements all three interfaces over a single window map and mutex, so a window
// opened through one is known to the others at once. The callbacks handed to the constructor carry
// events, closings and the exit status back to the owner.
class RecordedWindows : public WindowHost, public WindowSystem, public DesktopSystem {
  public:
    using SendTo = std::function<void(std::string_view label, std::string_view event, const Json&)>;
    using Closed = std::function<void(std::string_view label)>;

    // The three callbacks are called without an empty check, so each must hold a target. They run
    // on the thread that made the call, with mu_ released.
    RecordedWindows(std::function<void(int)> exit, SendTo send_to, Closed closed);

    // WindowHost
    bool has_window(std::string_view label) override;
    void present(std::string_view label, std::string_view startup_id) override;
    void hide_from_task_bar(std::string_view label) override;
    Result<void> set_theme(std::optional<bool> dark) override;
    Result<void> print_main() override;
    void exit(int status) override;

    // WindowSystem
    Result<void> open_window(const WindowOptions& options) override;
    std::vector<std::string> window_labels() override;
    Result<void> set_visible(std::string_view label, bool visible) override;
    Result<void> focus(std::string_view label, std::uint32_t time) override;
    Result<void> set_minimized(std::string_view label, bool minimized) override;
    Result<void> close(std::string_view label) override;
    Result<void> destroy(std::string_view label) override;
    Result<void> set_position(std::string_view label, Point physical) override;
    Result<void> set_size(std::string_view label, Size physical) override;
    Result<WindowState> state(std::string_view label) override;
    Result<void> set_always_on_top(std::string_view label, bool on) override;
    Result<void> set_skip_task_bar(std::string_view label, bool skip) override;
    Result<void> set_ignore_cursor_events(std::string_view label, bool ignore,
                                          std::optional<InputCircle> keep) override;
    Result<void> start_dragging(std::string_view label) override;
    Result<void> set_close_interception(std::string_view label, bool on) override;
    Result<void> set_zoom(std::string_view label, double factor) override;
    Result<std::vector<Monitor>> monitors() override;
    Result<Point> cursor_position() override;
    void show_dialog(const DialogRequest& request, std::function<void(Result<Json>)> done) override;

    // DesktopSystem
    Result<void> tray_ensure(const TrayModel& model) override;
    Result<void> tray_update(const TrayModel& model) override;
    Result<void> shortcut_register(const std::string& accelerator,
                                   const std::string& keystring) override;
    Result<void> shortcut_unregister(const std::string& accelerator) override;
    bool shortcut_registered(const std::string& accelerator) override;

    // To be called once setup has had its chance to call hide_from_task_bar(), because windows
    // hidden later than this have already been shown.
    void show_initial();
    // Without a label this is the full JSON snapshot, unlike the override that describes one
    // window.
    Json state();
    // Test hooks: "dialog-script" {answers}, "drag-drop" {window, paths, x, y},
    // "close-request" {window}, "cursor" {x, y}, "tray-menu" {itemId}, "global-shortcut"
    // {accelerator} (a registered one).
    Result<Json> hook(std::string_view op, const Json& args);

  private:
    struct Window {
        WindowOptions options;
        Point position;
        Size size;
        bool visible = false;
        // True by default although visible is false: the two flags are independent, and
        // set_visible() does not touch this one.
        bool in_task_bar = true;
        bool hidden_by_setup = false;
        bool minimized = false;
        bool focused = false;
        bool always_on_top = false;
        bool ignore_cursor = false;
        // Holds a value only while ignore_cursor is true.
        std::optional<InputCircle> input_circle;
        // Makes close() send an event instead of destroying the window; destroy() ignores it.
        bool intercept_close = false;
        int presented = 0;
        std::string startup_id;  // of the last launch that brought it forward
        int drags = 0;
        int close_requests = 0;
        std::uint32_t focus_time = 0;
    };
    Window* find(std::string_view label);  // mu_ held
    // Locks mu_ itself, so it must not be called with the lock held, whereas find() needs it held.
    Result<void> change(std::string_view label, const std::function<void(Window&)>& edit);

    // Guards the recorded state below. The callbacks are set once in the constructor and are
    // called without it.
    std::mutex mu_;
    // The transparent comparator lets find() search by string_view without building a string.
    std::map<std::string, Window, std::less<>> windows_;
    std::vector<std::string> destroyed_;
    // Scripted answers not yet used; the front one goes to the next dialog that asks something.
    std::deque<Json> dialog_answers_;
    Json dialogs_ = Json::array();
    // Starts at the middle of the 1920 × 1080 screen.
    Point cursor_{960, 540};
    std::string theme_ = "system";
    int prints_ = 0;
    // Empty until exit() is called, which sets a status of 0 apart from no exit at all.
    std::optional<int> exit_status_;
    // Maps a tray id to its last model plus the ensured and updates counters.
    Json trays_ = Json::object();
    std::map<std::string, std::string> shortcuts_;  // accelerator → key-grabber form
    std::function<void(int)> exit_;
    SendTo send_to_;
    Closed closed_;
};

}  // namespace qb::shell
