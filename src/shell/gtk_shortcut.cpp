// Global shortcuts over keybinder (X11 key grabs on the root window). A press reaches the main
// window's page with the key event's time, which lets the window come forward.
#include <gdk/gdkx.h>
#include <keybinder.h>

#include "common/text.h"
#include "shell/gtk_shell.h"

namespace qb::shell::gtk {

// Binds and unbinds key combinations and forwards their presses as kGlobalShortcutEvent. The three
// Shell methods do their work inside run_on_ui_sync and bring results back through captured
// locals. Registering builds a Bound, gives keybinder its raw address as callback data and then
// stores it in the map; on_key reads that same object at a press. An entry therefore has to stay
// in the map for as long as its key is bound.
struct Bound {
    Shell* shell;
    std::string accelerator;
    std::string keystring;
};

struct Shortcuts {
    bool started = false;
    // Held by pointer because keybinder keeps the raw address of each Bound.
    std::map<std::string, std::unique_ptr<Bound>, std::less<>> bound;  // by accelerator
};

namespace {

void on_key(const char*, void* data) {
    auto* b = static_cast<Bound*>(data);
    b->shell->send_to(
        "main", kGlobalShortcutEvent,
        {{"accelerator", b->accelerator}, {"time", keybinder_get_current_event_time()}});
}

}  // namespace

Result<void> Shell::shortcut_register(const std::string& accelerator,
                                      const std::string& keystring) {
    Result<void> r;
    run_on_ui_sync([&] {
        if (!shortcuts_)
            shortcuts_ = std::make_shared<Shortcuts>();
        // Registering a known accelerator again succeeds and changes nothing, even with another
        // keystring.
        if (shortcuts_->bound.count(accelerator))
            return;
        GdkDisplay* display = gdk_display_get_default();
        if (!display || !GDK_IS_X11_DISPLAY(display) || !keybinder_supported()) {
            r = error("全局快捷键需要 X11 桌面（Wayland 下请不要设置 GDK_BACKEND=wayland）");
            return;
        }
        if (!shortcuts_->started) {
            keybinder_init();
            shortcuts_->started = true;
        }
        // Unbinding passes just the keystring and on_key, so two entries with one keystring could
        // not be told apart.
        for (const auto& [other, b] : shortcuts_->bound) {
            if (b->keystring == keystring) {
                r = error(fill("快捷键 {} 已注册为 {}", accelerator, other));
                return;
            }
        }
        auto b = std::make_unique<Bound>(Bound{this, accelerator, keystring});
        if (!keybinder_bind(keystring.c_str(), on_key, b.get())) {
            r = error(fill("无法注册快捷键 {}：它可能已被其他程序占用", accelerator));
            return;
        }
        shortcuts_->bound.emplace(accelerator, std::move(b));
    });
    return r;
}

Result<void> Shell::shortcut_unregister(const std::string& accelerator) {
    run_on_ui_sync([&] {
        if (!shortcuts_)
            return;
        auto it = shortcuts_->bound.find(accelerator);
        if (it == shortcuts_->bound.end())
            return;
        // Unbind first: the erase frees the Bound that on_key would read.
        keybinder_unbind(it->second->keystring.c_str(), on_key);
        shortcuts_->bound.erase(it);
    });
    return {};
}

bool Shell::shortcut_registered(const std::string& accelerator) {
    bool found = false;
    run_on_ui_sync([&] { found = shortcuts_ && shortcuts_->bound.count(accelerator) > 0; });
    return found;
}

}  // namespace qb::shell::gtk
