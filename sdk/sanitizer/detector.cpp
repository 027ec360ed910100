#include "sdk/sanitizer/detector.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <array>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tollvane::sanitizer {

namespace {

struct BuiltinSpec {
  const char* name;
  const char* pattern;
  const char* description;
};

// Vendor prefixes are matched literally, letter case included. Key characters
// are A-Z, a-z, 0-9, "_" and "-".
constexpr std::size_t kBuiltinCount = 11;
constexpr std::array<BuiltinSpec, kBuiltinCount> kBuiltins{{
    {"anthropic_key", R"(sk-ant-[A-Za-z0-9_\-]{20,})", "Anthropic API key (sk-ant-…)"},
    {"openai_key", R"(sk-[A-Za-z0-9_\-]{20,})", "OpenAI API key (sk-…, project and service-account keys included)"},
    {"groq_key", R"(\bgsk_[A-Za-z0-9]{20,}\b)", "Groq API key (gsk_)"},
    // A key whose last character is "-" ends there whatever follows it: a
    // word boundary after a "-" needs a word character next.
    {"google_api_key", R"(\bAIza[A-Za-z0-9_\-]{34}(?:[A-Za-z0-9_]\b|-))", "Google / Gemini API key (AIza)"},
    {"github_token", R"(\b(?:gh[pousr]_[A-Za-z0-9]{36,}|github_pat_[A-Za-z0-9_]{60,})\b)",
     "GitHub PAT / OAuth token (ghp_, gho_, ghu_, ghs_, ghr_, github_pat_)"},
    {"slack_token", R"(\bxox[abprs]-[A-Za-z0-9\-]{10,})", "Slack token (xoxa-, xoxb-, xoxp-, xoxr-, xoxs-)"},
    {"stripe_key", R"(\b[sr]k_(?:live|test)_[A-Za-z0-9]{20,}\b)",
     "Stripe secret / restricted key (sk_live_, rk_live_, live or test)"},
    {"aws_access_key", R"(\b(?:AKIA|ASIA|AGPA|AIDA|AROA|AIPA|ANPA|ANVA|APKA)[A-Z0-9]{16}\b)",
     "AWS access key ID (AKIA…, ASIA…, AROA…)"},
    // From the begin line to the first end line; a block cut short (the
    // first lines of a key file, a truncated tool output) to the end of its
    // run of base64 lines, after the headers of an encrypted key, whether
    // its lines end in line feeds or in the "\n" escapes of quoted JSON. Its
    // first line must look like one (the begin line named in prose is no
    // key), and a blank line ends the run.
    {"pem_private_key",
     R"(-----BEGIN [A-Z ]*PRIVATE KEY-----(?:[\s\S]*?-----END [A-Z ]*PRIVATE KEY-----|(?:\r?\n|\\r\\n|\\n))"
     R"((?:[ \t]*(?:(?:Proc-Type|DEK-Info):[ \t]*[A-Za-z0-9,\-]*)?[ \t]*(?:\r?\n|\\r\\n|\\n))*)"
     R"([ \t]*[A-Za-z0-9+/=]{16,}(?:[ \t]*(?:\r?\n|\\r\\n|\\n)[ \t]*[A-Za-z0-9+/=]+)*))",
     "PEM-encoded private key block"},
    {"huggingface_key", R"(\bhf_[A-Za-z0-9]{20,}\b)", "HuggingFace access token (hf_)"},
    {"replicate_key", R"(\br8_[A-Za-z0-9]{20,}\b)", "Replicate API token (r8_)"},
}};

// A card's digits, single spaces or hyphens between them; or, as a form or
// a URL encodes a spaced card, groups of digits joined by "+" or "%20" (in
// groups, so that a sum of small numbers is no card).
constexpr BuiltinSpec kLuhn{"luhn_credit_card", R"(\b(?:(?:\d[ -]?){12,18}\d|\d{3,6}(?:(?:\+|%20)\d{3,6}){2,5})\b)",
                            "Credit card number (13–19 digits + Luhn check)"};
constexpr BuiltinSpec kChineseID{"chinese_id", R"(\b\d{17}[\dXx]\b)",
                                 "Chinese resident ID (18 digits + ISO-7064 checksum)"};
constexpr std::size_t kNumericCount = 2;

// The escapes a number may follow as it follows the character they stand
// for (afterEscape below tells the same), written as a pattern.
constexpr std::string_view kEscapePattern = R"((?:%[0-9A-Fa-f]{2}|\\[nrtbfv0]|\\u[0-9A-Fa-f]{4}))";

// The built-in patterns are pure ASCII, so they are compiled for bytes:
// every byte of a PEM body matches "[\s\S]" even when it is not valid UTF-8.
std::shared_ptr<const re2::RE2> compileBuiltin(const char* pattern) {
  re2::RE2::Options opt;
  opt.set_log_errors(false);
  opt.set_encoding(re2::RE2::Options::EncodingLatin1);
  return std::make_shared<const re2::RE2>(pattern, opt);
}

// Compiled once; RE2 objects are safe to share between threads.
const std::vector<std::shared_ptr<const re2::RE2>>& builtinRes() {
  static const std::vector<std::shared_ptr<const re2::RE2>> res = [] {
    std::vector<std::shared_ptr<const re2::RE2>> v;
    for (const auto& b : kBuiltins) v.push_back(compileBuiltin(b.pattern));
    v.push_back(compileBuiltin(kLuhn.pattern));
    v.push_back(compileBuiltin(kChineseID.pattern));
    return v;
  }();
  return res;
}

// The two opt-in patterns in one set: one pass over a text tells which of
// them match anywhere. Their matches begin with any digit, so they have no
// literal to look for first, unlike the built-in ones. Each is in the set
// twice: as it is, and right after an escape, where its leading word
// boundary is not asked (pattern i + kNumericCount).
const re2::RE2::Set* numericSet() {
  static const std::unique_ptr<re2::RE2::Set> set = [] {
    re2::RE2::Options opt;
    opt.set_log_errors(false);
    opt.set_encoding(re2::RE2::Options::EncodingLatin1);
    auto s = std::make_unique<re2::RE2::Set>(opt, re2::RE2::UNANCHORED);
    const std::string_view patterns[kNumericCount] = {kLuhn.pattern, kChineseID.pattern};
    for (std::string_view p : patterns) s->Add(p, nullptr);
    // Each pattern begins with "\b", left out after an escape.
    for (std::string_view p : patterns) s->Add(std::string(kEscapePattern) + std::string(p.substr(2)), nullptr);
    if (!s->Compile()) s.reset();
    return s;
  }();
  return set.get();
}

// Every match of a built-in pattern begins with one of a few literal
// prefixes, and each prefix holds a "-" or "_" at a fixed offset or begins
// with "A". One pass over the text for those three bytes finds every place a
// match can begin; each place is then tried with the pattern anchored there.
// That reads the text once for all eleven patterns instead of once each.
constexpr std::size_t kPemIndex = 8;

struct Prefix {
  std::string_view text;
  std::size_t detector;
};

// Prefixes by the byte that triggers them, with that byte's offset.
struct Trigger {
  std::size_t offset;
  Prefix prefix;
};

constexpr Trigger kDashTriggers[] = {
    {2, {"sk-", 1}},   {2, {"sk-ant-", 0}}, {4, {"xoxa-", 5}}, {4, {"xoxb-", 5}},
    {4, {"xoxp-", 5}}, {4, {"xoxr-", 5}},   {4, {"xoxs-", 5}}, {0, {"-----BEGIN ", kPemIndex}},
};
constexpr Trigger kUnderscoreTriggers[] = {
    {3, {"gsk_", 2}},     {3, {"ghp_", 4}},        {3, {"gho_", 4}},     {3, {"ghu_", 4}},     {3, {"ghs_", 4}},
    {3, {"ghr_", 4}},     {6, {"github_pat_", 4}}, {2, {"sk_live_", 6}}, {2, {"sk_test_", 6}}, {2, {"rk_live_", 6}},
    {2, {"rk_test_", 6}}, {2, {"hf_", 9}},         {2, {"r8_", 10}},
};
constexpr Trigger kATriggers[] = {
    {0, {"AIza", 3}}, {0, {"AKIA", 7}}, {0, {"ASIA", 7}}, {0, {"AGPA", 7}}, {0, {"AIDA", 7}},
    {0, {"AROA", 7}}, {0, {"AIPA", 7}}, {0, {"ANPA", 7}}, {0, {"ANVA", 7}}, {0, {"APKA", 7}},
};

using Candidates = std::vector<std::vector<BuiltinStart>>;

template <std::size_t N>
void tryTriggers(std::string_view text, std::size_t at, const Trigger (&triggers)[N], Candidates& out) {
  for (const auto& t : triggers) {
    if (at < t.offset) continue;
    const std::size_t start = at - t.offset;
    const std::string_view p = t.prefix.text;
    // The prefix's last byte first: in ordinary text ("API_KEY", "sk-proj")
    // it rules a prefix out without a whole comparison.
    if (start + p.size() > text.size() || text[start + p.size() - 1] != p.back()) continue;
    if (text.compare(start, p.size(), p) == 0) out[t.prefix.detector].push_back({start, start + t.prefix.text.size()});
  }
}

// Bytes that may stand before a "_" trigger ("gsk_", "ghp_", "github_pat_",
// "sk_", "rk_", "hf_", "r8_") and after an "A" one ("AIza", "AKIA", …): a
// table, as these are asked for every "_" and "A" of a text.
constexpr std::array<bool, 256> byteSet(std::string_view bytes) {
  std::array<bool, 256> set{};
  for (char c : bytes) set[static_cast<unsigned char>(c)] = true;
  return set;
}
constexpr auto kBeforeUnderscore = byteSet("kpousrbf8");
constexpr auto kAfterA = byteSet("IKSGRNP");

// Sorts starts and keeps the first entry of each place.
void sortOnePerStart(std::vector<BuiltinStart>& starts) {
  if (starts.size() > 1 && !std::is_sorted(starts.begin(), starts.end())) std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end(),
                           [](const BuiltinStart& a, const BuiltinStart& b) { return a.at == b.at; }),
               starts.end());
}

// Where a match of each built-in pattern may begin, ascending per pattern.
Candidates builtinCandidates(std::string_view text) {
  Candidates out(kBuiltinCount);
  const char* const begin = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  // Each trigger byte is first checked against a neighbour, which rules out
  // nearly every hit in ordinary text and code.
  const auto before = [&](std::size_t at, std::size_t back) { return at >= back ? begin[at - back] : '\0'; };
  const auto after = [&](std::size_t at) { return at + 1 < n ? begin[at + 1] : '\0'; };
  auto visit = [&](std::size_t at) {
    switch (begin[at]) {
      case '-':
        if (before(at, 1) == 'k' || before(at, 4) == 'x' || after(at) == '-') tryTriggers(text, at, kDashTriggers, out);
        break;
      case '_':
        if (kBeforeUnderscore[static_cast<unsigned char>(before(at, 1))])
          tryTriggers(text, at, kUnderscoreTriggers, out);
        break;
      case 'A':
        if (kAfterA[static_cast<unsigned char>(after(at))]) tryTriggers(text, at, kATriggers, out);
        break;
      default: break;
    }
  };
#if defined(__SSE2__)
  // 64 bytes a step, their hits gathered in one mask: the loop's own cost
  // is paid once per 64 bytes rather than once per 16.
  const __m128i dash = _mm_set1_epi8('-'), under = _mm_set1_epi8('_'), a = _mm_set1_epi8('A');
  const auto hits = [&](std::size_t at) -> std::uint64_t {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, dash), _mm_cmpeq_epi8(v, under)), _mm_cmpeq_epi8(v, a));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hit));
  };
  for (; i + 64 <= n; i += 64) {
    std::uint64_t mask = hits(i) | hits(i + 16) << 16 | hits(i + 32) << 32 | hits(i + 48) << 48;
    while (mask) {
      visit(i + static_cast<std::size_t>(__builtin_ctzll(mask)));
      mask &= mask - 1;
    }
  }
  for (; i + 16 <= n; i += 16) {
    for (std::uint64_t mask = hits(i); mask; mask &= mask - 1)
      visit(i + static_cast<std::size_t>(__builtin_ctzll(mask)));
  }
#endif
  for (; i < n; ++i) visit(i);
  // One entry per start: the shortest prefix there (no two of one pattern
  // share a start, but if they did, the shortest is the one a piece of the
  // text holds first).
  for (auto& c : out) sortOnePerStart(c);
  return out;
}

// Width of the UTF-8 sequence that starts with byte c (1 for a stray byte).
std::size_t utf8Width(unsigned char c) {
  if (c >= 0xF0 && c < 0xF8) return 4;
  if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
  if (c >= 0xC0) return 2;
  return 1;
}

bool isWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isHexByte(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether `at` follows an escape that stands for a character outside a key
// ("%3D" of a URL's "key=", the "\n" of JSON text quoted in a string,
// "\u003d") and ends in a word character: a key begins there as it would
// after the character itself, though no word boundary lies between.
bool afterEscape(std::string_view text, std::size_t at) {
  if (at == 0 || !isWordByte(text[at - 1])) return false;
  if (at >= 3 && text[at - 3] == '%' && isHexByte(text[at - 2]) && isHexByte(text[at - 1])) return true;
  if (at >= 2 && text[at - 2] == '\\') {
    const char e = text[at - 1];
    if (e == 'n' || e == 'r' || e == 't' || e == 'b' || e == 'f' || e == 'v' || e == '0') return true;
  }
  return at >= 6 && text[at - 6] == '\\' && text[at - 5] == 'u' && isHexByte(text[at - 4]) && isHexByte(text[at - 3]) &&
         isHexByte(text[at - 2]) && isHexByte(text[at - 1]);
}

// Where a digit follows an escape that ends in a word character, ascending:
// a number may begin there as after the character the escape stands for.
std::vector<BuiltinStart> digitsAfterEscapes(std::string_view text) {
  std::vector<BuiltinStart> out;
  const auto add = [&](std::size_t at) {
    if (at < text.size() && text[at] >= '0' && text[at] <= '9' && afterEscape(text, at)) out.push_back({at, at});
  };
  for (std::size_t i = text.find_first_of("\\%"); i != std::string_view::npos; i = text.find_first_of("\\%", i + 1)) {
    if (text[i] == '%') {
      add(i + 3);  // "%3D"
    } else {
      add(i + 2);  // "\n"
      add(i + 6);  // "\u00a0"
    }
  }
  sortOnePerStart(out);
  return out;
}

}  // namespace

RegexDetector::RegexDetector(std::string name, std::shared_ptr<const re2::RE2> re, Validator validate)
    : name_(std::move(name)), re_(std::move(re)), validate_(std::move(validate)) {
  const auto& res = builtinRes();
  for (std::size_t i = 0; i < res.size(); ++i) {
    if (res[i] == re_) builtinIndex_ = static_cast<int>(i);
  }
}

std::vector<Match> RegexDetector::Find(std::string_view text) const {
  if (builtinIndex_ >= 0 && static_cast<std::size_t>(builtinIndex_) < kBuiltinCount)
    return findAt(text, builtinCandidates(text)[static_cast<std::size_t>(builtinIndex_)]);
  std::vector<Match> found = searchFrom(text, 0);
  if (builtinIndex_ < 0) return found;
  // An opt-in number right after an escape, where no word boundary lies
  // before it. One that overlaps a number found without the escape is left
  // to that one.
  std::vector<Match> escaped = findAt(text, digitsAfterEscapes(text));
  if (escaped.empty()) return found;
  // Both lists are in text order and each without overlaps.
  std::vector<Match> out;
  out.reserve(found.size() + escaped.size());
  std::size_t next = 0;
  for (Match& m : escaped) {
    for (; next < found.size() && found[next].End <= m.Start; ++next) out.push_back(std::move(found[next]));
    if (next < found.size() && found[next].Start < m.End) continue;
    out.push_back(std::move(m));
  }
  for (; next < found.size(); ++next) out.push_back(std::move(found[next]));
  return out;
}

std::vector<Match> RegexDetector::searchFrom(std::string_view text, std::size_t pos) const {
  std::vector<Match> out;
  if (!re_ || !re_->ok()) return out;
  const re2::StringPiece whole(text.data(), text.size());
  while (pos <= text.size()) {
    re2::StringPiece m;
    if (!re_->Match(whole, pos, text.size(), re2::RE2::UNANCHORED, &m, 1)) break;
    const auto start = static_cast<std::size_t>(m.data() - text.data());
    const std::size_t end = start + m.size();
    if (m.empty()) {
      // Nothing to replace; step over one character and search on.
      pos = end < text.size() ? end + utf8Width(static_cast<unsigned char>(text[end])) : text.size() + 1;
      continue;
    }
    pos = end;
    const std::string_view value = text.substr(start, m.size());
    if (validate_ && !validate_(value)) continue;
    out.push_back(Match{static_cast<std::int64_t>(start), static_cast<std::int64_t>(end), std::string(value), name_});
  }
  return out;
}

std::vector<Match> RegexDetector::findAt(std::string_view text, const std::vector<BuiltinStart>& starts) const {
  std::vector<Match> out;
  if (starts.empty() || !re_ || !re_->ok()) return out;
  // A private key block may run far; one search from its first possible
  // start reads the rest once, where trying each start could read it again.
  if (static_cast<std::size_t>(builtinIndex_) == kPemIndex) return searchFrom(text, starts.front().at);
  // The matches an unanchored search finds, left to right: the first start
  // at or after the previous match's end where the pattern matches.
  const re2::StringPiece whole(text.data(), text.size());
  std::size_t pos = 0;
  for (const BuiltinStart& candidate : starts) {
    const std::size_t start = candidate.at;
    if (start < pos) continue;
    re2::StringPiece m;
    // After an escape the match is tried again with the text seen from
    // `start` on, where a leading word boundary holds.
    if (!re_->Match(whole, start, text.size(), re2::RE2::ANCHOR_START, &m, 1) &&
        !(afterEscape(text, start) &&
          re_->Match(whole.substr(start), 0, text.size() - start, re2::RE2::ANCHOR_START, &m, 1)))
      continue;
    if (m.empty()) continue;
    const std::size_t end = start + m.size();
    pos = end;
    const std::string_view value = text.substr(start, m.size());
    if (validate_ && !validate_(value)) continue;
    out.push_back(Match{static_cast<std::int64_t>(start), static_cast<std::int64_t>(end), std::string(value), name_});
  }
  return out;
}

Detectors BuiltinDetectors() {
  Detectors out;
  const auto& res = builtinRes();
  for (std::size_t i = 0; i < kBuiltins.size(); ++i)
    out.push_back(std::make_shared<RegexDetector>(kBuiltins[i].name, res[i]));
  return out;
}

DetectorPtr luhnCreditCardDetector() {
  return std::make_shared<RegexDetector>(kLuhn.name, builtinRes()[kBuiltins.size()], luhnValid);
}

DetectorPtr chineseIDDetector() {
  return std::make_shared<RegexDetector>(kChineseID.name, builtinRes()[kBuiltins.size() + 1], chineseIDValid);
}

Detectors AllBuiltinDetectors() {
  Detectors all = BuiltinDetectors();
  all.push_back(luhnCreditCardDetector());
  all.push_back(chineseIDDetector());
  return all;
}

const std::vector<std::string>& AllBuiltinNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const auto& b : kBuiltins) v.emplace_back(b.name);
    v.emplace_back(kLuhn.name);
    v.emplace_back(kChineseID.name);
    return v;
  }();
  return names;
}

const std::map<std::string, std::string, std::less<>>& DetectorDescriptions() {
  static const std::map<std::string, std::string, std::less<>> d = [] {
    std::map<std::string, std::string, std::less<>> m;
    for (const auto& b : kBuiltins) m.emplace(b.name, b.description);
    m.emplace(kLuhn.name, kLuhn.description);
    m.emplace(kChineseID.name, kChineseID.description);
    return m;
  }();
  return d;
}

const std::set<std::string, std::less<>>& numericDetectorNames() {
  static const std::set<std::string, std::less<>> s{kLuhn.name, kChineseID.name};
  return s;
}

bool luhnValid(std::string_view text) {
  std::vector<int> digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits.push_back(c - '0');
    } else if (text.substr(i, 3) == "%20") {
      i += 2;
    } else if (c != ' ' && c != '-' && c != '+') {
      return false;
    }
  }
  if (digits.size() < 13 || digits.size() > 19) return false;
  int sum = 0;
  bool dbl = false;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it, dbl = !dbl) {
    int v = *it;
    if (dbl) {
      v *= 2;
      if (v > 9) v -= 9;
    }
    sum += v;
  }
  return sum % 10 == 0;
}

bool chineseIDValid(std::string_view text) {
  static constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  static constexpr char kCheck[11] = {'1', '0', 'X', '9', '8', '7', '6', '5', '4', '3', '2'};
  if (text.size() != 18) return false;
  int sum = 0;
  for (int i = 0; i < 17; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    sum += (text[i] - '0') * kWeights[i];
  }
  char last = text[17] == 'x' ? 'X' : text[17];
  return last == kCheck[sum % 11];
}

base::Result<std::shared_ptr<const re2::RE2>> CompilePattern(std::string_view regex) {
  re2::RE2::Options opt;
  opt.set_log_errors(false);
  auto re = std::make_shared<const re2::RE2>(re2::StringPiece(regex.data(), regex.size()), opt);
  if (!re->ok()) return base::Error::New("error parsing regexp: " + re->error());
  return std::shared_ptr<const re2::RE2>(std::move(re));
}

std::vector<Match> Scan(std::string_view text, const Detectors& detectors) {
  return TextScan(text, detectors).matches();
}

TextScan::TextScan(std::string_view text, const Detectors& detectors) : text_(text), detectors_(detectors) {
  for (const auto& d : detectors) {
    const RegexDetector* rd = d ? d->asRegex() : nullptr;
    if (!rd || rd->builtinIndex() < 0) continue;
    (static_cast<std::size_t>(rd->builtinIndex()) < kBuiltinCount ? anyBuiltin_ : anyNumeric_) = true;
  }
  // Where the built-in patterns may match is found in one pass for all of
  // them.
  starts_ = anyBuiltin_ ? builtinCandidates(text) : Candidates(kBuiltinCount);
  matches_ = scan(text, starts_);
}

std::vector<Match> TextScan::scanPiece(std::string_view piece) const {
  const auto offset = static_cast<std::size_t>(piece.data() - text_.data());
  const std::size_t end = offset + piece.size();
  // Most pieces hold no prefix at all: they share one empty list instead of
  // making their own.
  static const Candidates none(kBuiltinCount);
  Candidates starts;
  for (std::size_t i = 0; i < kBuiltinCount; ++i) {
    const auto& all = starts_[i];
    auto it = std::lower_bound(all.begin(), all.end(), BuiltinStart{offset, 0});
    for (; it != all.end() && it->at < end; ++it) {
      if (it->prefixEnd > end) continue;
      if (starts.empty()) starts.resize(kBuiltinCount);
      starts[i].push_back({it->at - offset, it->prefixEnd - offset});
    }
  }
  return scan(piece, starts.empty() ? none : starts);
}

std::vector<Match> TextScan::scan(std::string_view text, const Candidates& starts) const {
  // Whether the opt-in patterns match anywhere, by one pass of their set. A
  // failed set answer (its memory ran out) falls back to asking each.
  std::vector<bool> numericPresent;
  if (const re2::RE2::Set* set = anyNumeric_ ? numericSet() : nullptr) {
    std::vector<int> hits;
    re2::RE2::Set::ErrorInfo info{};
    if (set->Match(re2::StringPiece(text.data(), text.size()), &hits, &info)) {
      numericPresent.assign(kNumericCount, false);
      for (int h : hits) numericPresent[static_cast<std::size_t>(h) % kNumericCount] = true;
    } else if (info.kind == re2::RE2::Set::kNoError) {
      numericPresent.assign(kNumericCount, false);
    }
  }
  std::vector<Match> cands;
  for (const auto& d : detectors_) {
    if (!d) continue;
    const RegexDetector* rd = d->asRegex();
    const int idx = rd ? rd->builtinIndex() : -1;
    std::vector<Match> found;
    if (idx >= 0 && static_cast<std::size_t>(idx) < kBuiltinCount) {
      found = rd->findAt(text, starts[static_cast<std::size_t>(idx)]);
    } else if (idx >= 0 && !numericPresent.empty() && !numericPresent[static_cast<std::size_t>(idx) - kBuiltinCount]) {
      continue;
    } else {
      found = d->Find(text);
    }
    if (cands.empty()) {
      cands = std::move(found);
    } else {
      cands.insert(cands.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
  }
  // A single match competes with nothing.
  if (cands.size() <= 1) return cands;
  std::stable_sort(cands.begin(), cands.end(), [](const Match& a, const Match& b) {
    const auto la = a.End - a.Start, lb = b.End - b.Start;
    if (la != lb) return la > lb;
    return a.Start < b.Start;
  });
  // Accepted ranges by start; they never overlap, so a candidate can only
  // collide with the first range starting at or after it or the one before.
  std::map<std::int64_t, std::int64_t> taken;
  std::vector<Match> accepted;
  for (auto& c : cands) {
    auto next = taken.lower_bound(c.Start);
    if (next != taken.end() && next->first < c.End) continue;
    if (next != taken.begin() && std::prev(next)->second > c.Start) continue;
    taken.emplace(c.Start, c.End);
    accepted.push_back(std::move(c));
  }
  std::sort(accepted.begin(), accepted.end(), [](const Match& a, const Match& b) { return a.Start < b.Start; });
  return accepted;
}

}  // namespace tollvane::sanitizer
