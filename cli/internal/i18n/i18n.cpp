#include "cli/internal/i18n/i18n.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "base/platform/process.h"
#include "base/strings.h"
#include "cli/internal/i18n/catalogue_data.h"

namespace tollvane::i18n {

namespace {

// Index of the current language in data::catalogues(); 0 is English. The
// catalogues never change, so one atomic index is all the shared state.
std::atomic<std::size_t> current{0};

// The language of the innermost LanguageScope open on this thread, kNone
// when there is none.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
thread_local std::size_t threadCurrent = kNone;

std::size_t currentIndex() { return threadCurrent != kNone ? threadCurrent : current.load(std::memory_order_relaxed); }

std::size_t indexOf(std::string_view code) {
  auto all = data::catalogues();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].code == code) return i;
  return 0;
}

std::optional<std::string_view> lookup(const data::Catalogue& c, std::string_view key) {
  const data::Entry* end = c.entries + c.size;
  const data::Entry* it =
      std::lower_bound(c.entries, end, key, [&c](const data::Entry& e, std::string_view k) { return c.keyOf(e) < k; });
  if (it != end && c.keyOf(*it) == key) return c.textOf(*it);
  return std::nullopt;
}

// The catalogue code for a lower-cased code ("zh-tw" → "zh-TW"), or "".
std::string codeFor(std::string_view lowered) {
  for (const auto& c : data::catalogues())
    if (base::toLowerASCII(c.code) == lowered) return std::string(c.code);
  return {};
}

}  // namespace

std::string T(std::string_view key) {
  auto all = data::catalogues();
  const std::size_t cur = currentIndex();
  if (cur < all.size()) {
    if (auto t = lookup(all[cur], key)) return std::string(*t);
  }
  if (cur != 0 && !all.empty()) {
    if (auto t = lookup(all[0], key)) return std::string(*t);
  }
  return std::string(key);
}

std::string Tf(std::string_view key, std::initializer_list<base::FmtArg> args) { return base::goSprintf(T(key), args); }

bool Has(std::string_view key) {
  for (const auto& c : data::catalogues())
    if (lookup(c, key)) return true;
  return false;
}

std::string normalize(std::string_view name) {
  std::string s = base::toLowerASCII(base::trimSpaceASCII(name));
  if (s.empty()) return {};
  std::replace(s.begin(), s.end(), '_', '-');
  if (auto cut = s.find_first_of(".@"); cut != std::string::npos) s.resize(cut);

  for (std::string_view p : {"zh-tw", "zh-hant", "zh-hk", "zh-mo"})
    if (s.starts_with(p)) return "zh-TW";
  for (std::string_view p : {"zh", "en", "ja", "ko", "es", "de", "fr"})
    if (s.starts_with(p)) return std::string(p);
  if (auto c = codeFor(s); !c.empty()) return c;
  if (auto dash = s.find('-'); dash != std::string::npos) {
    if (auto c = codeFor(s.substr(0, dash)); !c.empty()) return c;
  }
  return {};
}

namespace {

std::size_t indexFor(std::string_view name) {
  const std::string code = normalize(name);
  return code.empty() ? 0 : indexOf(code);
}

}  // namespace

void SetLanguage(std::string_view name) {
  if (threadCurrent != kNone) threadCurrent = indexFor(name);
  else current.store(indexFor(name), std::memory_order_relaxed);
}

LanguageScope::LanguageScope(std::string_view name) : saved_(threadCurrent) { threadCurrent = indexFor(name); }

LanguageScope::~LanguageScope() { threadCurrent = saved_; }

std::string Language() {
  auto all = data::catalogues();
  const std::size_t cur = currentIndex();
  return cur < all.size() ? std::string(all[cur].code) : std::string("en");
}

std::string DetectFrom(const EnvLookup& lookup) {
  for (const char* var : {"TOLLVANE_LANG", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto v = lookup(var);
    if (!v || v->empty()) continue;
    if (auto code = normalize(*v); !code.empty()) return code;
  }
  return "en";
}

const std::vector<std::string>& AvailableLanguages() {
  static const std::vector<std::string> langs = [] {
    std::vector<std::string> out;
    for (const auto& c : data::catalogues()) out.emplace_back(c.code);
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
      if (a == "en" || b == "en") return a == "en" && b != "en";
      return a < b;
    });
    return out;
  }();
  return langs;
}

}  // namespace tollvane::i18n
