// The diagnostics chat's state: one chat runs at a time, the others queue.
#pragma once

#include "desktop/src/shell_core/one_permit.h"

namespace tollvane::desktop {

struct DiagnosticChatState {
  OnePermit running;
};

}  // namespace tollvane::desktop
