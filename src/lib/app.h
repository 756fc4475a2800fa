// The running application as commands see it: never an argument of the page, handed to the
// commands that need its events (and, as the shell grows, its windows and folders).
#pragma once

#include "common/events.h"

namespace qb {

struct App {
    Emitter events;
};

}  // namespace qb
