/*
 * Finds a tool's executable by trying cheap places first and asking npm last. The order is PATH,
 * the tool's own folders, npm's usual folders, then the prefix npm reports. resolveExecDirs does
 * this for a catalogue tool and returns the folders it tried beyond PATH; LookupExecName takes a
 * bare name and, for a hit outside PATH, also builds an environment to run it with. npm's answers
 * sit in a process-wide table of shared futures behind a mutex, which prefetchNpmPrefix can fill
 * early from another thread.
 */
#include "cli/internal/tools/search.h"

#include <algorithm>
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
#include "cli/internal/tools/npm_prefix.h"
#include "cli/internal/tools/strutil.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

namespace {

// The launch's home folder; the account's own when the launch names none.
std::string homeFolder(const LaunchEnv& env) {
  return platform::homeDirFrom(env.get("HOME")).string();
}

// Works on the text alone: ".." is folded without looking at links on disk. An absolute rel would
// replace base, so safeRelativeDirs drops such entries before it calls this.
std::string cleanJoin(const std::string& base, const std::string& rel) {
  return (fs::path(base) / rel).lexically_normal().string();
}

// status follows links, so a link to an executable counts and a broken one does not. One execute
// bit of the three is enough; whether this user may run the file is not asked.
bool isExecutableFile(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  if (ec || !fs::exists(st) || fs::is_directory(st)) return false;
  using fs::perms;
  return (st.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

std::string findIn(const std::string& dir, const std::string& name, const LaunchEnv& env) {
  return findExecutable(dir, name, platform::currentOS(), env.value("PATHEXT"));
}

std::string firstHit(const std::vector<std::string>& dirs, const std::string& name, const LaunchEnv& env) {
  for (const auto& d : dirs) {
    std::string hit = findIn(d, name, env);
    if (!hit.empty()) return hit;
  }
  return "";
}

}  // namespace

// "tool.exe" with PATHEXT ".EXE; cmd" gives "", ".EXE" and ".cmd": items are trimmed and get a
// missing dot.
std::vector<std::string> windowsExecExts(const std::string& name, const std::string& pathext) {
  std::vector<std::string> out;
  std::size_t slash = name.find_last_of("/\\");
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // A name that already has a dot is tried as it stands first. Only the last path part is looked
  // at, so a dot in a folder name does not count.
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

std::string findExecutable(const std::string& dir, const std::string& name, std::string_view goos,
                           const std::string& pathext) {
  if (dir.empty() || name.empty()) return "";
  if (platform::isWindows(goos)) {
    // The order of the extensions decides between files of the same name in one folder. Here being
    // a non-directory is enough; no execute bits are checked.
    for (const auto& ext : windowsExecExts(name, pathext)) {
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

bool isCmuxGrokWrapper(const Tool& tool, const std::string& path) {
  if (tool.ExecName != "grok") return false;
  fs::path p(path);
  if (p.filename() != "grok") return false;
  // For <app>/a/b/c/grok the four steps land on c, b, a and then <app>, whose name is compared. A
  // wrapper at another depth is not recognised.
  fs::path up = p.parent_path().parent_path().parent_path().parent_path();
  return up.filename() == "cmux.app";
}

std::optional<fs::path> lookPathIn(const std::string& name, const LaunchEnv& env) {
  platform::Env searched;
  // A variable that the launch does not set is left out, not passed on as an empty string.
  for (const char* n : {"PATH", "PATHEXT"}) {
    if (auto v = env.get(n)) searched.emplace_back(n, *v);
  }
  return platform::lookPath(name, searched);
}

std::string findToolOnPath(const Tool& tool, const LaunchEnv& env) {
  if (tool.ExecName.empty()) return "";
  if (tool.ExecName != "grok") {
    auto hit = lookPathIn(tool.ExecName, env);
    return hit ? hit->string() : "";
  }
  // A grok wrapper shipped inside another app shadows the real grok.
  for (const auto& dir : splitString(env.value("PATH"), pathListSeparator(platform::currentOS()))) {
    // An empty PATH element finds nothing, because findExecutable refuses an empty folder.
    std::string hit = findIn(dir, tool.ExecName, env);
    // Skipping a wrapper moves on to the next folder, so a later grok is still found. When PATH
    // holds just wrappers the result is "" and the caller goes on to its other folders.
    if (hit.empty() || isCmuxGrokWrapper(tool, hit)) continue;
    return hit;
  }
  return "";
}

// True only for a path strictly below base, judged by text without resolving links. With base
// /h/u, /h/u/bin gives "bin" and passes, /h/u gives "." and fails, and /h/u/../x gives "../x" and
// fails.
bool isSubpath(const std::string& base, const std::string& target) {
  if (base.empty() || target.empty()) return false;
  fs::path b = fs::path(base).lexically_normal(), t = fs::path(target).lexically_normal();
  if (b.is_absolute() != t.is_absolute()) return false;
  fs::path rel = t.lexically_relative(b);
  if (rel.empty()) return false;
  std::string r = rel.generic_string();
  if (r == "." || r == "..") return false;
  // The slash is part of the test, so a folder whose name merely starts with two dots, such as
  // "..cache", still counts as inside.
  if (r.rfind("../", 0) == 0) return false;
  return true;
}

std::vector<std::string> safeRelativeDirs(const std::string& base, const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    if (e.empty() || fs::path(e).is_absolute()) continue;
    // Joined first and checked afterwards, so ".." inside an entry is already folded: from /h/u,
    // "../x/bin" becomes /h/x/bin and is dropped.
    std::string joined = cleanJoin(base, e);
    if (isSubpath(base, joined)) out.push_back(joined);
  }
  return out;
}

std::vector<std::string> extraBinDirs(ToolPtr tool, const LaunchEnv& env) {
  if (!tool) return {};
  std::vector<std::string> out;
  std::string home = homeFolder(env);
  if (!home.empty()) {
    auto d = safeRelativeDirs(home, tool->ExtraBinDirs);
    out.insert(out.end(), d.begin(), d.end());
  }
  std::string lad = env.value("LOCALAPPDATA");
  if (!lad.empty()) {
    auto d = safeRelativeDirs(lad, tool->WindowsLocalAppDataBinDirs);
    out.insert(out.end(), d.begin(), d.end());
  }
  return dedupeStrings(out);
}

std::vector<std::string> npmEnvBinDirs(const LaunchEnv& env) {
  std::vector<std::string> out;
  auto push = [&](const std::string& v) {
    if (!v.empty()) out.push_back(v);
  };
  push(env.value("NVM_BIN"));
  if (std::string v = env.value("VOLTA_HOME"); !v.empty()) push(cleanJoin(v, "bin"));
  push(env.value("FNM_MULTISHELL_PATH"));
  // The first variable with a value wins and the break ignores the rest, so the order of the names
  // is their precedence.
  for (const char* n : {"npm_config_prefix", "NPM_CONFIG_PREFIX", "PREFIX"}) {
    std::string v = env.value(n);
    if (!v.empty()) {
      // npm puts global executables in the prefix itself on Windows and in
      // its bin folder elsewhere.
      push(platform::isWindows(platform::currentOS()) ? v : cleanJoin(v, "bin"));
      break;
    }
  }
  std::string home = homeFolder(env);
  if (!home.empty()) {
    // These are candidates whose existence is not checked; a folder that is not there simply
    // yields no hit later.
    for (const char* rel : {".npm-global", ".npm-packages", ".bun/bin", ".local/share/pnpm", "Library/pnpm",
                            ".volta/bin", ".nodenv/shims"}) {
      push(cleanJoin(home, rel));
    }
  }
  if (std::string v = env.value("APPDATA"); !v.empty()) push(cleanJoin(v, "npm"));
  return dedupeStrings(out);
}

namespace {

// npm's global folder of executables: on POSIX <prefix>/bin; "" on any failure.
std::string npmBinDirOf(const NpmPrefixQuestion& q, const config::Store& store) {
  std::string dir = recallOrAskNpmPrefix(q, store);
  if (!dir.empty() && !platform::isWindows(platform::currentOS())) dir = cleanJoin(dir, "bin");
  return dir;
}

// Starting npm costs far more than a search: one answer per state of what
// the answer depends on (npmPrefixQuestion's key), so that a run checking
// every tool asks once and launches that see other folders never share an
// answer; across runs the configuration folder's record spares npm. The
// answer is looked up on the first wait (deferred) or at once on its own
// thread (async); every caller waits for the one answer.
std::shared_future<std::string> npmPrefixAnswer(std::launch how, const LaunchEnv& env) {
  auto npm = lookPathIn("npm", env);
  // Without npm on PATH there is nothing to ask. The ready-made empty answer is not stored, so an
  // npm that appears later in the run is still asked.
  if (!npm) {
    std::promise<std::string> none;
    none.set_value("");
    return none.get_future().share();
  }
  static std::mutex mu;
  static std::map<std::string, std::shared_future<std::string>> answers;
  NpmPrefixQuestion q = npmPrefixQuestion(*npm, env);
  // Covers the table, not npm's run: a deferred task has not started yet and an async one runs on
  // its own thread, so other callers are not held up here for npm.
  std::lock_guard<std::mutex> lock(mu);
  auto it = answers.find(q.key);
  if (it != answers.end()) return it->second;
  // Copied because the fallback below moves q away before the key is used.
  const std::string key = q.key;
  std::shared_future<std::string> answer;
  try {
    // std::async takes its own copy of q, so the catch branch still has an intact one to hand on.
    answer = std::async(how, npmBinDirOf, q, env.config()).share();
  } catch (const std::system_error&) {  // no thread to be had: ask on the first wait instead
    answer = std::async(std::launch::deferred, npmBinDirOf, std::move(q), env.config()).share();
  }
  // The table keeps its own copy of the future. Without that, a caller dropping an async answer,
  // as prefetchNpmPrefix does, would block in the destructor until npm had finished.
  return answers.emplace(key, std::move(answer)).first->second;
}

// The search before npm is asked: PATH, the tool's own folders, then (for an
// npm-installed tool) npm's usual folders. `r.err` is left set when not found.
ExecSearch searchBeforeNpmPrefix(ToolPtr tool, const LaunchEnv& env) {
  ExecSearch r;
  // Starts out as not found; the hits below clear it. A hit on PATH returns with r.dirs still
  // empty, as that list holds the folders beyond PATH.
  r.err = base::ErrNotExist;
  if (!tool) return r;
  if (std::string hit = findToolOnPath(*tool, env); !hit.empty()) {
    r.path = hit;
    r.err = {};
    return r;
  }
  r.dirs = extraBinDirs(tool, env);
  if (std::string hit = firstHit(r.dirs, tool->ExecName, env); !hit.empty()) {
    r.path = hit;
    r.err = {};
    return r;
  }
  if (!installUsesNpm(*tool)) return r;
  // npm's folders are added to the tool's own, so after a miss r.dirs names both groups.
  std::vector<std::string> ext = r.dirs;
  auto npmDirs = npmEnvBinDirs(env);
  ext.insert(ext.end(), npmDirs.begin(), npmDirs.end());
  r.dirs = dedupeStrings(ext);
  if (std::string hit = firstHit(r.dirs, tool->ExecName, env); !hit.empty()) {
    r.path = hit;
    r.err = {};
  }
  return r;
}

// Runs the same search that resolveExecDirs starts with, so a prefetch is made only if the later
// search would get as far as npm.
bool needsNpmPrefix(ToolPtr tool, const LaunchEnv& env) {
  return tool && searchBeforeNpmPrefix(tool, env).err && installUsesNpm(*tool);
}

}  // namespace

platform::Env inheritedEnv(const LaunchEnv& env) {
  // Starts from this process's variables and gives the listed ones the launch's view, so that a
  // child sees the folders the search saw. A VOLTA_HOME set in this process but not in the launch,
  // for example, is removed.
  platform::Env out = platform::currentEnv();
  // npm's answer also follows the npmrc files its userconfig and globalconfig
  // settings name.
  for (const char* n :
       {"PATH", "PATHEXT", "HOME", "LOCALAPPDATA", "APPDATA", "NVM_BIN", "VOLTA_HOME", "FNM_MULTISHELL_PATH",
        "npm_config_prefix", "NPM_CONFIG_PREFIX", "PREFIX", "npm_config_userconfig", "NPM_CONFIG_USERCONFIG",
        "npm_config_globalconfig", "NPM_CONFIG_GLOBALCONFIG"}) {
    if (auto v = env.get(n)) {
      platform::setEnv(out, n, *v);
    } else if (std::string_view(n) != "HOME") {  // without one the search used the account's home too
      platform::unsetEnv(out, n);
    }
  }
  return out;
}

// Blocks until there is an answer. After a prefetch it waits for that thread; otherwise the first
// caller runs the question on its own thread.
std::string npmPrefixBinDir(const LaunchEnv& env) { return npmPrefixAnswer(std::launch::deferred, env).get(); }

// True means that an answer has been requested or was already there, not that it has arrived. The
// check stops at the first tool that needs npm, since one answer serves them all.
bool prefetchNpmPrefix(const std::vector<ToolPtr>& tools, const LaunchEnv& env) {
  if (std::none_of(tools.begin(), tools.end(), [&](ToolPtr t) { return needsNpmPrefix(t, env); })) return false;
  npmPrefixAnswer(std::launch::async, env);
  return true;
}

ExecSearch resolveExecDirs(ToolPtr tool, const LaunchEnv& env) {
  ExecSearch r = searchBeforeNpmPrefix(tool, env);
  if (!r.err || !tool || !installUsesNpm(*tool)) return r;
  std::string prefix = npmPrefixBinDir(env);
  if (!prefix.empty()) {
    // The prefix joins r.dirs even when the tool is not in it, so a failed search can still name
    // that folder. Just this folder is searched now, as the others have been tried already.
    bool had = std::find(r.dirs.begin(), r.dirs.end(), prefix) != r.dirs.end();
    if (!had) r.dirs.push_back(prefix);
    if (std::string hit = findIn(prefix, tool->ExecName, env); !hit.empty()) {
      r.path = hit;
      r.err = {};
    }
  }
  return r;
}

base::Result<std::string> ResolveExec(ToolPtr tool, const LaunchEnv& env) {
  ExecSearch r = resolveExecDirs(tool, env);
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

ExecLookup LookupExecName(const std::string& name, const LaunchEnv& env) {
  ExecLookup r;
  // A hit on PATH leaves r.env as it was, since the folder needs no adding.
  if (auto hit = lookPathIn(name, env)) {
    r.path = hit->string();
    r.found = true;
    return r;
  }
  // A name outside the catalogue gives a null tool, for which extraBinDirs returns no folders;
  // npm's folders are searched all the same, whether or not the tool is installed through npm.
  std::vector<std::string> dirs = extraBinDirs(toolByExecName(name), env);
  auto npmDirs = npmEnvBinDirs(env);
  dirs.insert(dirs.end(), npmDirs.begin(), npmDirs.end());
  dirs = dedupeStrings(dirs);
  // npm's prefix is obtained before the folders are searched, so a name missing from PATH may wait
  // for npm even if an earlier folder holds it.
  if (std::string prefix = npmPrefixBinDir(env); !prefix.empty()) {
    dirs.push_back(prefix);
    dirs = dedupeStrings(dirs);
  }
  for (const auto& d : dirs) {
    std::string hit = findIn(d, name, env);
    if (hit.empty()) continue;
    r.path = hit;
    r.found = true;
    // The hit lies outside the launch's PATH, so its folder is put on PATH for the run. Both steps
    // use the same inherited copy, so the change is worked out against the variables it is merged
    // into.
    platform::Env inherited = inheritedEnv(env);
    EnvMap withDir = withExecDirOnPath({}, inherited, hit, platform::currentOS());
    r.env = mergeEnvRemoving(inherited, withDir, {}, platform::currentOS());
    return r;
  }
  return r;
}

}  // namespace tollvane::tools
