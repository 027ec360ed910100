#include "cli/internal/style/style.h"

#include <atomic>

#include "base/platform/console.h"
#include "base/platform/process.h"

namespace tollvane::style {

namespace {

// -1: not decided yet; 0 off; 1 on.
std::atomic<int> colorState{-1};
// The innermost ColorScope's switch on this thread; -1: none open.
thread_local int threadColor = -1;

std::string_view colorSeq(Kind k) {
  switch (k) {
    case Warn: return "\x1b[33m";
    case Fail: return "\x1b[31m";
    case Dim: return "\x1b[90m";
    default: return "\x1b[32m";
  }
}

}  // namespace

bool ColorWanted(bool console, const std::function<std::optional<std::string>(const std::string&)>& lookup) {
  if (!console) return false;
  if (auto nc = lookup("NO_COLOR"); nc && !nc->empty()) return false;
  if (auto term = lookup("TERM"); term && *term == "dumb") return false;
  return true;
}

namespace {

bool detectColor() {
  return ColorWanted(platform::isTerminal(1), [](const std::string& name) { return platform::getenv(name); });
}

}  // namespace

ColorScope::ColorScope(bool on) : saved_(threadColor) { threadColor = on ? 1 : 0; }

ColorScope::~ColorScope() { threadColor = saved_; }

bool ColorEnabled() {
  if (threadColor >= 0) return threadColor == 1;
  int s = colorState.load(std::memory_order_relaxed);
  if (s < 0) {
    s = detectColor() ? 1 : 0;
    int expected = -1;
    if (!colorState.compare_exchange_strong(expected, s)) s = expected;
  }
  return s == 1;
}

void SetColorEnabled(bool on) {
  if (threadColor >= 0) threadColor = on ? 1 : 0;
  else colorState.store(on ? 1 : 0, std::memory_order_relaxed);
}

std::string Bold(std::string_view s) {
  if (!ColorEnabled()) return std::string(s);
  return "\x1b[1m" + std::string(s) + "\x1b[22m";
}

std::string Color(std::string_view s, Kind k) {
  if (!ColorEnabled()) return std::string(s);
  return std::string(colorSeq(k)) + std::string(s) + "\x1b[0m";
}

std::string Badge(std::string_view s, Kind k) {
  if (!ColorEnabled()) return std::string(s);
  return "\x1b[7m" + std::string(colorSeq(k)) + std::string(s) + "\x1b[0m";
}

std::string Emph(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, 2, "**") == 0) {
      // The shortest non-empty run without a line end, then "**".
      std::size_t j = i + 2;
      std::size_t close = std::string_view::npos;
      for (std::size_t k = j + 1; k < s.size(); ++k) {
        if (s[k - 1] == '\n') break;
        if (s.compare(k, 2, "**") == 0) {
          close = k;
          break;
        }
      }
      if (close != std::string_view::npos) {
        out += Bold(s.substr(j, close - j));
        i = close + 2;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

}  // namespace tollvane::style
