#include "cli/internal/tools/search.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <system_error>

#include "base/fs.h"
#include "base/platform/os.h"
#include "base/platform/system.h"
#include "base/strings.h"
#include "cli/internal/tools/envmerge.h"
#include "cli/internal/tools/install.h"
#include "cli/internal/tools/strutil.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

namespace {

std::string envValue(const char* name) { return platform::getenv(name).value_or(""); }

std::string homeFolder() { return platform::homeDir().string(); }

std::string cleanJoin(const std::string& base, const std::string& rel) {
  return (fs::path(base) / rel).lexically_normal().string();
}

bool isExecutableFile(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  if (ec || !fs::exists(st) || fs::is_directory(st)) return false;
  using fs::perms;
  return (st.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

std::string firstHit(const std::vector<std::string>& dirs, const std::string& name) {
  for (const auto& d : dirs) {
    std::string hit = findExecutable(d, name);
    if (!hit.empty()) return hit;
  }
  return "";
}

}  // namespace

std::vector<std::string> windowsExecExts(const std::string& name, const std::string& pathext) {
  std::vector<std::string> out;
  std::size_t slash = name.find_last_of("/\\");
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.find('.') != std::string::npos) out.push_back("");
  std::string list = pathext.empty() ? ".COM;.EXE;.BAT;.CMD" : pathext;
  for (const auto& raw : splitString(list, ';')) {
    std::string e(base::trimSpaceASCII(raw));
    if (e.empty()) continue;
    if (e[0] != '.') e = "." + e;
    out.push_back(e);
  }
  return out;
}

std::string findExecutable(const std::string& dir, const std::string& name, std::string_view goos) {
  if (dir.empty() || name.empty()) return "";
  if (platform::isWindows(goos)) {
    for (const auto& ext : windowsExecExts(name, envValue("PATHEXT"))) {
      fs::path cand = fs::path(dir) / (name + ext);
      std::error_code ec;
      auto st = fs::status(cand, ec);
      if (!ec && fs::exists(st) && !fs::is_directory(st)) return cand.string();
    }
    return "";
  }
  fs::path cand = fs::path(dir) / name;
  return isExecutableFile(cand) ? cand.string() : "";
}

std::string findExecutable(const std::string& dir, const std::string& name) {
  return findExecutable(dir, name, platform::currentOS());
}

bool isCmuxGrokWrapper(const Tool& tool, const std::string& path) {
  if (tool.ExecName != "grok") return false;
  fs::path p(path);
  if (p.filename() != "grok") return false;
  fs::path up = p.parent_path().parent_path().parent_path().parent_path();
  return up.filename() == "cmux.app";
}

std::string findToolOnPath(const Tool& tool) {
  if (tool.ExecName.empty()) return "";
  if (tool.ExecName != "grok") {
    auto hit = platform::lookPath(tool.ExecName);
    return hit ? hit->string() : "";
  }
  // A grok wrapper shipped inside another app shadows the real grok.
  for (const auto& dir : splitString(envValue("PATH"), pathListSeparator(platform::currentOS()))) {
    std::string hit = findExecutable(dir, tool.ExecName);
    if (hit.empty() || isCmuxGrokWrapper(tool, hit)) continue;
    return hit;
  }
  return "";
}

bool isSubpath(const std::string& base, const std::string& target) {
  if (base.empty() || target.empty()) return false;
  fs::path b = fs::path(base).lexically_normal(), t = fs::path(target).lexically_normal();
  if (b.is_absolute() != t.is_absolute()) return false;
  fs::path rel = t.lexically_relative(b);
  if (rel.empty()) return false;
  std::string r = rel.generic_string();
  if (r == "." || r == "..") return false;
  if (r.rfind("../", 0) == 0) return false;
  return true;
}

std::vector<std::string> safeRelativeDirs(const std::string& base, const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    if (e.empty() || fs::path(e).is_absolute()) continue;
    std::string joined = cleanJoin(base, e);
    if (isSubpath(base, joined)) out.push_back(joined);
  }
  return out;
}

std::vector<std::string> extraBinDirs(ToolPtr tool) {
  if (!tool) return {};
  std::vector<std::string> out;
  std::string home = homeFolder();
  if (!home.empty()) {
    auto d = safeRelativeDirs(home, tool->ExtraBinDirs);
    out.insert(out.end(), d.begin(), d.end());
  }
  std::string lad = envValue("LOCALAPPDATA");
  if (!lad.empty()) {
    auto d = safeRelativeDirs(lad, tool->WindowsLocalAppDataBinDirs);
    out.insert(out.end(), d.begin(), d.end());
  }
  return dedupeStrings(out);
}

std::vector<std::string> npmEnvBinDirs() {
  std::vector<std::string> out;
  auto push = [&](const std::string& v) {
    if (!v.empty()) out.push_back(v);
  };
  push(envValue("NVM_BIN"));
  if (std::string v = envValue("VOLTA_HOME"); !v.empty()) push(cleanJoin(v, "bin"));
  push(envValue("FNM_MULTISHELL_PATH"));
  for (const char* n : {"npm_config_prefix", "NPM_CONFIG_PREFIX", "PREFIX"}) {
    std::string v = envValue(n);
    if (!v.empty()) {
      // npm puts global executables in the prefix itself on Windows and in
      // its bin folder elsewhere.
      push(platform::isWindows(platform::currentOS()) ? v : cleanJoin(v, "bin"));
      break;
    }
  }
  std::string home = homeFolder();
  if (!home.empty()) {
    for (const char* rel : {".npm-global", ".npm-packages", ".bun/bin", ".local/share/pnpm", "Library/pnpm",
                            ".volta/bin", ".nodenv/shims"}) {
      push(cleanJoin(home, rel));
    }
  }
  if (std::string v = envValue("APPDATA"); !v.empty()) push(cleanJoin(v, "npm"));
  return dedupeStrings(out);
}

namespace {

// `npm prefix -g`'s folder of executables, "" on any failure.
std::string askNpmPrefix(const fs::path& npm) {
  platform::SpawnOptions opt;
  opt.argv = {npm.string(), "prefix", "-g"};
  opt.in = platform::Stdio::Null;
  auto res = platform::run(opt, std::chrono::seconds(5));
  if (!res.ok() || res->timedOut || res->status.shellStatus() != 0) return "";
  std::string dir(base::trimSpaceASCII(res->out));
  // npm names the prefix; on POSIX its executables live in <prefix>/bin.
  if (!dir.empty() && !platform::isWindows(platform::currentOS())) dir = cleanJoin(dir, "bin");
  return dir;
}

// Starting npm costs far more than a search: one answer per npm, prefix
// setting and home, so that a run checking every tool asks npm once. The
// answer is asked on the first wait (deferred) or at once on its own thread
// (async); every caller waits for the one answer.
std::shared_future<std::string> npmPrefixAnswer(std::launch how) {
  auto npm = platform::lookPath("npm");
  if (!npm) {
    std::promise<std::string> none;
    none.set_value("");
    return none.get_future().share();
  }
  static std::mutex mu;
  static std::map<std::string, std::shared_future<std::string>> answers;
  const std::string key = npm->string() + '\n' + envValue("NPM_CONFIG_PREFIX") + '\n' + envValue("npm_config_prefix") +
                          '\n' + envValue("HOME") + '\n' + envValue("PATH");
  std::lock_guard<std::mutex> lock(mu);
  auto it = answers.find(key);
  if (it != answers.end()) return it->second;
  std::shared_future<std::string> answer;
  try {
    answer = std::async(how, askNpmPrefix, *npm).share();
  } catch (const std::system_error&) {  // no thread to be had: ask on the first wait instead
    answer = std::async(std::launch::deferred, askNpmPrefix, *npm).share();
  }
  return answers.emplace(key, std::move(answer)).first->second;
}

// The search before npm is asked: PATH, the tool's own folders, then (for an
// npm-installed tool) npm's usual folders. `r.err` is left set when not found.
ExecSearch searchBeforeNpmPrefix(ToolPtr tool) {
  ExecSearch r;
  r.err = base::ErrNotExist;
  if (!tool) return r;
  if (std::string hit = findToolOnPath(*tool); !hit.empty()) {
    r.path = hit;
    r.err = {};
    return r;
  }
  r.dirs = extraBinDirs(tool);
  if (std::string hit = firstHit(r.dirs, tool->ExecName); !hit.empty()) {
    r.path = hit;
    r.err = {};
    return r;
  }
  if (!installUsesNpm(*tool)) return r;
  std::vector<std::string> ext = r.dirs;
  auto npmDirs = npmEnvBinDirs();
  ext.insert(ext.end(), npmDirs.begin(), npmDirs.end());
  r.dirs = dedupeStrings(ext);
  if (std::string hit = firstHit(r.dirs, tool->ExecName); !hit.empty()) {
    r.path = hit;
    r.err = {};
  }
  return r;
}

bool needsNpmPrefix(ToolPtr tool) { return tool && searchBeforeNpmPrefix(tool).err && installUsesNpm(*tool); }

}  // namespace

std::string npmPrefixBinDir() { return npmPrefixAnswer(std::launch::deferred).get(); }

bool prefetchNpmPrefix(const std::vector<ToolPtr>& tools) {
  if (std::none_of(tools.begin(), tools.end(), needsNpmPrefix)) return false;
  npmPrefixAnswer(std::launch::async);
  return true;
}

ExecSearch resolveExecDirs(ToolPtr tool) {
  ExecSearch r = searchBeforeNpmPrefix(tool);
  if (!r.err || !tool || !installUsesNpm(*tool)) return r;
  std::string prefix = npmPrefixBinDir();
  if (!prefix.empty()) {
    bool had = std::find(r.dirs.begin(), r.dirs.end(), prefix) != r.dirs.end();
    if (!had) r.dirs.push_back(prefix);
    if (std::string hit = findExecutable(prefix, tool->ExecName); !hit.empty()) {
      r.path = hit;
      r.err = {};
    }
  }
  return r;
}

base::Result<std::string> ResolveExec(ToolPtr tool) {
  ExecSearch r = resolveExecDirs(tool);
  if (r.err) return r.err;
  return r.path;
}

ToolPtr toolByExecName(const std::string& name) {
  if (name.empty()) return nullptr;
  // std::map iterates in byte order of the names.
  for (const auto& [_, t] : Catalogue()) {
    if (t.ExecName == name) return &t;
  }
  return nullptr;
}

ExecLookup LookupExecName(const std::string& name) {
  ExecLookup r;
  if (auto hit = platform::lookPath(name)) {
    r.path = hit->string();
    r.found = true;
    return r;
  }
  std::vector<std::string> dirs = extraBinDirs(toolByExecName(name));
  auto npmDirs = npmEnvBinDirs();
  dirs.insert(dirs.end(), npmDirs.begin(), npmDirs.end());
  dirs = dedupeStrings(dirs);
  if (std::string prefix = npmPrefixBinDir(); !prefix.empty()) {
    dirs.push_back(prefix);
    dirs = dedupeStrings(dirs);
  }
  for (const auto& d : dirs) {
    std::string hit = findExecutable(d, name);
    if (hit.empty()) continue;
    r.path = hit;
    r.found = true;
    platform::Env inherited = platform::currentEnv();
    EnvMap withDir = withExecDirOnPath({}, inherited, hit, platform::currentOS());
    r.env = mergeEnvRemoving(inherited, withDir, {}, platform::currentOS());
    return r;
  }
  return r;
}

}  // namespace tollvane::tools
