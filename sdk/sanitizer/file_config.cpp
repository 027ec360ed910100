/*
 * Reads and writes the JSON record of detector choices and turns it into the ordered list that
 * Scan takes. Loading goes from file to text to FileConfig, and decoding stops at the first
 * malformed value, so a partly filled record is never returned. Pattern syntax is not checked
 * there: a pattern RE2 refuses loads normally and is dropped only when the detectors are built. No
 * state is kept between calls.
 */
#include "sdk/sanitizer/file_config.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "base/fs.h"
#include "base/json.h"

namespace tollvane::sanitizer {

namespace {

using base::ojson;

constexpr const char* kFileName = "sanitizer.json";

std::string lower(std::string_view s) {
  std::string out(s);
  // The parameter is unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char can hold for bytes from 0x80 up.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Only the key is lowered, so the field must be given in lower case or it can never match.
bool keyIs(std::string_view key, std::string_view field) { return lower(key) == field; }

// A JSON text as a field of the record: null reads as empty text.
base::Result<std::string> textField(const ojson& v, std::string_view what) {
  if (v.is_null()) return std::string();
  if (!v.is_string()) return base::Error::New(std::string(what) + " must be a text");
  return v.get<std::string>();
}

// Null reads as an empty list, and a null entry as an empty name; one entry of another type fails
// the whole list.
base::Result<std::vector<std::string>> nameList(const ojson& v, std::string_view key) {
  std::vector<std::string> out;
  if (v.is_null()) return out;
  if (!v.is_array()) return base::Error::New("\"" + std::string(key) + "\" must be a list of detector names");
  for (const auto& e : v) {
    auto s = textField(e, "each entry of \"" + std::string(key) + "\"");
    if (!s) return s.error();
    out.push_back(std::move(*s));
  }
  return out;
}

base::Result<std::vector<UserPattern>> patternList(const ojson& v) {
  std::vector<UserPattern> out;
  if (v.is_null()) return out;
  if (!v.is_array()) return base::Error::New("\"custom_patterns\" must be a list of patterns");
  for (const auto& e : v) {
    UserPattern p;
    // A null entry still adds a record, with both texts empty.
    if (!e.is_null()) {
      if (!e.is_object()) return base::Error::New("each custom pattern must be an object with \"Name\" and \"Regex\"");
      for (const auto& [k, val] : e.items()) {
        std::string* field = keyIs(k, "name") ? &p.Name : keyIs(k, "regex") ? &p.Regex : nullptr;
        // Other keys are skipped before their value is looked at, so it may be of any type.
        if (!field) continue;
        auto s = textField(val, "\"" + k + "\" of a custom pattern");
        if (!s) return s.error();
        *field = std::move(*s);
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

// For example, \d{4}-[A-Z] becomes custom__d{4}-[a-z].
std::string derivedName(std::string_view regex) {
  std::string name(regex);
  std::replace(name.begin(), name.end(), '\\', '_');
  return "custom_" + lower(name);
}

}  // namespace

std::string encodeFileConfig(const FileConfig& cfg) {
  // The ordered object writes keys as they are inserted, so the order of these steps is the key
  // order in the file.
  ojson o = ojson::object();
  if (!cfg.Disabled.empty()) o["disabled"] = cfg.Disabled;
  if (!cfg.CustomPatterns.empty()) {
    ojson list = ojson::array();
    for (const auto& p : cfg.CustomPatterns) {
      ojson e = ojson::object();
      e["Name"] = p.Name;
      e["Regex"] = p.Regex;
      list.push_back(std::move(e));
    }
    o["custom_patterns"] = std::move(list);
  }
  if (!cfg.Enabled.empty()) o["enabled"] = cfg.Enabled;
  return base::goMarshal(o, "  ");
}

base::Result<FileConfig> decodeFileConfig(std::string_view text) {
  auto v = base::parseJSON(text);
  if (!v) return v.error();
  FileConfig cfg;
  if (v->is_null()) return cfg;
  if (!v->is_object()) return base::Error::New("the file must hold one JSON object");
  // A key given twice takes its last value, in any letter case.
  for (const auto& [k, val] : v->items()) {
    if (keyIs(k, "disabled") || keyIs(k, "enabled")) {
      // The key is lowered for the error text, so "DISABLED" is reported as "disabled".
      auto list = nameList(val, lower(k));
      if (!list) return list.error();
      (keyIs(k, "disabled") ? cfg.Disabled : cfg.Enabled) = std::move(*list);
    } else if (keyIs(k, "custom_patterns")) {
      auto list = patternList(val);
      if (!list) return list.error();
      cfg.CustomPatterns = std::move(*list);
    }
  }
  return cfg;
}

std::filesystem::path ConfigPath(const std::filesystem::path& configDir) { return configDir / kFileName; }

base::Result<FileConfig> LoadFileConfig(const std::filesystem::path& configDir) {
  const std::filesystem::path path = ConfigPath(configDir);
  auto text = base::readFile(path);
  if (!text) {
    if (base::is(text.error(), base::ErrNotExist)) return FileConfig{};
    return base::wrap(text.error(), "read sanitizer config");
  }
  auto cfg = decodeFileConfig(*text);
  if (!cfg) return base::wrap(cfg.error(), "parse sanitizer config " + path.string());
  return cfg;
}

base::Error SaveFileConfig(const FileConfig& cfg, const std::filesystem::path& configDir) {
  const std::filesystem::path path = ConfigPath(configDir);
  // The directory must exist before the write, which is told not to create it.
  if (base::Error e = base::ensureDir(configDir)) return base::wrap(e, "create config dir");
  return base::writeFileAtomic(path, encodeFileConfig(cfg),
                               {.mode = 0600, .createDirs = false, .label = "sanitizer config"});
}

Detectors CompileUserPatterns(const std::vector<UserPattern>& patterns, std::vector<base::Error>* refused) {
  Detectors out;
  for (const auto& p : patterns) {
    auto re = CompilePattern(p.Regex);
    if (!re) {
      if (refused) {
        refused->push_back(base::wrap(re.error(), "custom pattern " + base::goQuoteJSON(p.Name)));
      }
      continue;
    }
    out.push_back(std::make_shared<RegexDetector>(p.Name.empty() ? derivedName(p.Regex) : p.Name, std::move(*re)));
  }
  return out;
}

Detectors BuildDetectors(const FileConfig* cfg, std::vector<base::Error>* refused) {
  // Sets make repeated names harmless, and a name that fits no detector has no effect.
  std::set<std::string, std::less<>> disabled, enabled;
  if (cfg) {
    disabled.insert(cfg->Disabled.begin(), cfg->Disabled.end());
    enabled.insert(cfg->Enabled.begin(), cfg->Enabled.end());
  }
  Detectors out;
  for (auto& d : BuiltinDetectors()) {
    if (!disabled.contains(d->Name())) out.push_back(std::move(d));
  }
  for (auto opt : {luhnCreditCardDetector(), chineseIDDetector()}) {
    // Disabled wins: luhn_credit_card in both lists is left out.
    if (enabled.contains(opt->Name()) && !disabled.contains(opt->Name())) out.push_back(std::move(opt));
  }
  if (cfg) {
    // Custom patterns are not checked against the disabled names. Coming last, they lose to a
    // built-in detector when both match the same range, as Scan then prefers the earlier one.
    auto custom = CompileUserPatterns(cfg->CustomPatterns, refused);
    out.insert(out.end(), custom.begin(), custom.end());
  }
  return out;
}

Detectors FileConfig::BuildDetectors(std::vector<base::Error>* refused) const {
  // The namespace is spelled out because the member's own name hides the free function here.
  return sanitizer::BuildDetectors(this, refused);
}

}  // namespace tollvane::sanitizer
