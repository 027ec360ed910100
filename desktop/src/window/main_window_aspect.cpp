#include "desktop/src/window/main_window_aspect.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tollvane::desktop {

Guarded<SizeMemory>& mainWindowSizeMemory() {
  static Guarded<SizeMemory> memory;
  return memory;
}

namespace {
unsigned toPixels(double v) {
  double r = std::round(v);  // halves away from zero
  if (!(r > 0)) return 0;
  if (r > std::numeric_limits<unsigned>::max()) return std::numeric_limits<unsigned>::max();
  return static_cast<unsigned>(r);
}
}  // namespace

void enforce_main_window_aspect(Window& window, const std::optional<ResizeEvent>& resize, Guarded<SizeMemory>& memory) {
  if (!resize || window.label() != "main") return;
  const unsigned W = resize->width, H = resize->height;
  if (window.isMaximized().value_or(false)) return;
  if (window.isFullscreen().value_or(false)) return;
  double s = window.scaleFactor().value_or(1.0);
  const auto room = window.workArea();

  SizeMemory::Size target;
  {
    auto mem = memory.lock();
    if (!mem) return;
    if ((*mem)->pendingSize && *(*mem)->pendingSize == SizeMemory::Size{W, H}) {
      (*mem)->lastSize = SizeMemory::Size{W, H};
      (*mem)->pendingSize.reset();
      return;
    }
    bool widthDrives = true;
    if (auto last = (*mem)->lastSize) {
      double lw = last->first ? last->first : 1.0, lh = last->second ? last->second : 1.0;
      double dw = std::abs(static_cast<double>(W) - last->first) / lw;
      double dh = std::abs(static_cast<double>(H) - last->second) / lh;
      widthDrives = dw >= dh;
    }
    double w, h;
    if (widthDrives) {
      w = W;
      h = W / kMainAspectRatio;
    } else {
      w = H * kMainAspectRatio;
      h = H;
    }
    // Without a window manager nothing keeps a window on its screen: the
    // height a wide screen gives would make it wider than the screen, its
    // header's end out of reach.
    if (room && room->first > 0 && room->second > 0 && (w > room->first || h > room->second)) {
      const double fit = std::min(room->first / w, room->second / h);
      w *= fit;
      h *= fit;
    }
    double mw = kMainMinWidth * s, mh = kMainMinHeight * s;
    if (mw > w || mh > h) {
      double h2 = mw / kMainAspectRatio;
      if (mh > h2) {
        w = mh * kMainAspectRatio;
        h = mh;
      } else {
        w = mw;
        h = h2;
      }
    }
    target = {toPixels(w), toPixels(h)};
    (*mem)->lastSize = target;
    if (target == SizeMemory::Size{W, H}) return;
    (*mem)->pendingSize = target;
  }
  // The request goes out with the memory unlocked: its own resize event may
  // arrive before it returns and must find the pending size.
  if (!window.setSize(target.first, target.second)) {
    if (auto mem = memory.lock()) (*mem)->pendingSize.reset();
  }
}

}  // namespace tollvane::desktop
