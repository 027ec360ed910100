#include "cli/internal/tools/grok.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "base/fs.h"
#include "base/gofmt.h"
#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/strutil.h"
#include "cli/internal/tools/toml_read.h"
#include "cli/internal/tools/writer_support.h"
#include "cli/internal/tools/writers.h"
#include "sdk/config/config.h"

namespace tollvane::tools {

namespace {

// Reads config.toml; a missing file is an empty document.
base::Result<toml::table> readGrokConfig(const fs::path& home) {
  auto text = base::readFile(home / "config.toml");
  if (!text) {
    if (base::is(text.error(), base::ErrNotExist)) return toml::table{};
    return base::errorf("read Grok config: %w", {text.error()});
  }
  auto doc = parseTOML(*text);
  if (!doc) return base::errorf("parse existing Grok config: %w", {doc.error()});
  return doc;
}

std::string floatText(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::string s = base::formatFloat(v);
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

std::string inlineValue(const toml::node& n);

std::string inlineTable(const toml::table& t) {
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : t) {
    out += first ? "" : ", ";
    first = false;
    out += tomlKey(k.str()) + " = " + inlineValue(v);
  }
  return out + "}";
}

std::string inlineValue(const toml::node& n) {
  if (auto s = n.as_string()) return tomlBasicQuote(s->get());
  if (auto i = n.as_integer()) return std::to_string(i->get());
  if (auto f = n.as_floating_point()) return floatText(f->get());
  if (auto b = n.as_boolean()) return b->get() ? "true" : "false";
  if (auto a = n.as_array()) {
    std::string out = "[";
    for (size_t i = 0; i < a->size(); ++i) {
      if (i) out += ", ";
      out += inlineValue(*a->get(i));
    }
    return out + "]";
  }
  if (auto t = n.as_table()) return inlineTable(*t);
  // Dates and times: toml++'s own text is valid TOML.
  std::ostringstream os;
  if (auto d = n.as_date()) os << *d;
  else if (auto t = n.as_time()) os << *t;
  else if (auto dt = n.as_date_time()) os << *dt;
  return os.str();
}

bool isArrayOfTables(const toml::node& n) {
  auto a = n.as_array();
  return a && !a->empty() && a->is_array_of_tables();
}

std::string indentFor(size_t depth) { return depth > 1 ? std::string(2 * (depth - 1), ' ') : std::string(); }

void encodeTable(const toml::table& t, std::vector<std::string>& path, std::string& out);

void writeHeader(const std::vector<std::string>& path, bool arrayItem, std::string& out) {
  if (path.size() == 1 && !out.empty()) out += "\n";
  std::string name;
  for (size_t i = 0; i < path.size(); ++i) name += (i ? "." : "") + tomlKey(path[i]);
  out += indentFor(path.size()) + (arrayItem ? "[[" + name + "]]" : "[" + name + "]") + "\n";
}

void encodeTable(const toml::table& t, std::vector<std::string>& path, std::string& out) {
  const std::string indent = indentFor(path.size() + 1);
  for (const auto& [k, v] : t) {
    if (v.is_table() || isArrayOfTables(v)) continue;
    out += indent + tomlKey(k.str()) + " = " + inlineValue(v) + "\n";
  }
  for (const auto& [k, v] : t) {
    if (auto sub = v.as_table()) {
      path.emplace_back(k.str());
      writeHeader(path, false, out);
      encodeTable(*sub, path, out);
      path.pop_back();
    } else if (isArrayOfTables(v)) {
      path.emplace_back(k.str());
      for (const auto& item : *v.as_array()) {
        writeHeader(path, true, out);
        encodeTable(*item.as_table(), path, out);
      }
      path.pop_back();
    }
  }
}

}  // namespace

std::string encodeTOMLIndented(const toml::table& doc) {
  std::string out;
  std::vector<std::string> path;
  encodeTable(doc, path, out);
  return out;
}

base::Error rejectGrokModelOverrides(const fs::path& home, const std::vector<Model>& models) {
  auto doc = readGrokConfig(home);
  if (!doc) return doc.error();
  const toml::table* table = (*doc)["model"].as_table();
  if (!table) return {};
  std::vector<std::string> hits;
  for (const auto& m : models) {
    if (table->contains(m.ID)) hits.push_back(m.ID);
  }
  if (hits.empty()) return {};
  std::sort(hits.begin(), hits.end());
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  return base::Error::New(base::goSprintf(
      "Grok config overrides Tollvane model routing for %s; rename or remove the matching [model.*] entry",
      {joinStrings(hits, ", ")}));
}

base::Error forceGrokAPIKeyAuth(const fs::path& home) {
  auto doc = readGrokConfig(home);
  if (!doc) return doc.error();
  toml::node* auth = doc->get("auth");
  if (!auth) {
    doc->insert("auth", toml::table{});
    auth = doc->get("auth");
  }
  if (!auth->is_table()) return base::Error::New("parse existing Grok config: auth must be a table");
  toml::table& t = *auth->as_table();
  if (const toml::node* m = t.get("preferred_method"); m && m->is_string() && m->value<std::string>() == "api_key") {
    return {};
  }
  t.insert_or_assign("preferred_method", "api_key");
  if (auto err = writeFileAtomic(home / "config.toml", encodeTOMLIndented(*doc), 0600)) {
    return base::errorf("write Grok config: %w", {err});
  }
  return {};
}

base::Result<EnvMap> prepareGrokWithModels(const std::string& /*baseURL*/, const std::string& /*relayKey*/,
                                           const std::vector<Model>& models, const LaunchEnv& launchEnv) {
  auto dir = launchEnv.config().Dir();
  if (!dir) return base::errorf("resolve tollvane config dir: %w", {dir.error()});
  const fs::path home = *dir / "grok-home";
  if (auto err = base::ensureDir(home, 0700)) return base::errorf("create grok-home: %w", {err});
  if (auto err = rejectGrokModelOverrides(home, models)) return err;
  if (auto err = forceGrokAPIKeyAuth(home)) return err;
  std::error_code ec;
  fs::remove(home / "auth.json", ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return base::errorf("remove Tollvane Grok OAuth cache: %w", {base::Error::New(ec.message())});
  }
  return EnvMap{{"GROK_HOME", home.string()}};
}

base::Result<EnvMap> prepareGrok(const std::string& baseURL, const std::string& relayKey, const LaunchEnv& launchEnv) {
  return prepareGrokWithModels(baseURL, relayKey, {}, launchEnv);
}

}  // namespace tollvane::tools
