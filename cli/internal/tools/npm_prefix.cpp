#include "cli/internal/tools/npm_prefix.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/json.h"
#include "base/platform/system.h"
#include "base/strings.h"
#include "cli/internal/tools/search.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

namespace {

// Answers kept for other keys (other npms, PATHs, homes): enough for the few
// shells and version managers one user switches between.
constexpr std::size_t kNpmPrefixEntries = 8;
// A record larger than this was not written here: it is ignored unread.
constexpr std::uintmax_t kNpmPrefixRecordLimit = 64 << 10;
// No real prefix comes near this; a longer answer is used but not recorded.
constexpr std::size_t kNpmPrefixLongest = 4096;

// What a file is now, for telling whether it changed: absent, or its kind,
// size and modification time (links followed).
std::string npmFileState(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::status(p, ec);
  if (st.type() == fs::file_type::not_found) return "absent";
  if (ec) return "unreadable " + std::to_string(ec.value());
  std::string out = std::to_string(static_cast<int>(st.type()));
  if (fs::is_regular_file(st)) {
    const std::uintmax_t size = fs::file_size(p, ec);
    out += ' ' + (ec ? std::string("?") : std::to_string(size));
  }
  const auto when = fs::last_write_time(p, ec);
  out += ' ' + (ec ? std::string("?") : std::to_string(when.time_since_epoch().count()));
  return out;
}

std::string canonicalOrEmpty(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? std::string() : c.string();
}

// npm expands a leading "~/" in a path setting to the home folder.
fs::path npmConfigPath(const std::string& value, const fs::path& home) {
  if (value.rfind("~/", 0) == 0) return home / value.substr(2);
  return fs::path(value);
}

// The global npmrc npm reads for a prefix.
fs::path globalNpmrcOf(const std::string& prefix) { return fs::path(prefix) / "etc" / "npmrc"; }

// npm's global prefix as npm itself answers, nothing on any failure.
std::optional<std::string> askNpmForPrefix(const NpmPrefixQuestion& q) {
  platform::SpawnOptions opt;
  opt.argv = {q.npm.string(), "prefix", "-g"};
  opt.env = q.env;
  opt.in = platform::Stdio::Null;
  auto res = platform::run(opt, std::chrono::seconds(5));
  if (!res.ok() || res->timedOut || res->status.shellStatus() != 0) return std::nullopt;
  std::string prefix(base::trimSpaceASCII(res->out));
  if (prefix.empty()) return std::nullopt;
  return prefix;
}

struct NpmPrefixEntry {
  std::string key, prefix, globalNpmrc;
};

// The record's entries, newest first; a missing, unreadable or malformed
// record has none, and a malformed entry is left out.
std::vector<NpmPrefixEntry> readNpmPrefixEntries(const fs::path& path) {
  std::vector<NpmPrefixEntry> out;
  auto text = base::readFile(path, kNpmPrefixRecordLimit);
  if (!text.ok()) return out;
  auto doc = base::parseJSON(*text);
  if (!doc.ok() || !doc->is_object()) return out;
  auto entries = doc->find("entries");
  if (entries == doc->end() || !entries->is_array()) return out;
  for (const auto& e : *entries) {
    if (!e.is_object()) continue;
    auto key = e.find("key"), prefix = e.find("prefix"), rc = e.find("global_npmrc");
    if (key == e.end() || prefix == e.end() || rc == e.end() || !key->is_string() || !prefix->is_string() ||
        !rc->is_string() || prefix->get_ref<const std::string&>().empty()) {
      continue;
    }
    out.push_back({key->get<std::string>(), prefix->get<std::string>(), rc->get<std::string>()});
  }
  return out;
}

void writeNpmPrefixEntries(const fs::path& path, const std::vector<NpmPrefixEntry>& entries) {
  base::ojson list = base::ojson::array();
  for (const auto& e : entries) {
    list.push_back(base::Record().set("key", e.key).set("prefix", e.prefix).set("global_npmrc", e.globalNpmrc).json());
  }
  base::WriteOptions opt;
  opt.mode = 0600;
  opt.createDirs = false;  // a cache never creates the configuration folder
  // A failed write leaves the old record, which is at worst a question more.
  (void)base::writeFileAtomic(path, base::Record().set("entries", std::move(list)).marshal(), opt);
}

}  // namespace

NpmPrefixQuestion npmPrefixQuestion(const fs::path& npm, const LaunchEnv& env) {
  NpmPrefixQuestion q{npm, inheritedEnv(env), {}};
  const fs::path home = platform::homeDirFrom(platform::getEnv(q.env, "HOME"));
  // The first line names the key's layout: a new layout never matches an old record.
  std::vector<std::string> lines = {"npm prefix -g, key 1"};
  lines.push_back("npm " + npm.string() + " " + npmFileState(npm));
  // npm's builtin npmrc sits in its own package folder, beside bin/npm-cli.js.
  const std::string npmReal = canonicalOrEmpty(npm);
  lines.push_back("npm file " + npmReal);
  if (!npmReal.empty() && fs::path(npmReal).parent_path().filename() == "bin") {
    const fs::path builtin = fs::path(npmReal).parent_path().parent_path() / "npmrc";
    lines.push_back("builtin " + builtin.string() + " " + npmFileState(builtin));
  }
  // Without a prefix setting npm's global prefix is the Node installation's.
  if (auto node = lookPathIn("node", env)) {
    lines.push_back("node " + node->string() + " " + canonicalOrEmpty(*node) + " " + npmFileState(*node));
  }
  std::vector<std::string> vars;
  std::vector<fs::path> npmrcs = {home / ".npmrc"};
  for (const auto& [name, value] : q.env) {
    const std::string lower = base::toLowerASCII(name);
    const bool pathSetting = lower == "npm_config_userconfig" || lower == "npm_config_globalconfig";
    if (name == "PATH" || name == "HOME" || name == "PREFIX" || lower == "npm_config_prefix" || pathSetting) {
      vars.push_back("env " + name + "=" + value);
    }
    if (pathSetting && !value.empty()) npmrcs.push_back(npmConfigPath(value, home));
  }
  std::sort(vars.begin(), vars.end());
  lines.insert(lines.end(), vars.begin(), vars.end());
  for (const auto& rc : npmrcs) lines.push_back("npmrc " + rc.string() + " " + npmFileState(rc));
  q.key = base::join(lines, "\n");
  return q;
}

std::string recallOrAskNpmPrefix(const NpmPrefixQuestion& q, const config::Store& store) {
  // The record holds a digest of the key, not the variables themselves.
  const std::string key = base::sha256Hex(q.key);
  std::optional<fs::path> record;
  if (auto dir = store.Dir(); dir.ok()) record = *dir / kNpmPrefixRecord;
  std::vector<NpmPrefixEntry> entries;
  if (record) {
    entries = readNpmPrefixEntries(*record);
    for (const auto& e : entries) {
      if (e.key == key && e.globalNpmrc == npmFileState(globalNpmrcOf(e.prefix))) return e.prefix;
    }
  }
  std::optional<std::string> prefix = askNpmForPrefix(q);
  if (!prefix) return "";
  if (record && prefix->size() <= kNpmPrefixLongest) {
    std::erase_if(entries, [&](const NpmPrefixEntry& e) { return e.key == key; });
    entries.insert(entries.begin(), {key, *prefix, npmFileState(globalNpmrcOf(*prefix))});
    if (entries.size() > kNpmPrefixEntries) entries.resize(kNpmPrefixEntries);
    writeNpmPrefixEntries(*record, entries);
  }
  return *prefix;
}

std::string npmGlobalPrefix(const LaunchEnv& env) {
  auto npm = lookPathIn("npm", env);
  if (!npm) return "";
  return recallOrAskNpmPrefix(npmPrefixQuestion(*npm, env), env.config());
}

}  // namespace tollvane::tools
