// The window `main` keeps the proportions of its configured 1120 by 740 size
// when the user resizes it and never gets smaller than 848 by 560 logical
// pixels; a proportional size larger than the screen's work area is made
// smaller, in proportion, to fit it (down to the minimum). Runs on every
// window event; only resizes of `main` matter.
#pragma once

#include <optional>
#include <utility>

#include "desktop/src/shell_core/app.h"
#include "desktop/src/shell_core/guarded.h"

namespace tollvane::desktop {

inline constexpr double kMainAspectRatio = 1120.0 / 740.0;
inline constexpr double kMainMinWidth = 848, kMainMinHeight = 560;

struct SizeMemory {
  using Size = std::pair<unsigned, unsigned>;
  std::optional<Size> lastSize;     // the size the rule last settled on
  std::optional<Size> pendingSize;  // requested, its resize event not yet back
};

// The process-wide size memory of the rule.
Guarded<SizeMemory>& mainWindowSizeMemory();

// A resize event's new inner size, in physical pixels.
struct ResizeEvent {
  unsigned width = 0, height = 0;
};

// Handles one window event; `resize` is empty for any other kind of event.
void enforce_main_window_aspect(Window& window, const std::optional<ResizeEvent>& resize,
                                Guarded<SizeMemory>& memory = mainWindowSizeMemory());

}  // namespace tollvane::desktop
