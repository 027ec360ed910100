#include "sdk/sanitizer/mapping.h"

#include <mutex>
#include <utility>

#include "sdk/sanitizer/placeholder.h"

namespace tollvane::sanitizer {

Mapping::Mapping(std::string key, std::int64_t cap) : key_(std::move(key)), cap_(cap) {}

std::string Mapping::PutOrGet(std::string_view real) {
  if (real.empty()) return {};
  {
    // A value met before keeps the token it was given: the keyed hash, the
    // costliest step, is computed once per distinct value, not per
    // occurrence.
    std::unique_lock lock(mu_);
    if (auto it = byReal_.find(real); it != byReal_.end()) {
      order_.splice(order_.end(), order_, it->second);
      return placeholderForToken(it->second->token);
    }
  }
  std::string token = deriveToken(key_, real);
  {
    std::unique_lock lock(mu_);
    if (auto it = byToken_.find(token); it != byToken_.end()) {
      order_.splice(order_.end(), order_, it->second);
    } else {
      if (cap_ > 0 && static_cast<std::int64_t>(byToken_.size()) >= cap_ && !order_.empty()) {
        const auto oldest = order_.begin();
        if (byToken_.erase(oldest->token) > 0) {
          byReal_.erase(oldest->real);
          ++evictions_;
        }
        order_.erase(oldest);
      }
      const auto entry = order_.insert(order_.end(), Entry{token, std::string(real)});
      byReal_[entry->real] = entry;
      byToken_[entry->token] = entry;
    }
  }
  return placeholderForToken(token);
}

std::optional<std::string> Mapping::Lookup(std::string_view token) const {
  std::shared_lock lock(mu_);
  auto it = byToken_.find(token);
  if (it == byToken_.end()) return std::nullopt;
  return it->second->real;
}

std::int64_t Mapping::Size() const {
  std::shared_lock lock(mu_);
  return static_cast<std::int64_t>(byReal_.size());
}

std::int64_t Mapping::Evictions() const {
  std::shared_lock lock(mu_);
  return evictions_;
}

void Mapping::Reset() {
  std::unique_lock lock(mu_);
  byReal_.clear();
  byToken_.clear();
  order_.clear();
  evictions_ = 0;
}

std::string ReplaceWith(std::string_view text, const std::vector<Match>& matches, Mapping& mapping) {
  if (matches.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() + matches.size() * kPlaceholderLength);
  std::size_t prev = 0;
  for (const auto& m : matches) {
    out.append(text.substr(prev, static_cast<std::size_t>(m.Start) - prev));
    out.append(mapping.PutOrGet(m.Value));
    prev = static_cast<std::size_t>(m.End);
  }
  out.append(text.substr(prev));
  return out;
}

std::string ScanAndReplaceText(std::string_view text, const Detectors& detectors, Mapping& mapping) {
  auto replaced = ScanAndReplaceIfFound(text, detectors, mapping);
  return replaced ? std::move(*replaced) : std::string(text);
}

std::optional<std::string> ScanAndReplaceIfFound(std::string_view text, const Detectors& detectors, Mapping& mapping) {
  auto parts = ScanAndReplaceParts(text, detectors, mapping);
  if (!parts) return std::nullopt;
  return joinParts(text, *parts);
}

std::optional<TextParts> ScanAndReplaceParts(std::string_view text, const Detectors& detectors, Mapping& mapping) {
  if (text.empty()) return std::nullopt;
  // The pieces between matches are scanned again (a piece alone can hold a
  // match the whole did not: its ends are word boundaries, a longer match
  // lost may leave a shorter one); the text's scan tells where in each piece
  // a built-in match can begin, so no piece is read again for that.
  const TextScan whole(text, detectors);
  const std::vector<Match>& matches = whole.matches();
  if (matches.empty()) return std::nullopt;
  // Pieces still to write, last first: text to scan (again) or a placeholder.
  // Kept on an explicit stack so that hostile input cannot nest deeply.
  struct Piece {
    std::string_view scan;
    std::string placeholder;
  };
  TextParts out;
  // Each match adds a placeholder and the text after it: room for the
  // first round at once.
  out.reserve(2 * matches.size() + 1);
  std::vector<Piece> stack;
  stack.reserve(2 * matches.size() + 1);
  auto push = [&](std::string_view segment, const std::vector<Match>& found) {
    // Placeholders are taken in text order, as ReplaceWith takes them.
    std::vector<std::string> placeholders;
    placeholders.reserve(found.size());
    for (const auto& m : found) placeholders.push_back(mapping.PutOrGet(m.Value));
    std::size_t end = segment.size();
    for (std::size_t i = found.size(); i-- > 0;) {
      const auto mEnd = static_cast<std::size_t>(found[i].End);
      stack.push_back({segment.substr(mEnd, end - mEnd), {}});
      stack.push_back({{}, std::move(placeholders[i])});
      end = static_cast<std::size_t>(found[i].Start);
    }
    stack.push_back({segment.substr(0, end), {}});
  };
  push(text, matches);
  while (!stack.empty()) {
    Piece p = std::move(stack.back());
    stack.pop_back();
    if (!p.placeholder.empty()) {
      out.push_back({0, 0, std::move(p.placeholder)});
      continue;
    }
    if (p.scan.empty()) continue;
    auto found = whole.scanPiece(p.scan);
    if (found.empty()) {
      const auto start = static_cast<std::size_t>(p.scan.data() - text.data());
      out.push_back({start, start + p.scan.size(), {}});
    } else {
      push(p.scan, found);
    }
  }
  return out;
}

}  // namespace tollvane::sanitizer
