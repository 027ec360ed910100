// The memory of one sanitizer server: which real value each placeholder
// stands for, so replies can be restored. Bounded; the least recently used
// values are forgotten first. Never written to disk or sent anywhere.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sdk/sanitizer/detector.h"
#include "sdk/sanitizer/text_parts.h"

namespace tollvane::sanitizer {

// The bound a sanitizer server sets.
inline constexpr std::int64_t kMappingCap = 10000;

class Mapping {
 public:
  // `cap` of zero or less means no bound.
  explicit Mapping(std::string key, std::int64_t cap = kMappingCap);
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  // The placeholder of `real`, recorded (or marked as just used). An empty
  // value gives an empty text and records nothing.
  std::string PutOrGet(std::string_view real);
  // The real value recorded for a 32-digit token, if any.
  std::optional<std::string> Lookup(std::string_view token) const;
  std::int64_t Size() const;
  std::int64_t Evictions() const;
  void Reset();

 private:
  struct Entry {
    std::string token;
    std::string real;
  };
  using Order = std::list<Entry>;  // least recently used first

  mutable std::shared_mutex mu_;
  const std::string key_;
  // Both indexes view the strings held in `order_`, so each is stored once.
  std::unordered_map<std::string_view, Order::iterator> byReal_;
  std::unordered_map<std::string_view, Order::iterator> byToken_;
  Order order_;
  const std::int64_t cap_;
  std::int64_t evictions_ = 0;
};

// The text with every match (as Scan gives them: ordered, non-overlapping)
// replaced by its placeholder.
std::string ReplaceWith(std::string_view text, const std::vector<Match>& matches, Mapping& mapping);

// Scan, then ReplaceWith. The text left between placeholders is scanned again
// on its own, so that a secret whose edge only became a word boundary once
// its neighbour was replaced is masked too.
std::string ScanAndReplaceText(std::string_view text, const Detectors& detectors, Mapping& mapping);

// The same, or nothing when the text holds no secret (and so stays as it is).
std::optional<std::string> ScanAndReplaceIfFound(std::string_view text, const Detectors& detectors, Mapping& mapping);

// The same told as parts: the ranges of the text kept, and the placeholders
// between them, in text order.
std::optional<TextParts> ScanAndReplaceParts(std::string_view text, const Detectors& detectors, Mapping& mapping);

}  // namespace tollvane::sanitizer
