// The tray over libayatana-appindicator: one indicator per id, its menu a GtkMenu rebuilt from
// the page's model on every update. The indicator speaks StatusNotifierItem and dbusmenu; with
// no host on the bus it shows nothing and still answers.
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include "common/paths.h"
#include "common/text.h"
#include "shell/gtk_shell.h"

namespace qb::shell::gtk {

struct Trays {
    std::map<std::string, AppIndicator*, std::less<>> indicators;
};

namespace {

constexpr std::string_view kAppId = "com.merrowfield.quillbox";

struct Chosen {
    Shell* shell;
    std::string tray;
    std::string item;
};

// dbusmenu reads a lone "_" as the mark of an access key and drops it: double every one.
std::string literal_label(const std::string& label) {
    std::string out;
    for (char c : label) {
        out += c;
        if (c == '_')
            out += '_';
    }
    return out;
}

void on_chosen(GtkMenuItem*, gpointer p) {
    auto* chosen = static_cast<Chosen*>(p);
    chosen->shell->send_to("main", kTrayMenuEvent,
                           {{"trayId", chosen->tray},
                            {"itemId", chosen->item},
                            {"time", chosen->shell->server_time()}});
}

// The menu of `model`; `target` becomes the item a middle click chooses (null when none).
GtkWidget* build_menu(Shell* shell, const TrayModel& model, GtkWidget** target) {
    GtkWidget* menu = gtk_menu_new();
    *target = nullptr;
    for (const auto& item : model.menu) {
        GtkWidget* w;
        if (item.separator) {
            w = gtk_separator_menu_item_new();
        } else {
            w = gtk_menu_item_new_with_mnemonic(literal_label(item.label).c_str());
            gtk_widget_set_sensitive(w, item.enabled);
            g_signal_connect_data(
                w, "activate", G_CALLBACK(on_chosen), new Chosen{shell, model.id, item.id},
                [](gpointer p, GClosure*) { delete static_cast<Chosen*>(p); }, GConnectFlags(0));
            if (!model.activate_item.empty() && item.id == model.activate_item)
                *target = w;
        }
        gtk_widget_show(w);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    }
    return menu;
}

void apply(Shell* shell, AppIndicator* indicator, const TrayModel& model) {
    app_indicator_set_title(indicator, model.tooltip.c_str());
    app_indicator_set_label(indicator, model.title.c_str(), "000");
    GtkWidget* target = nullptr;
    GtkWidget* menu = build_menu(shell, model, &target);
    app_indicator_set_secondary_activate_target(indicator, nullptr);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_secondary_activate_target(indicator, target);
}

}  // namespace

Result<void> Shell::tray_ensure(const TrayModel& model) {
    Result<void> made;
    run_on_ui_sync([&] {
        if (!trays_)
            trays_ = std::make_shared<Trays>();
        auto it = trays_->indicators.find(model.id);
        if (it == trays_->indicators.end()) {
            // The icons of the build tree or the installation, in the hicolor layout.
            const std::string icons = std::filesystem::path(resource_dir()).parent_path() / "icons";
            const std::string id = fill("{}-{}", kAppId, model.id);
            AppIndicator* indicator = app_indicator_new_with_path(
                id.c_str(), std::string(kAppId).c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                icons.c_str());
            if (!indicator) {
                made = error("无法创建托盘图标");
                return;
            }
            app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
            it = trays_->indicators.emplace(model.id, indicator).first;
        }
        apply(this, it->second, model);
    });
    return made;
}

Result<void> Shell::tray_update(const TrayModel& model) {
    bool found = false;
    run_on_ui_sync([&] {
        if (!trays_)
            return;
        auto it = trays_->indicators.find(model.id);
        if (it == trays_->indicators.end())
            return;
        found = true;
        apply(this, it->second, model);
    });
    if (!found)
        return error(fill("没有这个托盘图标：{}", model.id));
    return {};
}

}  // namespace qb::shell::gtk
