/*
 * Answers the page's window and dialog calls by checking the JSON arguments and passing plain
 * values on to the back end's WindowSystem. A window call goes through one chain of operation
 * names and returns its result directly, while a dialog call is turned into a request and answered
 * later through a callback. Both read their arguments through the same typed field reader, and the
 * first bad field ends the call before the back end is asked to change anything. The free
 * functions at the end turn the page's `create` options and address into WindowOptions, and a
 * click circle into rectangles.
 */
#include "shell/window_facility.h"

#include <cmath>
#include <regex>

#include "common/text.h"

namespace qb::shell {

namespace {

// One optional field of the page's arguments: absent or null gives the fallback, a value of
// another type rejects.
template <class T>
Result<T> field(const Json& o, const char* key, T fallback, std::string_view where) {
    // Arguments that are not an object count as having no fields, so a call with null arguments
    // gets the fallbacks instead of an error.
    auto it = o.is_object() ? o.find(key) : o.end();
    if (it == o.end() || it->is_null())
        return fallback;
    // Two types have their own branch; anything else is read as a double, so whole numbers also
    // arrive as double and the caller rounds or casts them.
    if constexpr (std::is_same_v<T, bool>) {
        if (it->is_boolean())
            return it->template get<bool>();
        return error(fill("{}: `{}` 必须是布尔值", where, key));
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (it->is_string())
            return it->template get<std::string>();
        return error(fill("{}: `{}` 必须是文本", where, key));
    } else {
        // Infinity and NaN reject here, because the callers' range checks and conversions to int
        // rely on a finite value.
        if (it->is_number() && std::isfinite(it->template get<double>()))
            return it->template get<double>();
        return error(fill("{}: `{}` 必须是数字", where, key));
    }
}

// Keeps "not given" apart from 0, which `field` with a fallback cannot do: a window at x = 0 is a
// real position.
Result<std::optional<double>> optional_number(const Json& o, const char* key,
                                              std::string_view where) {
    auto it = o.is_object() ? o.find(key) : o.end();
    if (it == o.end() || it->is_null())
        return std::optional<double>();
    // The fallback 0 is never used, as absent and null have returned above; the call is there for
    // its type check.
    return std::optional<double>(TRY(field<double>(o, key, 0, where)));
}

// {x, y, radius} in logical pixels of the window; absent or null: no place keeps the clicks.
Result<std::optional<InputCircle>> input_circle(const Json& args, std::string_view where) {
    auto it = args.is_object() ? args.find("region") : args.end();
    if (it == args.end() || it->is_null())
        return std::optional<InputCircle>();
    // A `region` of another type, such as a text, reads as an object without fields. Its radius
    // then falls back to 0 and the range check below rejects it.
    const double x = TRY(field<double>(*it, "x", 0, where));
    const double y = TRY(field<double>(*it, "y", 0, where));
    const double r = TRY(field<double>(*it, "radius", 0, where));
    // 32768 each way. It bounds the values before they are rounded to int, and limits
    // `circle_rows` to 65537 rows. A radius of 0.4 passes the check, rounds to 0 and still keeps a
    // single pixel.
    constexpr double kLimit = 1 << 15;
    if (r <= 0 || r > kLimit || std::abs(x) > kLimit || std::abs(y) > kLimit)
        return error(fill("{}: `region` 超出范围", where));
    return std::optional<InputCircle>(
        InputCircle{int(std::lround(x)), int(std::lround(y)), int(std::lround(r))});
}

// The whole label must match, from 1 to 64 characters of ASCII letters, digits, underscore and
// hyphen. The pattern is static, so it is compiled on the first call only.
bool valid_label(const std::string& label) {
    static const std::regex pattern("[A-Za-z0-9_-]{1,64}");
    return std::regex_match(label, pattern);
}

// Null when the back end's window host does not implement WindowSystem, or when there is no host.
// Both facilities test for this before they use the result.
WindowSystem* window_system(App& app) {
    return dynamic_cast<WindowSystem*>(app.windows.get());
}

Json point_json(Point p) {
    return {{"x", p.x}, {"y", p.y}};
}

Json size_json(Size s) {
    return {{"width", s.width}, {"height", s.height}};
}

Json state_json(const WindowState& s) {
    return {{"outerPosition", point_json(s.outer_position)},
            {"outerSize", size_json(s.outer_size)},
            {"innerSize", size_json(s.inner_size)},
            {"scaleFactor", s.scale_factor},
            {"visible", s.visible},
            {"minimized", s.minimized},
            {"focused", s.focused}};
}

Json monitor_json(const Monitor& m) {
    return {
        {"name", m.name},
        {"position", point_json(m.position)},
        {"size", size_json(m.size)},
        {"workArea", {{"position", point_json(m.work_position)}, {"size", size_json(m.work_size)}}},
        {"scaleFactor", m.scale_factor},
        {"primary", m.primary}};
}

// Operations without a value answer JSON null to the page; an error passes through unchanged.
Result<Json> done(Result<void> r) {
    if (!r.ok())
        return r.error();
    return Json(nullptr);
}

// Runs each window operation to its end within `call`. It holds no state of its own: which windows
// exist is known to the WindowSystem alone.
class WindowFacility : public Facility {
  public:
    std::string_view name() const override { return "window"; }

    Result<Json> call(std::string_view op, ShellCall& c, App& app) override {
        WindowSystem* ws = window_system(app);
        if (!ws)
            return error("此环境没有窗口");
        const std::string where = fill("window/{}", op);
        // Read before the operation is looked at, so a label that is not text rejects even
        // operations that ignore it, such as `labels`.
        const std::string label =
            TRY(field<std::string>(c.args, "label", std::string(c.window), where));
        if (op == "create") {
            // Only `create` checks the form of the label, since it brings a new one in. The other
            // operations just look theirs up, and an unknown one gets the error of `no_window`.
            if (!valid_label(label))
                return error(fill("窗口标签无效：{}", to_valid_utf8(label)));
            // A named object, because `opts` is a reference and needs something that lives until
            // the call is done. Absent options mean all defaults, but an explicit null is passed
            // on and rejected by `window_options`.
            const Json none = Json::object();
            const Json& opts = c.args.contains("options") ? c.args["options"] : none;
            return done(ws->open_window(TRY(window_options(label, opts))));
        }
        if (op == "labels")
            return Json(ws->window_labels());
        if (op == "monitors") {
            Json list = Json::array();
            for (const auto& m : TRY(ws->monitors())) list.push_back(monitor_json(m));
            return list;
        }
        if (op == "cursorPosition")
            return point_json(TRY(ws->cursor_position()));
        if (op == "state")
            return state_json(TRY(ws->state(label)));
        if (op == "show" || op == "hide")
            return done(ws->set_visible(label, op == "show"));
        if (op == "setFocus") {
            const double time = TRY(field<double>(c.args, "time", 0, where));
            // Must come before the cast: converting a double outside the range of a 32-bit
            // unsigned integer is undefined in C++.
            if (time < 0 || time > double(UINT32_MAX))
                return error(fill("{}: `time` 无效", where));
            return done(ws->focus(label, std::uint32_t(time)));
        }
        if (op == "minimize" || op == "unminimize")
            return done(ws->set_minimized(label, op == "minimize"));
        if (op == "close")
            return done(ws->close(label));
        if (op == "destroy")
            return done(ws->destroy(label));
        if (op == "startDragging")
            return done(ws->start_dragging(label));
        if (op == "setPosition" || op == "setSize")
            return place(*ws, op, label, c.args, where);
        if (op == "setZoom") {
            const double factor = TRY(field<double>(c.args, "value", 1, where));
            // The factor may be 10 but not 0; absent, it is 1.
            if (factor <= 0 || factor > 10)
                return error(fill("{}: 缩放比例无效", where));
            return done(ws->set_zoom(label, factor));
        }
        if (op == "setIgnoreCursorEvents") {
            const bool ignore = TRY(field<bool>(c.args, "value", true, where));
            // The region is parsed even when `value` is false, so a malformed one rejects in both
            // cases.
            return done(
                ws->set_ignore_cursor_events(label, ignore, TRY(input_circle(c.args, where))));
        }
        using Toggle = Result<void> (WindowSystem::*)(std::string_view, bool);
        // Operations that take a label and one boolean share this table of member pointers.
        // Another of that shape needs only a row here.
        static const std::pair<std::string_view, Toggle> toggles[] = {
            {"setAlwaysOnTop", &WindowSystem::set_always_on_top},
            {"setSkipTaskbar", &WindowSystem::set_skip_task_bar},
            {"interceptClose", &WindowSystem::set_close_interception},
        };
        for (const auto& [name, toggle] : toggles) {
            // An absent `value` switches the property on; switching it off takes an explicit
            // false.
            if (op == name)
                return done((ws->*toggle)(label, TRY(field<bool>(c.args, "value", true, where))));
        }
        // Names that matched nothing above are left to the base class.
        return Facility::call(op, c, app);
    }

  private:
    // Logical values are scaled by the window's own scale factor.
    static Result<Json> place(WindowSystem& ws, std::string_view op, const std::string& label,
                              const Json& args, const std::string& where) {
        // One routine serves both operations, differing in the field names and the last step. A
        // missing field is 0, which is a valid coordinate but is rejected as a size.
        const bool position = op == "setPosition";
        const double a = TRY(field<double>(args, position ? "x" : "width", 0, where));
        const double b = TRY(field<double>(args, position ? "y" : "height", 0, where));
        double scale = 1;
        // The window's state is asked for only when the values are logical. At a scale factor of
        // 1.5, a logical 100 becomes 150 physical pixels; without `logical` it stays 100.
        if (TRY(field<bool>(args, "logical", false, where)))
            scale = TRY(ws.state(label)).scale_factor;
        const int x = int(std::lround(a * scale)), y = int(std::lround(b * scale));
        if (position)
            return done(ws.set_position(label, {x, y}));
        // Checked after scaling and rounding, so a width of 0.4 at scale 1 has become 0 and
        // rejects.
        if (x <= 0 || y <= 0)
            return error(fill("{}: 尺寸必须大于 0", where));
        return done(ws.set_size(label, {x, y}));
    }
};

// Absent or null means no filters. Otherwise it is all or nothing: one malformed entry rejects the
// whole list.
Result<std::vector<DialogFilter>> dialog_filters(const Json& args) {
    std::vector<DialogFilter> filters;
    auto it = args.find("filters");
    if (it == args.end() || it->is_null())
        return filters;
    const Error bad = error("dialog: `filters` 必须是 [{name, extensions}] 列表");
    if (!it->is_array())
        return bad;
    for (const auto& f : *it) {
        if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array())
            return bad;
        DialogFilter filter{f.value("name", std::string())};
        for (const auto& e : f["extensions"]) {
            // An empty extension rejects like one that is not text.
            if (!e.is_string() || e.get_ref<const std::string&>().empty())
                return bad;
            filter.extensions.push_back(e.get<std::string>());
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

// The operation name picks the dialog kind, and an unknown name rejects before the arguments are
// read. Every field is checked for every kind, so a `filters` of the wrong shape rejects a
// `message` too.
Result<DialogRequest> dialog_request(std::string_view op, std::string window, const Json& args) {
    static const std::pair<std::string_view, DialogKind> kinds[] = {
        {"open", DialogKind::open},
        {"save", DialogKind::save},
        {"message", DialogKind::message},
        {"ask", DialogKind::ask},
        {"confirm", DialogKind::confirm}};
    DialogRequest r;
    r.window = std::move(window);
    auto kind = std::find_if(std::begin(kinds), std::end(kinds),
                             [&](const auto& k) { return k.first == op; });
    if (kind == std::end(kinds))
        return error(fill("shell call dialog/{} not found", op));
    r.kind = kind->second;
    const std::string where = fill("dialog/{}", op);
    // Needed because `field` takes a non-object as all defaults; without this, null arguments
    // would open an empty dialog.
    if (!args.is_object())
        return error(fill("{}: 参数必须是对象", where));
    r.title = TRY(field<std::string>(args, "title", "", where));
    r.message = TRY(field<std::string>(args, "message", "", where));
    // The page's `kind` is the severity and goes to `level`. It has nothing to do with `r.kind`,
    // which came from the operation name.
    r.level = TRY(field<std::string>(args, "kind", "info", where));
    if (r.level != "info" && r.level != "warning" && r.level != "error")
        return error(fill("{}: `kind` 只能是 info、warning 或 error", where));
    r.ok_label = TRY(field<std::string>(args, "okLabel", "", where));
    r.cancel_label = TRY(field<std::string>(args, "cancelLabel", "", where));
    r.directory = TRY(field<bool>(args, "directory", false, where));
    r.multiple = TRY(field<bool>(args, "multiple", false, where));
    r.default_path = TRY(field<std::string>(args, "defaultPath", "", where));
    r.filters = TRY(dialog_filters(args));
    return r;
}

// Uses `start` with an answer callback rather than `call`, because the reply has to wait for the
// user. Each path either answers at once with an error or hands the callback to the back end.
class DialogFacility : public Facility {
  public:
    std::string_view name() const override { return "dialog"; }

    void start(std::string op, std::string window, Json args, App& app, Runtime&,
               Answer answer) override {
        WindowSystem* ws = window_system(app);
        if (!ws)
            return answer(error("此环境没有窗口"));
        auto request = dialog_request(op, std::move(window), args);
        if (!request.ok())
            return answer(request.error());
        ws->show_dialog(request.value(), std::move(answer));
    }
};

}  // namespace

// Gives 2 * radius + 1 rows, top to bottom. For radius 2 the widths are 1, 3, 5, 3, 1: at dy = 1,
// sqrt(4 - 1) is 1.73, floored to 1, and 2 * 1 + 1 = 3. The centre column counts once, so widths
// are always odd.
std::vector<Rect> circle_rows(const InputCircle& c) {
    std::vector<Rect> rows;
    const long r2 = long(c.radius) * c.radius;
    for (int dy = -c.radius; dy <= c.radius; ++dy) {
        const int half = int(std::floor(std::sqrt(double(r2 - long(dy) * dy))));
        rows.push_back({c.x - half, c.y + dy, 2 * half + 1, 1});
    }
    return rows;
}

Error no_window(std::string_view label) {
    return error(fill("找不到窗口：{}", label));
}

Result<void> place_url(const std::string& url, WindowOptions& o) {
    if (url.starts_with("https://") || url.starts_with("http://")) {
        o.outside_url = url;
        return {};
    }
    std::string_view rest = url;
    // The order matters: with "/" first, "/index.html?pet=1" would lose only its slash and then
    // reject. At most one prefix is removed, so "/?pet=1" leaves "?pet=1".
    for (std::string_view own : {"/index.html", "index.html", "/"}) {
        if (rest.starts_with(own)) {
            rest.remove_prefix(own.size());
            break;
        }
    }
    // What remains must be a query or nothing. "index.htmlx" leaves "x" and rejects, while an
    // empty address gives the page without a query.
    if (!rest.empty() && rest.front() != '?')
        return error(fill("窗口地址无效：{}", to_valid_utf8(url)));
    o.page_query = std::string(rest);
    return {};
}

// Null fields take the defaults just as absent ones do. The values stay logical pixels here; no
// scale factor is applied.
Result<WindowOptions> window_options(const std::string& label, const Json& opts) {
    const std::string where = "window/create";
    if (!opts.is_object())
        return error(fill("{}: `options` 必须是对象", where));
    WindowOptions o;
    o.label = label;
    TRY(place_url(TRY(field<std::string>(opts, "url", "", where)), o));
    o.title = TRY(field<std::string>(opts, "title", "", where));
    // Sizes are cut to whole numbers, not rounded, and before the check below: a width of 0.9
    // becomes 0 and rejects.
    o.size.width = int(TRY(field<double>(opts, "width", 800, where)));
    o.size.height = int(TRY(field<double>(opts, "height", 600, where)));
    o.min_size.width = int(TRY(field<double>(opts, "minWidth", 0, where)));
    o.min_size.height = int(TRY(field<double>(opts, "minHeight", 0, where)));
    if (o.size.width <= 0 || o.size.height <= 0 || o.min_size.width < 0 || o.min_size.height < 0)
        return error(fill("{}: 尺寸必须大于 0", where));
    auto x = TRY(optional_number(opts, "x", where));
    auto y = TRY(optional_number(opts, "y", where));
    // A position needs both coordinates. One given alone is still checked for its type, but then
    // has no effect.
    if (x && y)
        o.position = Point{int(std::lround(*x)), int(std::lround(*y))};
    o.resizable = TRY(field<bool>(opts, "resizable", true, where));
    o.decorations = TRY(field<bool>(opts, "decorations", true, where));
    o.transparent = TRY(field<bool>(opts, "transparent", false, where));
    o.always_on_top = TRY(field<bool>(opts, "alwaysOnTop", false, where));
    o.skip_task_bar = TRY(field<bool>(opts, "skipTaskbar", false, where));
    o.focus = TRY(field<bool>(opts, "focus", true, where));
    o.visible = TRY(field<bool>(opts, "visible", true, where));
    o.center = TRY(field<bool>(opts, "center", false, where));
    return o;
}

std::unique_ptr<Facility> window_facility() {
    return std::make_unique<WindowFacility>();
}

std::unique_ptr<Facility> dialog_facility() {
    return std::make_unique<DialogFacility>();
}

}  // namespace qb::shell
