// The secret scan and the placeholder replacement on arbitrary bytes: matches
// must be in range, ordered and non-overlapping, and once every match is
// replaced by its placeholder no built-in detector may find anything left.
// Scan's shared first pass over all built-in patterns must find exactly what
// the detectors find each on their own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/sanitizer/detector.h"
#include "sdk/sanitizer/mapping.h"

namespace {

namespace s = tollvane::sanitizer;

void check(bool ok) {
  if (!ok) std::abort();
}

// Hides a detector from Scan's shared first pass.
class Unshared final : public s::Detector {
 public:
  explicit Unshared(s::DetectorPtr d) : d_(std::move(d)) {}
  std::vector<s::Match> Find(std::string_view text) const override { return d_->Find(text); }
  const std::string& Name() const override { return d_->Name(); }

 private:
  s::DetectorPtr d_;
};

const s::Detectors& detectors() {
  static const s::Detectors d = s::AllBuiltinDetectors();
  return d;
}

const s::Detectors& alone() {
  static const s::Detectors d = [] {
    s::Detectors all;
    for (const auto& x : detectors()) all.push_back(std::make_shared<Unshared>(x));
    return all;
  }();
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static s::Mapping mapping(std::string(32, 'k'), 1000);

  const auto matches = s::Scan(text, detectors());
  std::int64_t prevEnd = 0;
  for (const auto& m : matches) {
    check(m.Start >= prevEnd && m.End > m.Start && m.End <= static_cast<std::int64_t>(size));
    check(text.substr(static_cast<std::size_t>(m.Start), static_cast<std::size_t>(m.End - m.Start)) == m.Value);
    prevEnd = m.End;
  }
  check(s::Scan(text, alone()) == matches);
  const std::string out = s::ScanAndReplaceText(text, detectors(), mapping);
  check(s::Scan(out, s::BuiltinDetectors()).empty());
  if (matches.empty()) check(out == text);
  return 0;
}
