// The page's windows, monitors and dialogs, over the back end's WindowSystem. Window operations
// take `label` (default: the calling window):
//   create {label, options}  show hide setFocus minimize unminimize close destroy
//   setPosition {x, y, logical?}  setSize {width, height, logical?}  state  labels
//   setAlwaysOnTop / setSkipTaskbar / setIgnoreCursorEvents / interceptClose {value}
//   startDragging  setZoom {value}  monitors  cursorPosition
// Dialogs: open {title, multiple, directory, filters, defaultPath}, save {title, filters,
// defaultPath}, message / ask / confirm {message, title, kind, okLabel, cancelLabel}.
#pragma once

#include <memory>

#include "shell/facility.h"
#include "shell/window_system.h"

namespace qb::shell {

// The options object of `create`, as the page writes it (camelCase, logical pixels).
Result<WindowOptions> window_options(const std::string& label, const Json& options);

std::unique_ptr<Facility> window_facility();
std::unique_ptr<Facility> dialog_facility();

}  // namespace qb::shell
