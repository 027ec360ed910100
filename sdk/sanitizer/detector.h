// Secret detectors: named RE2 patterns with an optional validity test, and
// Scan, which runs a list of them over one text and keeps non-overlapping
// matches in text order. RE2 matches in linear time, so hostile input cannot
// make a scan blow up.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace re2 {
class RE2;
}

namespace tollvane::sanitizer {

// One match: byte range [Start, End) of the scanned text, its bytes and the
// name of the detector that found it.
struct Match {
  std::int64_t Start = 0;
  std::int64_t End = 0;
  std::string Value;
  std::string DetectorName;

  bool operator==(const Match&) const = default;
};

class RegexDetector;
class TextScan;

// A place where a built-in pattern's match may begin: the start of one of
// its literal prefixes, and where that prefix ends.
struct BuiltinStart {
  std::size_t at = 0;
  std::size_t prefixEnd = 0;
  bool operator<(const BuiltinStart& o) const { return at != o.at ? at < o.at : prefixEnd < o.prefixEnd; }
};

class Detector {
 public:
  virtual ~Detector() = default;
  virtual std::vector<Match> Find(std::string_view text) const = 0;
  virtual const std::string& Name() const = 0;
  // This detector as a compiled pattern, or nullptr: Scan asks it of every
  // detector for every text, more cheaply than a dynamic_cast.
  virtual const RegexDetector* asRegex() const { return nullptr; }
};

using DetectorPtr = std::shared_ptr<const Detector>;
using Detectors = std::vector<DetectorPtr>;

// The only kind of detector: a compiled pattern and, for the two opt-in
// detectors, a test that a match must pass.
class RegexDetector final : public Detector {
 public:
  using Validator = std::function<bool(std::string_view)>;
  RegexDetector(std::string name, std::shared_ptr<const re2::RE2> re, Validator validate = nullptr);

  // Successive non-overlapping leftmost-first matches; empty matches carry
  // nothing to replace and are never reported.
  std::vector<Match> Find(std::string_view text) const override;
  const std::string& Name() const override { return name_; }
  const RegexDetector* asRegex() const override { return this; }
  // Position among the built-in and opt-in patterns, or -1 for a user's own.
  int builtinIndex() const { return builtinIndex_; }
  const std::shared_ptr<const re2::RE2>& regex() const { return re_; }
  const Validator& validator() const { return validate_; }

 private:
  friend class TextScan;
  // RE2's own search, from `pos` to the end.
  std::vector<Match> searchFrom(std::string_view text, std::size_t pos) const;
  // The same matches, trying the pattern only at the given ascending starts
  // (every place where a match can begin).
  std::vector<Match> findAt(std::string_view text, const std::vector<BuiltinStart>& starts) const;

  std::string name_;
  std::shared_ptr<const re2::RE2> re_;
  Validator validate_;
  int builtinIndex_ = -1;
};

// The eleven built-in detectors in their fixed order (new objects each call).
Detectors BuiltinDetectors();
// The two opt-in detectors.
DetectorPtr luhnCreditCardDetector();
DetectorPtr chineseIDDetector();
// All thirteen: the eleven built-in detectors, then the two opt-in ones.
Detectors AllBuiltinDetectors();
// The eleven built-in names, then "luhn_credit_card", then "chinese_id".
const std::vector<std::string>& AllBuiltinNames();
// English one-line description of each of the thirteen detectors.
const std::map<std::string, std::string, std::less<>>& DetectorDescriptions();
// The detectors that match digits only; left out where numbers are expected.
const std::set<std::string, std::less<>>& numericDetectorNames();

// Luhn check of 13 to 19 digits; the spaces, hyphens, "+" and "%20" between
// them are skipped.
bool luhnValid(std::string_view text);
// ISO 7064 MOD 11-2 check of an 18-character resident identity number.
bool chineseIDValid(std::string_view text);

// Compiles a user's pattern with the sanitizer's RE2 options. A pattern RE2
// refuses gives "error parsing regexp: <reason>".
base::Result<std::shared_ptr<const re2::RE2>> CompilePattern(std::string_view regex);

// Runs every detector and keeps, where matches compete, the longest, then the
// earliest, then the one of the earlier detector; the result is ordered by Start.
std::vector<Match> Scan(std::string_view text, const Detectors& detectors);

// A text scanned once (`matches` is Scan of it), whose pieces can be scanned
// again for what Scan of the piece alone finds. A piece is not read again for
// the built-in prefixes: a prefix lies in the piece exactly when it lies in
// the text within the piece's bounds, so the text's own list serves. The text
// and the detectors must outlive the object.
class TextScan {
 public:
  TextScan(std::string_view text, const Detectors& detectors);
  const std::vector<Match>& matches() const { return matches_; }
  // Scan(piece, detectors), for a piece that is a view into the text.
  std::vector<Match> scanPiece(std::string_view piece) const;

 private:
  std::vector<Match> scan(std::string_view text, const std::vector<std::vector<BuiltinStart>>& starts) const;

  std::string_view text_;
  const Detectors& detectors_;
  bool anyBuiltin_ = false;
  bool anyNumeric_ = false;
  std::vector<std::vector<BuiltinStart>> starts_;  // per built-in pattern, ascending
  std::vector<Match> matches_;
};

}  // namespace tollvane::sanitizer
