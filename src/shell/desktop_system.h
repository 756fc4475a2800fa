// What the tray and global-shortcut facilities need from a back end: the GTK back end shows an
// indicator and grabs keys, the browser back end records the calls and lets the tests raise the
// events. A back end offers it by having its WindowHost implement this interface too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace qb::shell {

struct TrayItem {
    std::string id;  // reported when chosen; empty for a separator
    std::string label;
    bool separator = false;
    bool enabled = true;
};

struct TrayModel {
    std::string id;
    std::string tooltip;
    std::string title;  // shown beside the icon (the indicator's label)
    std::vector<TrayItem> menu;
    // The item a middle click on the icon chooses (hosts give no left-click activation).
    std::string activate_item;
};

// Sent to window "main" only. Times are the X server's, for raising a window despite
// focus-stealing prevention; 0 where there is none.
inline constexpr std::string_view kTrayMenuEvent = "__qb:tray-menu";  // {trayId, itemId, time}
inline constexpr std::string_view kGlobalShortcutEvent =
    "__qb:global-shortcut";  // {accelerator, time}

class DesktopSystem {
  public:
    virtual ~DesktopSystem() = default;

    // Creates the tray of that id, or updates the one that exists. With no tray host this
    // succeeds and nothing shows.
    virtual Result<void> tray_ensure(const TrayModel& model) = 0;
    // Replaces the title, tooltip and menu; an error when there is no tray of that id.
    virtual Result<void> tray_update(const TrayModel& model) = 0;

    // `accelerator` is the page's text, `keystring` its key-grabber form ("<Control>k"). The
    // error says why the key cannot be had (held by another program, no X11 display).
    virtual Result<void> shortcut_register(const std::string& accelerator,
                                           const std::string& keystring) = 0;
    virtual Result<void> shortcut_unregister(const std::string& accelerator) = 0;
    virtual bool shortcut_registered(const std::string& accelerator) = 0;
};

}  // namespace qb::shell
