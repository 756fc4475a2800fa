/*
 * Keeps windows, dialogs, tray icons and shortcuts as records in memory, so that a test can see
 * what was asked for without a desktop. Many of the window setters go through change(), which
 * locks mu_, looks the label up and runs a small edit; state() without a label turns the whole
 * record into JSON. hook() stands in for the user: it queues dialog answers, moves the cursor and
 * raises events. mu_ is not recursive, so exit_, send_to_, closed_ and a dialog's done callback
 * run only after it is released.
 */
#include "shell/recorded_windows.h"

#include "common/text.h"
#include "shell/drag_drop.h"

namespace qb::shell {

namespace {

constexpr Size kScreen{1920, 1080};
// Windows are centred in this area, which is 40 shorter than the screen, not on the screen itself.
constexpr Size kWorkArea{1920, 1040};

const char* dialog_kind_name(DialogKind k) {
    switch (k) {
        case DialogKind::open:
            return "open";
        case DialogKind::save:
            return "save";
        case DialogKind::message:
            return "message";
        case DialogKind::ask:
            return "ask";
        case DialogKind::confirm:
            return "confirm";
    }
    // Reached only by a value that matches none of the cases, which an enum can hold after a cast.
    return "message";
}

Json dialog_json(const DialogRequest& r) {
    // Started as an explicit array so that a request without filters records [] and not null.
    Json filters = Json::array();
    for (const auto& f : r.filters)
        filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
    return {{"kind", dialog_kind_name(r.kind)},
            {"window", r.window},
            {"title", r.title},
            {"message", r.message},
            {"level", r.level},
            {"okLabel", r.ok_label},
            {"cancelLabel", r.cancel_label},
            {"directory", r.directory},
            {"multiple", r.multiple},
            {"filters", filters},
            {"defaultPath", r.default_path}};
}

}  // namespace

RecordedWindows::RecordedWindows(std::function<void(int)> exit, SendTo send_to, Closed closed)
    : exit_(std::move(exit)), send_to_(std::move(send_to)), closed_(std::move(closed)) {
    // The main window exists from construction on but stays invisible until show_initial(),
    // present() or set_visible() shows it.
    Window main;
    main.options.label = "main";
    main.options.title = "砚帆";
    main.size = {1100, 720};
    // Centred in the work area: (1920 - 1100) / 2 = 410 and (1040 - 720) / 2 = 160.
    main.position = {(kWorkArea.width - 1100) / 2, (kWorkArea.height - 720) / 2};
    windows_["main"] = main;
}

// The pointer refers into the map and holds only until that entry is erased, so use it under the
// same lock that covered the lookup.
RecordedWindows::Window* RecordedWindows::find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : &it->second;
}

Result<void> RecordedWindows::change(std::string_view label,
                                     const std::function<void(Window&)>& edit) {
    std::lock_guard lock(mu_);
    Window* w = find(label);
    if (!w)
        return no_window(label);
    // The edit runs with mu_ held, so it must not call a method that locks or one of the
    // callbacks. For an unknown label it does not run at all, and the caller gets the error
    // instead.
    edit(*w);
    return {};
}

bool RecordedWindows::has_window(std::string_view label) {
    std::lock_guard lock(mu_);
    return find(label) != nullptr;
}

// An unknown label is silently ignored, as there is no result to carry the error. Unlike focus(),
// this sends no focus event and leaves the other windows' flags alone.
void RecordedWindows::present(std::string_view label, std::string_view startup_id) {
    (void)change(label, [&](Window& w) {
        w.visible = true;
        w.in_task_bar = true;
        w.minimized = false;
        w.focused = true;
        ++w.presented;
        // Overwritten on each call, even by an empty id, while presented keeps counting: two
        // launches leave 2 and the second id.
        w.startup_id = startup_id;
    });
}

void RecordedWindows::hide_from_task_bar(std::string_view label) {
    (void)change(label, [](Window& w) {
        w.visible = false;
        w.in_task_bar = false;
        // Clearing visible is not enough, because show_initial() would set it again; this flag
        // makes it pass the window over.
        w.hidden_by_setup = true;
    });
}

Result<void> RecordedWindows::set_theme(std::optional<bool> dark) {
    std::lock_guard lock(mu_);
    // No value means following the system; true gives "dark" and false gives "light".
    theme_ = dark ? (*dark ? "dark" : "light") : "system";
    return {};
}

Result<void> RecordedWindows::print_main() {
    std::lock_guard lock(mu_);
    ++prints_;
    return {};
}

void RecordedWindows::exit(int status) {
    {
        // The inner scope releases the lock before exit_ runs, so a handler that reads state()
        // does not deadlock and already finds the status there.
        std::lock_guard lock(mu_);
        exit_status_ = status;
    }
    exit_(status);
}

Result<void> RecordedWindows::open_window(const WindowOptions& o) {
    std::lock_guard lock(mu_);
    // A duplicate label is refused before anything is recorded, so the window already open keeps
    // its state.
    if (find(o.label))
        return error(fill("窗口已存在：{}", o.label));
    Window w;
    w.options = o;
    w.size = o.size;
    // An explicit position wins over centring. An 800 × 600 window that is only centred lands at
    // (560, 220); with neither, the position stays as Window initialises it.
    if (o.position)
        w.position = *o.position;
    else if (o.center)
        w.position = {(kWorkArea.width - o.size.width) / 2, (kWorkArea.height - o.size.height) / 2};
    w.visible = o.visible;
    // A window opened hidden starts unfocused even when focus was asked for.
    w.focused = o.visible && o.focus;
    w.always_on_top = o.always_on_top;
    w.in_task_bar = !o.skip_task_bar;
    windows_.emplace(o.label, std::move(w));
    return {};
}

std::vector<std::string> RecordedWindows::window_labels() {
    std::lock_guard lock(mu_);
    std::vector<std::string> labels;
    // The labels come out in the map's sorted order, not in the order the windows were opened.
    for (const auto& [label, w] : windows_) labels.push_back(label);
    return labels;
}

Result<void> RecordedWindows::set_visible(std::string_view label, bool visible) {
    return change(label, [&](Window& w) {
        w.visible = visible;
        // Hiding takes the focus away, but showing does not give it back: after a hide and a show
        // the window stays unfocused until something focuses it.
        w.focused = w.focused && visible;
    });
}

Result<void> RecordedWindows::focus(std::string_view label, std::uint32_t time) {
    // Changes are gathered under the lock and sent after it. With "main" focused, focusing "tools"
    // yields two notices, false for "main" and true for "tools"; asking again yields none, though
    // focus_time is still updated.
    std::vector<std::pair<std::string, bool>> notices;
    {
        std::lock_guard lock(mu_);
        Window* target = find(label);
        // Checked before the loop, so an unknown label does not take the focus from the window
        // that has it.
        if (!target)
            return no_window(label);
        target->focus_time = time;
        for (auto& [l, w] : windows_) {
            const bool now = l == label;
            if (w.focused != now)
                notices.emplace_back(l, now);
            w.focused = now;
        }
    }
    for (const auto& [l, focused] : notices) send_to_(l, kFocusEvent, {{"focused", focused}});
    return {};
}

Result<void> RecordedWindows::set_minimized(std::string_view label, bool minimized) {
    return change(label, [&](Window& w) { w.minimized = minimized; });
}

Result<void> RecordedWindows::close(std::string_view label) {
    bool intercepted = false;
    // The request is counted whether or not it is intercepted, and the flag is read in the same
    // locked edit. destroy() locks mu_ itself, so it can only be called once change() has
    // returned.
    TRY(change(label, [&](Window& w) {
        intercepted = w.intercept_close;
        ++w.close_requests;
    }));
    if (!intercepted)
        return destroy(label);
    // An intercepted close leaves the window in place and only tells its page; a later destroy()
    // removes it.
    send_to_(label, kCloseRequestedEvent, Json::object());
    return {};
}

Result<void> RecordedWindows::destroy(std::string_view label) {
    {
        std::lock_guard lock(mu_);
        auto it = windows_.find(label);
        if (it == windows_.end())
            return no_window(label);
        windows_.erase(it);
        // A label that is opened and destroyed twice is listed twice.
        destroyed_.emplace_back(label);
    }
    // Called after the entry is gone and the lock is free, so the callback may query this object
    // and will no longer find the window.
    closed_(label);
    return {};
}

Result<void> RecordedWindows::set_position(std::string_view label, Point p) {
    return change(label, [&](Window& w) { w.position = p; });
}

Result<void> RecordedWindows::set_size(std::string_view label, Size s) {
    return change(label, [&](Window& w) { w.size = s; });
}

Result<WindowState> RecordedWindows::state(std::string_view label) {
    std::lock_guard lock(mu_);
    Window* w = find(label);
    if (!w)
        return no_window(label);
    // Both size slots get the one recorded size, and the scale is fixed at 1.0.
    return WindowState{w->position, w->size, w->size, 1.0, w->visible, w->minimized, w->focused};
}

Result<void> RecordedWindows::set_always_on_top(std::string_view label, bool on) {
    return change(label, [&](Window& w) { w.always_on_top = on; });
}

Result<void> RecordedWindows::set_skip_task_bar(std::string_view label, bool skip) {
    return change(label, [&](Window& w) { w.in_task_bar = !skip; });
}

Result<void> RecordedWindows::set_ignore_cursor_events(std::string_view label, bool ignore,
                                                       std::optional<InputCircle> keep) {
    return change(label, [&](Window& w) {
        w.ignore_cursor = ignore;
        // The circle is kept only while the cursor is ignored; switching that off drops it, even
        // if the caller passed one.
        w.input_circle = ignore ? keep : std::nullopt;
    });
}

Result<void> RecordedWindows::start_dragging(std::string_view label) {
    return change(label, [&](Window& w) { ++w.drags; });
}

Result<void> RecordedWindows::set_close_interception(std::string_view label, bool on) {
    return change(label, [&](Window& w) { w.intercept_close = on; });
}

// The browser cannot zoom a tab from here; the page falls back to its own zoom style.
Result<void> RecordedWindows::set_zoom(std::string_view label, double) {
    // The empty edit only checks the label, so an unknown window gets its own error and a known
    // one the "unsupported" error below.
    TRY(change(label, [](Window&) {}));
    return error("此窗口不支持缩放");
}

Result<std::vector<Monitor>> RecordedWindows::monitors() {
    return std::vector<Monitor>{{"screen-0", {0, 0}, kScreen, {0, 0}, kWorkArea, 1.0, true}};
}

Result<Point> RecordedWindows::cursor_position() {
    std::lock_guard lock(mu_);
    return cursor_;
}

void RecordedWindows::show_dialog(const DialogRequest& request,
                                  std::function<void(Result<Json>)> done) {
    // Stays null when the script has run out, which open and save dialogs pass on as a cancel.
    Json answer;
    {
        std::lock_guard lock(mu_);
        dialogs_.push_back(dialog_json(request));
        // A message box has nothing to answer, so it leaves the script to the questions.
        if (request.kind != DialogKind::message && !dialog_answers_.empty()) {
            // Questions take answers first in, first out. With the script [true, "/a"], a message,
            // an ask and an open dialog receive null, true and "/a". An ask or confirm uses up its
            // answer even when that is not a boolean, and then reports false.
            answer = std::move(dialog_answers_.front());
            dialog_answers_.pop_front();
        }
    }
    // No scripted answer: the user cancelled.
    if (request.kind == DialogKind::ask || request.kind == DialogKind::confirm)
        return done(Json(answer.is_boolean() && answer.get<bool>()));
    if (request.kind == DialogKind::message)
        return done(Json(nullptr));
    done(answer);
}

namespace {

Json tray_json(const TrayModel& model) {
    Json menu = Json::array();
    for (const auto& item : model.menu) {
        if (item.separator)
            menu.push_back({{"separator", true}});
        else
            menu.push_back({{"id", item.id}, {"label", item.label}, {"enabled", item.enabled}});
    }
    return {{"tooltip", model.tooltip},
            {"title", model.title},
            {"menu", menu},
            {"activateItem", model.activate_item}};
}

}  // namespace

Result<void> RecordedWindows::tray_ensure(const TrayModel& model) {
    std::lock_guard lock(mu_);
    // Indexing inserts a null entry for a new id, hence the is_object() checks before the counters
    // are read.
    Json& tray = trays_[model.id];
    const int ensured = tray.is_object() ? tray.value("ensured", 0) : 0;
    const int updates = tray.is_object() ? tray.value("updates", 0) : 0;
    // This replaces the whole entry, counters included, so they are read beforehand and put back
    // after. Ensure, update, update, ensure ends with ensured 2 and updates 2.
    tray = tray_json(model);
    tray["ensured"] = ensured + 1;
    tray["updates"] = updates;
    return {};
}

Result<void> RecordedWindows::tray_update(const TrayModel& model) {
    std::lock_guard lock(mu_);
    // Tested before indexing, which would otherwise create an entry for an unknown id.
    if (!trays_.contains(model.id))
        return error(fill("没有这个托盘图标：{}", model.id));
    Json& tray = trays_[model.id];
    const int ensured = tray.value("ensured", 0);
    const int updates = tray.value("updates", 0);
    tray = tray_json(model);
    tray["ensured"] = ensured;
    tray["updates"] = updates + 1;
    return {};
}

Result<void> RecordedWindows::shortcut_register(const std::string& accelerator,
                                                const std::string& keystring) {
    std::lock_guard lock(mu_);
    // Registering an accelerator again replaces its keystring and is not an error.
    shortcuts_[accelerator] = keystring;
    return {};
}

Result<void> RecordedWindows::shortcut_unregister(const std::string& accelerator) {
    std::lock_guard lock(mu_);
    // Removing an accelerator that was not registered succeeds as well.
    shortcuts_.erase(accelerator);
    return {};
}

bool RecordedWindows::shortcut_registered(const std::string& accelerator) {
    std::lock_guard lock(mu_);
    return shortcuts_.contains(accelerator);
}

void RecordedWindows::show_initial() {
    std::lock_guard lock(mu_);
    for (auto& [label, w] : windows_) {
        // Windows hidden during setup keep all their flags; the others are shown, and among those
        // only "main" ends up focused.
        if (!w.hidden_by_setup) {
            w.visible = true;
            w.focused = label == "main";
        }
    }
}

Json RecordedWindows::state() {
    std::lock_guard lock(mu_);
    Json windows = Json::object();
    for (auto& [label, w] : windows_) {
        const auto& o = w.options;
        windows[label] = {
            {"visible", w.visible},
            {"inTaskBar", w.in_task_bar},
            {"presented", w.presented},
            {"startupId", w.startup_id},
            {"minimized", w.minimized},
            {"focused", w.focused},
            {"alwaysOnTop", w.always_on_top},
            {"ignoreCursorEvents", w.ignore_cursor},
            {"inputCircle", w.input_circle ? Json{{"x", w.input_circle->x},
                                                  {"y", w.input_circle->y},
                                                  {"radius", w.input_circle->radius}}
                                           : Json(nullptr)},
            {"interceptClose", w.intercept_close},
            {"closeRequests", w.close_requests},
            {"drags", w.drags},
            {"focusTime", w.focus_time},
            {"position", {{"x", w.position.x}, {"y", w.position.y}}},
            {"size", {{"width", w.size.width}, {"height", w.size.height}}},
            {"options",
             {{"title", o.title},
              {"pageQuery", o.page_query},
              {"outsideUrl", o.outside_url},
              {"minSize", {{"width", o.min_size.width}, {"height", o.min_size.height}}},
              {"resizable", o.resizable},
              {"decorations", o.decorations},
              {"transparent", o.transparent},
              {"focus", o.focus},
              {"center", o.center}}}};
    }
    // The snapshot is built wholly under one lock, so its parts agree with each other. exitStatus
    // is null until exit() has been called.
    return {
        {"windows", windows},  {"destroyed", destroyed_},
        {"dialogs", dialogs_}, {"theme", theme_},
        {"prints", prints_},   {"exitStatus", exit_status_ ? Json(*exit_status_) : Json(nullptr)},
        {"trays", trays_},     {"shortcuts", shortcuts_}};
}

Result<Json> RecordedWindows::hook(std::string_view op, const Json& args) {
    // This operation and "cursor" concern no single window, so they are handled before the label
    // check.
    if (op == "dialog-script") {
        std::lock_guard lock(mu_);
        // Answers are appended, so a second script queues up behind what is left of the first.
        for (const auto& a : args.value("answers", Json::array())) dialog_answers_.push_back(a);
        return Json(nullptr);
    }
    if (op == "cursor") {
        std::lock_guard lock(mu_);
        // A coordinate left out becomes 0; it does not keep its earlier value.
        cursor_ = {args.value("x", 0), args.value("y", 0)};
        return Json(nullptr);
    }
    const std::string label = args.value("window", "main");
    // Runs before the operation is matched, so an unknown operation aimed at an unknown window
    // reports the window. The lock is released again here, which lets the branches below send
    // events and call close().
    if (!has_window(label))
        return no_window(label);
    if (op == "tray-menu") {
        send_to_(label, kTrayMenuEvent,
                 {{"trayId", args.value("trayId", "main")},
                  {"itemId", args.value("itemId", "")},
                  {"time", 0}});
        return Json(nullptr);
    }
    if (op == "global-shortcut") {
        const std::string accelerator = args.value("accelerator", "");
        if (!shortcut_registered(accelerator))
            return error(fill("快捷键未注册：{}", accelerator));
        send_to_(label, kGlobalShortcutEvent, {{"accelerator", accelerator}, {"time", 0}});
        return Json(nullptr);
    }
    if (op == "close-request") {
        // Takes the same path as any other close, so interception decides between an event and
        // destruction.
        TRY(close(label));
        return Json(nullptr);
    }
    if (op == "drag-drop") {
        std::vector<std::string> paths;
        for (const auto& p : args.value("paths", Json::array()))
            if (p.is_string())
                paths.push_back(p.get<std::string>());
        const Point at{args.value("x", 0), args.value("y", 0)};
        // Plays a whole drag in order, enter, over, then drop or leave, with the same paths and
        // point each time. Entries that are not strings were left out of the paths above.
        send_to_(label, kDragDropEvent, drag_payload("enter", paths, at));
        send_to_(label, kDragDropEvent, drag_payload("over", paths, at));
        send_to_(label, kDragDropEvent,
                 drag_payload(args.value("leave", false) ? "leave" : "drop", paths, at));
        return Json(nullptr);
    }
    return error("no such test hook");
}

}  // namespace qb::shell
