// The desktop back end's windows: each app window is a GtkWindow holding one WebKitWebView that
// loads the page from the program's own `qb:` scheme. Facilities that draw (dialogs, windows,
// drag and drop, zoom) reach GTK through this class: `dynamic_cast<gtk::Shell*>(app.windows)`.
// Every member not marked "any thread" runs on the GTK thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json.h"
#include "lib/app.h"
#include "shell/bridge.h"
#include "shell/desktop_system.h"
#include "shell/window_system.h"

namespace qb::shell {
struct Core;
}

namespace qb::shell::gtk {

inline constexpr std::string_view kScheme = "qb";
inline constexpr std::string_view kOrigin = "qb://localhost";

// Any thread.
bool on_ui_thread();
// Runs `fn` on the GTK thread: now when called there, else soon (in call order).
void run_on_ui(std::function<void()> fn);
// Runs `fn` on the GTK thread and waits for it. The GTK thread never waits for another thread,
// so this cannot deadlock.
void run_on_ui_sync(const std::function<void()>& fn);

// Bytes as they come: an argument body (text) or a raw answer.
using Blob = std::variant<std::string, Bytes>;

struct WindowWatch;
struct Trays;
struct Shortcuts;

class Shell : public WindowHost, public WindowSystem, public DesktopSystem {
  public:
    Shell(Core& core, std::string test_script);
    ~Shell() override;

    // The web context of the app windows and the scheme serving them; once, before any window.
    void init_context();
    // The window's GTK side: its size, minimum size, title, centring and page. The other options
    // belong to the window facility.
    Result<void> create_window(const WindowOptions& options);

    GtkWindow* window(std::string_view label) const;
    WebKitWebView* view(std::string_view label) const;
    // The label of an app window's view; nothing for an outside page or an unknown view.
    const std::string* app_label(WebKitWebView* view) const;
    // One event to one app window (the shell's own notices: close request, drops…).
    void send_to(std::string_view label, std::string_view event, const Json& payload);
    // Serialised [[name, payload], …] to every app window, in order.
    void broadcast(const std::string& batch);

    // Shows the windows that the setup step did not hide.
    void show_initial();
    // Runs the event loop; answers the exit status asked for.
    int run();
    Json state() const;

    // WindowHost: any thread.
    bool has_window(std::string_view label) override;
    void present(std::string_view label, std::string_view startup_id) override;
    void hide_from_task_bar(std::string_view label) override;
    Result<void> set_theme(std::optional<bool> dark) override;
    Result<void> print_main() override;
    void exit(int status) override;

    // WindowSystem (gtk_windows.cpp): any thread.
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

    // DesktopSystem (gtk_tray.cpp, gtk_shortcut.cpp): any thread.
    Result<void> tray_ensure(const TrayModel& model) override;
    Result<void> tray_update(const TrayModel& model) override;
    Result<void> shortcut_register(const std::string& accelerator,
                                   const std::string& keystring) override;
    Result<void> shortcut_unregister(const std::string& accelerator) override;
    bool shortcut_registered(const std::string& accelerator) override;

    // The X server's time now, standing in for a user action that carried none (a tray menu
    // chosen over D-Bus); 0 off X11.
    std::uint32_t server_time();

  private:
    // The window facility's side of a new window: the rest of its options and its notices
    // (gtk_windows.cpp).
    void attach_window(const WindowOptions& options);
    Result<void> on_window(std::string_view label, const std::function<void(GtkWindow*)>& fn);

    struct Window {
        GtkWindow* window = nullptr;
        WebKitWebView* view = nullptr;
        bool app = true;
        bool hidden_by_setup = false;
    };

    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    void open_link(const std::string& uri);
    struct Parcel {
        Blob bytes;
        gint64 made_us = 0;
    };

    // Large byte blocks kept for the parcel extension, by random id (GTK thread only).
    std::string keep_parcel(Blob bytes);
    std::optional<Blob> take_parcel(std::string_view id);
    static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    void serve(WebKitURISchemeRequest* request);
    void finish(WebKitURISchemeRequest* request, BridgeResponse response);
    WebKitWebView* new_app_view(const std::string& label);
    void deliver(std::string_view label, const std::string& batch);
    void window_gone(const std::string& label);

    Core& core_;
    std::string test_script_;
    WebKitWebContext* context_ = nullptr;
    std::map<std::string, Window, std::less<>> windows_;
    std::map<WebKitWebView*, std::string> labels_;
    std::map<std::string, Parcel, std::less<>> parcels_;
    std::string last_link_;
    gint64 last_link_us_ = 0;
    std::atomic<int> status_{0};
    bool quitting_ = false;
    std::map<std::string, std::shared_ptr<WindowWatch>, std::less<>> watches_;
    std::shared_ptr<Trays> trays_;
    std::shared_ptr<Shortcuts> shortcuts_;
};

}  // namespace qb::shell::gtk
