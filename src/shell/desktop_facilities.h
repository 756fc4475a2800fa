// The tray and the global shortcuts, over the back end's DesktopSystem.
//   tray: ensure / update {id, tooltip, title, menu: [{id, label, enabled?} | {separator: true}],
//         activateItem?}; a chosen item reaches window "main" as kTrayMenuEvent.
//   shortcut: register / unregister / isRegistered {accelerator} ("CommandOrControl+k"); a press
//         reaches window "main" as kGlobalShortcutEvent.
#pragma once

#include <memory>

#include "shell/desktop_system.h"
#include "shell/facility.h"

namespace qb::shell {

// "CommandOrControl+K" → "<Control>k", "CommandOrControl+\" → "<Control>backslash"; the error
// names an accelerator that is not understood.
Result<std::string> keystring_of(std::string_view accelerator);

Result<TrayModel> tray_model(const Json& args);

std::unique_ptr<Facility> tray_facility();
std::unique_ptr<Facility> shortcut_facility();

}  // namespace qb::shell
