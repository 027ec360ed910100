#include "cli/internal/computeruse/validate.h"

#include <re2/re2.h>

#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/internal/computeruse/errors.h"

namespace tollvane::computeruse {

namespace {

bool blank(std::string_view s) { return base::trimSpace(s).empty(); }

const RE2& sessionPattern() {
  static const RE2 re("^[A-Za-z0-9_.-]*$");
  return re;
}

base::Error validateClick(const ActionRequest& r) {
  if (!r.ElementIndex && !(r.X && r.Y)) return invalidArgument("click requires element-index or both x and y");
  if (r.ElementIndex && (r.X || r.Y)) return invalidArgument("click accepts element-index or coordinates, not both");
  if (r.ElementIndex && *r.ElementIndex <= 0) return invalidArgument("element-index must be positive");
  if (!r.MouseButton.empty() && r.MouseButton != "left" && r.MouseButton != "right" && r.MouseButton != "middle") {
    return invalidArgument("mouse-button must be left, right, or middle");
  }
  if (r.ClickCount && *r.ClickCount <= 0) return invalidArgument("click-count must be positive");
  return {};
}

base::Error validateDrag(const ActionRequest& r) {
  const bool anyPoint = r.FromX || r.FromY || r.ToX || r.ToY;
  const bool allPoints = r.FromX && r.FromY && r.ToX && r.ToY;
  const bool anyElement = r.FromElementIndex || r.ToElementIndex;
  const bool elementPair = r.FromElementIndex && r.ToElementIndex && !anyPoint;
  const bool pointQuad = allPoints && !anyElement;
  if (!elementPair && !pointQuad)
    return invalidArgument("drag requires either two element indexes or four coordinates");
  if (elementPair && (*r.FromElementIndex <= 0 || *r.ToElementIndex <= 0)) {
    return invalidArgument("drag element indexes must be positive");
  }
  return {};
}

base::Error validateScroll(const ActionRequest& r) {
  if (r.Direction != "up" && r.Direction != "down" && r.Direction != "left" && r.Direction != "right") {
    return invalidArgument("scroll direction must be up, down, left, or right");
  }
  const bool placed = r.ElementIndex ? !r.X && !r.Y : r.X && r.Y;
  if (!placed) return invalidArgument("scroll requires either element-index or both x and y");
  if (r.ElementIndex && *r.ElementIndex <= 0) return invalidArgument("element-index must be positive");
  if (r.Amount <= 0) return invalidArgument("scroll amount must be positive");
  return {};
}

// A pair of window-local points, checked only when both are given.
base::Error checkPoint(const char* label, const std::optional<std::int64_t>& x, const std::optional<std::int64_t>& y,
                       const Window& w) {
  if (!x || !y) return {};
  const double px = static_cast<double>(*x), py = static_cast<double>(*y);
  if (px >= 0 && px < w.Frame.Width && py >= 0 && py < w.Frame.Height) return {};
  return invalidArgument(base::goSprintf("%s coordinates (%d,%d) are outside the selected %.0fx%.0f window",
                                         {label, *x, *y, w.Frame.Width, w.Frame.Height}));
}

}  // namespace

base::Error validateTargetRequest(std::string_view app, const std::optional<std::int64_t>& windowIndex) {
  if (blank(app)) return invalidArgument("app selector is required");
  if (windowIndex && *windowIndex < 0) return invalidArgument("window-index must be zero or greater");
  return {};
}

base::Error validateSessionID(std::string_view sessionID) {
  if (RE2::FullMatch(sessionID, sessionPattern())) return {};
  return invalidArgument("session id may only contain letters, digits, '-', '_', and '.'");
}

base::Error validateActionRequest(const ActionRequest& r) {
  const std::string& kind = r.Kind;
  if (kind == "click") return validateClick(r);
  if (kind == "drag") return validateDrag(r);
  if (kind == "scroll") return validateScroll(r);
  if (kind == "press-key" || kind == "hotkey") {
    return blank(r.Key) ? invalidArgument(kind + " requires key") : base::Error();
  }
  if (kind == "set-value") {
    return !r.ElementIndex || *r.ElementIndex <= 0 ? invalidArgument("set-value requires element-index")
                                                   : base::Error();
  }
  if (kind == "type-text" || kind == "paste-text") return {};
  if (kind == "perform-secondary-action") {
    if (r.ElementIndex && *r.ElementIndex >= 1 && !blank(r.SecondaryAction)) return {};
    return invalidArgument("perform-secondary-action requires element-index and action");
  }
  return invalidArgument(base::goSprintf("unknown computer action %q", {kind}));
}

base::Error validateWindowCoordinates(const Window& window, const ActionRequest& r) {
  if (base::Error e = checkPoint("action", r.X, r.Y, window)) return e;
  if (base::Error e = checkPoint("drag source", r.FromX, r.FromY, window)) return e;
  return checkPoint("drag destination", r.ToX, r.ToY, window);
}

}  // namespace tollvane::computeruse

namespace tollvane::computeruse {

base::Result<std::int64_t> parseBase10(std::string_view text) {
  const auto fail = [&](const char* reason) {
    return base::Error::New("parsing " + base::quote(text) + ": " + reason);
  };
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return fail("invalid syntax");
  std::uint64_t n = 0;
  bool overflow = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid syntax");
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) overflow = true;
    if (!overflow) n = n * 10 + d;
  }
  const std::uint64_t limit = std::uint64_t{1} << 63;
  if (overflow || (negative && n > limit) || (!negative && n >= limit)) return fail("value out of range");
  return negative ? static_cast<std::int64_t>(0 - n) : static_cast<std::int64_t>(n);
}

}  // namespace tollvane::computeruse
