#include "sdk/sanitizer/detector.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <array>
#include <utility>

namespace tollvane::sanitizer {

namespace {

struct BuiltinSpec {
  const char* name;
  const char* pattern;
  const char* description;
};

// Vendor prefixes are matched literally, letter case included. Key characters
// are A-Z, a-z, 0-9, "_" and "-".
constexpr std::array<BuiltinSpec, 11> kBuiltins{{
    {"anthropic_key", R"(sk-ant-[A-Za-z0-9_\-]{20,})", "Anthropic API key (sk-ant-…)"},
    {"openai_key", R"(sk-[A-Za-z0-9_\-]{20,})", "OpenAI API key (sk-…, project and service-account keys included)"},
    {"groq_key", R"(\bgsk_[A-Za-z0-9]{20,}\b)", "Groq API key (gsk_)"},
    {"google_api_key", R"(\bAIza[A-Za-z0-9_\-]{35}\b)", "Google / Gemini API key (AIza)"},
    {"github_token", R"(\b(?:gh[pousr]_[A-Za-z0-9]{36,}|github_pat_[A-Za-z0-9_]{60,})\b)",
     "GitHub PAT / OAuth token (ghp_, gho_, ghu_, ghs_, ghr_, github_pat_)"},
    {"slack_token", R"(\bxox[abprs]-[A-Za-z0-9\-]{10,})", "Slack token (xoxa-, xoxb-, xoxp-, xoxr-, xoxs-)"},
    {"stripe_key", R"(\b[sr]k_(?:live|test)_[A-Za-z0-9]{20,}\b)",
     "Stripe secret / restricted key (sk_live_, rk_live_, live or test)"},
    {"aws_access_key", R"(\b(?:AKIA|ASIA|AGPA|AIDA|AROA|AIPA|ANPA|ANVA|APKA)[A-Z0-9]{16}\b)",
     "AWS access key ID (AKIA…, ASIA…, AROA…)"},
    {"pem_private_key", R"(-----BEGIN [A-Z ]*PRIVATE KEY-----[\s\S]*?-----END [A-Z ]*PRIVATE KEY-----)",
     "PEM-encoded private key block"},
    {"huggingface_key", R"(\bhf_[A-Za-z0-9]{20,}\b)", "HuggingFace access token (hf_)"},
    {"replicate_key", R"(\br8_[A-Za-z0-9]{20,}\b)", "Replicate API token (r8_)"},
}};

constexpr BuiltinSpec kLuhn{"luhn_credit_card", R"(\b(?:\d[ -]?){12,18}\d\b)",
                            "Credit card number (13–19 digits + Luhn check)"};
constexpr BuiltinSpec kChineseID{"chinese_id", R"(\b\d{17}[\dXx]\b)",
                                 "Chinese resident ID (18 digits + ISO-7064 checksum)"};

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

// All built-in and opt-in patterns in one set: one pass over a text tells
// which of them match anywhere, so the others need no pass of their own.
// Most texts hold no secret at all.
const re2::RE2::Set* builtinSet() {
  static const std::unique_ptr<re2::RE2::Set> set = [] {
    re2::RE2::Options opt;
    opt.set_log_errors(false);
    opt.set_encoding(re2::RE2::Options::EncodingLatin1);
    auto s = std::make_unique<re2::RE2::Set>(opt, re2::RE2::UNANCHORED);
    for (const auto& b : kBuiltins) s->Add(b.pattern, nullptr);
    s->Add(kLuhn.pattern, nullptr);
    s->Add(kChineseID.pattern, nullptr);
    if (!s->Compile()) s.reset();
    return s;
  }();
  return set.get();
}

// Width of the UTF-8 sequence that starts with byte c (1 for a stray byte).
std::size_t utf8Width(unsigned char c) {
  if (c >= 0xF0 && c < 0xF8) return 4;
  if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
  if (c >= 0xC0) return 2;
  return 1;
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
  std::vector<Match> out;
  if (!re_ || !re_->ok()) return out;
  const re2::StringPiece whole(text.data(), text.size());
  std::size_t pos = 0;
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
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits.push_back(c - '0');
    } else if (c != ' ' && c != '-') {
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
  // Which built-in patterns match anywhere, asked once for all of them; a
  // failed answer (the set's memory ran out) falls back to asking each.
  std::vector<bool> present;
  bool anyBuiltin = false;
  for (const auto& d : detectors) {
    const auto* rd = dynamic_cast<const RegexDetector*>(d.get());
    anyBuiltin = anyBuiltin || (rd && rd->builtinIndex() >= 0);
  }
  if (const re2::RE2::Set* set = anyBuiltin ? builtinSet() : nullptr) {
    std::vector<int> hits;
    re2::RE2::Set::ErrorInfo info{};
    if (set->Match(re2::StringPiece(text.data(), text.size()), &hits, &info)) {
      present.assign(builtinRes().size(), false);
      for (int h : hits) present[static_cast<std::size_t>(h)] = true;
    } else if (info.kind == re2::RE2::Set::kNoError) {
      present.assign(builtinRes().size(), false);
    }
  }
  std::vector<Match> cands;
  for (const auto& d : detectors) {
    if (!d) continue;
    if (!present.empty()) {
      const auto* rd = dynamic_cast<const RegexDetector*>(d.get());
      if (rd && rd->builtinIndex() >= 0 && !present[static_cast<std::size_t>(rd->builtinIndex())]) continue;
    }
    auto found = d->Find(text);
    cands.insert(cands.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  if (cands.empty()) return cands;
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
