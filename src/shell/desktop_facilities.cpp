/*
 * Turns the page's tray and shortcut requests into calls on the back end's DesktopSystem. Each
 * facility passes an unknown operation to Facility::call, then requires a DesktopSystem, then
 * checks the arguments, and only after that touches the back end, so a malformed request changes
 * nothing there. The checking is done by tray_model and keystring_of, which keep no state between
 * calls. Success answers null, apart from isRegistered, which answers a boolean.
 */
#include "shell/desktop_facilities.h"

#include <algorithm>
#include <cctype>

#include "common/text.h"

namespace qb::shell {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Gives the key's name for the grabber string, or nothing when the key is not offered. Letters
// come back in lower case, so "K" gives "k", while function keys get a capital F and lose a
// leading zero: "f05" gives "F5".
std::optional<std::string> key_name(std::string_view key) {
    const std::string k = lower(key);
    if (k.size() == 1 && std::isalnum(static_cast<unsigned char>(k[0])))
        return k;
    if (k == "\\" || k == "backslash")
        return "backslash";
    if (k == "space")
        return "space";
    // The length limit leaves stoi at most two digits, so it cannot overflow. "f0" and "f25" get
    // this far and fail the range check; a lone "f" was already taken as a letter.
    if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f' &&
        std::all_of(k.begin() + 1, k.end(), [](char c) { return std::isdigit(c); })) {
        const int n = std::stoi(k.substr(1));
        if (n >= 1 && n <= 24)
            return "F" + std::to_string(n);
    }
    return std::nullopt;
}

// Null when the window host does not implement DesktopSystem or when no host is set; both
// facilities turn that into an error.
DesktopSystem* desktop_system(App& app) {
    return dynamic_cast<DesktopSystem*>(app.windows.get());
}

Result<std::string> text_arg(const Json& args, const char* key, std::string_view where) {
    auto it = args.is_object() ? args.find(key) : args.end();
    if (it == args.end() || !it->is_string())
        return error(fill("{}: `{}` 必须是文本", where, key));
    return it->get<std::string>();
}

class TrayFacility : public Facility {
  public:
    std::string_view name() const override { return "tray"; }

    Result<Json> call(std::string_view op, ShellCall& c, App& app) override {
        DesktopSystem* ds = desktop_system(app);
        if (op != "ensure" && op != "update")
            return Facility::call(op, c, app);
        if (!ds)
            return error("此环境没有托盘");
        const TrayModel model = TRY(tray_model(c.args));
        TRY(op == "ensure" ? ds->tray_ensure(model) : ds->tray_update(model));
        return Json(nullptr);
    }
};

class ShortcutFacility : public Facility {
  public:
    std::string_view name() const override { return "shortcut"; }

    Result<Json> call(std::string_view op, ShellCall& c, App& app) override {
        if (op != "register" && op != "unregister" && op != "isRegistered")
            return Facility::call(op, c, app);
        DesktopSystem* ds = desktop_system(app);
        if (!ds)
            return error("此环境不支持全局快捷键");
        const std::string accelerator =
            TRY(text_arg(c.args, "accelerator", fill("shortcut/{}", op)));
        if (op == "isRegistered")
            return Json(ds->shortcut_registered(accelerator));
        if (op == "unregister") {
            TRY(ds->shortcut_unregister(accelerator));
            return Json(nullptr);
        }
        // The inner TRY comes first, so an accelerator that cannot be parsed never reaches the
        // back end.
        TRY(ds->shortcut_register(accelerator, TRY(keystring_of(accelerator))));
        return Json(nullptr);
    }
};

}  // namespace

Result<std::string> keystring_of(std::string_view accelerator) {
    static const std::pair<std::string_view, std::string_view> modifiers[] = {
        {"commandorcontrol", "<Control>"},
        {"cmdorctrl", "<Control>"},
        {"control", "<Control>"},
        {"ctrl", "<Control>"},
        {"alt", "<Alt>"},
        {"option", "<Alt>"},
        {"shift", "<Shift>"},
        {"super", "<Super>"},
        {"meta", "<Super>"},
        {"command", "<Super>"},
        {"cmd", "<Super>"}};
    const Error bad = error(fill("无法识别的快捷键：{}", to_valid_utf8(std::string(accelerator))));
    std::string out;
    std::string_view rest = accelerator;
    // Each turn takes one part up to a "+". "Ctrl+Shift+F5" builds "<Control>", then
    // "<Control><Shift>", and the last part makes it "<Control><Shift>F5". A trailing "+" leaves
    // an empty key, which is refused.
    for (;;) {
        const auto plus = rest.find('+');
        // The last part is the key; a key of "+" itself is not offered.
        if (plus == std::string_view::npos) {
            auto key = key_name(rest);
            if (!key)
                return bad;
            return out + *key;
        }
        const std::string mod = lower(rest.substr(0, plus));
        auto it = std::find_if(std::begin(modifiers), std::end(modifiers),
                               [&](const auto& m) { return m.first == mod; });
        if (it == std::end(modifiers))
            return bad;
        // A modifier named twice, as in "Ctrl+Control+k", is written once.
        if (out.find(it->second) == std::string::npos)
            out += it->second;
        rest.remove_prefix(plus + 1);
    }
}

Result<TrayModel> tray_model(const Json& args) {
    const std::string where = "tray";
    TrayModel model;
    model.id = TRY(text_arg(args, "id", where));
    if (model.id.empty())
        return error("tray: `id` 不能为空");
    // These fields are optional and null counts as absent. An absent one stays empty in the model,
    // so an update carries the empty text and not the earlier value. The `id` check above has
    // already proved `args` an object.
    for (const char* key : {"tooltip", "title", "activateItem"}) {
        auto it = args.find(key);
        if (it == args.end() || it->is_null())
            continue;
        if (!it->is_string())
            return error(fill("{}: `{}` 必须是文本", where, key));
        std::string& field = std::string_view(key) == "tooltip" ? model.tooltip
                             : std::string_view(key) == "title" ? model.title
                                                                : model.activate_item;
        field = it->get<std::string>();
    }
    auto menu = args.find("menu");
    if (menu == args.end() || menu->is_null())
        return model;
    const Error bad = error("tray: `menu` 必须是 [{id, label} | {separator: true}] 列表");
    if (!menu->is_array())
        return bad;
    for (const auto& m : *menu) {
        if (!m.is_object())
            return bad;
        TrayItem item;
        // A `separator` that is not a boolean counts as false, so the entry then needs an id and a
        // label; one bad entry rejects the whole menu.
        item.separator =
            m.contains("separator") && m["separator"].is_boolean() && m["separator"].get<bool>();
        if (!item.separator) {
            if (!m.contains("id") || !m["id"].is_string() || !m.contains("label") ||
                !m["label"].is_string())
                return bad;
            item.id = m["id"].get<std::string>();
            item.label = m["label"].get<std::string>();
            // Only an explicit false disables an item.
            item.enabled =
                !m.contains("enabled") || !m["enabled"].is_boolean() || m["enabled"].get<bool>();
        }
        model.menu.push_back(std::move(item));
    }
    return model;
}

std::unique_ptr<Facility> tray_facility() {
    return std::make_unique<TrayFacility>();
}

std::unique_ptr<Facility> shortcut_facility() {
    return std::make_unique<ShortcutFacility>();
}

}  // namespace qb::shell
