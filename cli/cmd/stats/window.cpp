#include "cli/cmd/stats/window.h"

#include <charconv>
#include <optional>

#include "base/gofmt.h"

namespace tollvane::cmd::stats {

namespace {

constexpr std::int64_t kMaxDays = 36500;

// A whole decimal number with an optional sign, within 64 bits.
std::optional<std::int64_t> decimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  if (negative) {
    if (v > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - v);
  }
  if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

std::int64_t unixSeconds(TimePoint t) { return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count(); }

// "<n>d": the day count when the text has that form.
std::optional<std::int64_t> dayCount(std::string_view text) {
  if (text.size() < 2 || text.back() != 'd') return std::nullopt;
  return decimal(text.substr(0, text.size() - 1));
}

std::int64_t daysBack(TimePoint now, std::int64_t days) { return unixSeconds(now - std::chrono::hours(24 * days)); }

std::optional<std::int64_t> durationBack(std::string_view text, TimePoint now) {
  auto d = base::parseDuration(text);
  if (!d.ok()) return std::nullopt;
  // In 128 bits: a duration near the 64-bit nanosecond limit, negative or
  // not, must not overflow when taken from now.
  const __int128 ns =
      static_cast<__int128>(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count()) -
      d->count();
  __int128 secs = ns / 1000000000;
  if (ns % 1000000000 < 0) --secs;
  return static_cast<std::int64_t>(secs);
}

}  // namespace

base::Result<std::int64_t> parseUsageWindow(std::string_view text, TimePoint now) {
  if (text.empty()) return std::int64_t{0};
  if (auto back = durationBack(text, now)) return *back;
  if (auto days = dayCount(text)) {
    if (*days < 0 || *days > kMaxDays) return base::Error::New("--since/--until: day count out of range (0–36500)");
    return daysBack(now, *days);
  }
  if (auto secs = decimal(text); secs && *secs >= 0) return *secs;
  return base::errorf("--since/--until: %q is neither a duration (e.g. 24h) nor a Unix-seconds integer", {text});
}

base::Result<std::int64_t> parseLogWindow(std::string_view text, TimePoint now) {
  if (text.empty()) return std::int64_t{0};
  if (auto secs = decimal(text)) return *secs;
  if (auto days = dayCount(text)) {
    if (*days < 0 || *days > kMaxDays) {
      return base::errorf("--since/--until: %q day count out of range (0–36500)", {text});
    }
    return daysBack(now, *days);
  }
  if (auto back = durationBack(text, now)) return *back;
  return base::errorf("--since/--until: %q is neither a Unix-seconds integer nor a duration (e.g. 24h, 7d)", {text});
}

}  // namespace tollvane::cmd::stats
