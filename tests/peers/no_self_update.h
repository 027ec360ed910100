// The real tools of the peers tests never update themselves. A tool that
// does reaches the registry in the middle of a run and may install a newer
// copy of itself over the machine's (Claude Code asks npm for its latest
// version and runs `npm install --global`, which as root lands in /usr/bin).
// So every environment a tool runs in carries each tool's own switch for its
// update check and self-update, and names a private folder of the test
// process as npm's global prefix and cache: an `npm install --global` that a
// tool still starts lands there, where the peers tests' main finds it and
// fails the run, instead of on the machine. It also carries the switches
// that keep a tool to one start of its runtime (kOneStartEnv).
//
// The tests' own process environment gets all of it before the first test
// (peers_main.cpp), so a tool started with this process's environment has
// it; a test that starts a tool with an environment of its own builds it
// with toolEnv().
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/fs.h"
#include "base/platform/process.h"
#include "tests/peers/npm_tools.h"

namespace tollvane::tools::peers {

namespace fs = std::filesystem;

// Each tool's own switch in the environment, under the name its
// documentation or its code reads. Codex CLI has none: it looks for a newer
// version only on its interactive screen (check_for_update_on_startup in
// its config.toml), which no test opens; bun and Node.js never look.
inline const platform::Env kNoSelfUpdateEnv = {
    {"DISABLE_AUTOUPDATER", "1"},                    // Claude Code
    {"OPENCODE_DISABLE_AUTOUPDATE", "1"},            // OpenCode
    {"KILO_DISABLE_AUTOUPDATE", "1"},                // Kilo Code
    {"GROK_DISABLE_AUTOUPDATER", "1"},               // Grok
    {"PI_SKIP_VERSION_CHECK", "1"},                  // Pi
    {"COPILOT_AUTO_UPDATE", "false"},                // GitHub Copilot CLI
    {"FACTORY_DROID_AUTO_UPDATE_ENABLED", "false"},  // Droid
    {"KIMI_CODE_NO_AUTO_UPDATE", "1"},               // Kimi Code
    {"OPENCLAW_NO_AUTO_UPDATE", "1"},                // OpenClaw
    // Continue's CLI keeps its switch in ~/.continue, which its tests write
    // themselves; this is the mark its own restart after an update carries,
    // and with it the CLI installs no newer version.
    {"CONTINUE_CLI_AUTO_UPDATED", "true"},
    // npm's own check for a newer npm, whenever a tool or a test runs npm.
    {"npm_config_update_notifier", "false"},
};

// Gemini CLI and Qwen Code start their whole program a second time in a new
// Node.js, with a larger heap, before doing anything: only a long session
// needs the heap, and on a busy machine the second start costs as much as the
// first. Their own variable skips it.
inline const platform::Env kOneStartEnv = {
    {"GEMINI_CLI_NO_RELAUNCH", "true"},
    {"QWEN_CODE_NO_RELAUNCH", "true"},
};

// Gemini CLI and Qwen Code read their switch only from their settings: a
// file of system defaults (the lowest of their settings layers, below the
// files a test or a launch writes) carries it. Gemini CLI skips such a file
// below a folder that others may write to.
struct SettingsDefaults {
  const char* variable;
  const char* file;
  const char* json;
};
inline const SettingsDefaults kNoSelfUpdateSettings[] = {
    {"GEMINI_CLI_SYSTEM_DEFAULTS_PATH", "gemini-system-defaults.json",
     R"({"general": {"enableAutoUpdate": false, "enableAutoUpdateNotification": false}})"},
    {"QWEN_CODE_SYSTEM_DEFAULTS_PATH", "qwen-system-defaults.json", R"({"general": {"enableAutoUpdate": false}})"},
};

// This process's private folder for the tools: npm's global prefix and
// cache, and the settings files. Made at the first use, removed when the
// process ends.
class NoSelfUpdate {
 public:
  static const NoSelfUpdate& get() {
    static const NoSelfUpdate one;
    return one;
  }
  NoSelfUpdate(const NoSelfUpdate&) = delete;
  NoSelfUpdate& operator=(const NoSelfUpdate&) = delete;
  ~NoSelfUpdate() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // Every variable a tool runs with: the switches, npm's global prefix and
  // cache, and the settings files.
  const platform::Env& env() const { return env_; }

  // What reached npm's global prefix: a tool that installed itself.
  std::vector<std::string> globalInstalls() const {
    std::vector<std::string> found;
    std::error_code ec;
    for (const fs::path& dir : {prefix() / "bin", prefix() / "lib" / "node_modules"}) {
      for (const auto& e : fs::directory_iterator(dir, ec)) {
        // npm's own bookkeeping (.package-lock.json) is no package.
        if (!e.path().filename().string().starts_with(".")) found.push_back(e.path().string());
      }
    }
    return found;
  }

 private:
  NoSelfUpdate() {
    folder_ = privatePeerFolder("tools");
    const bool secure = !folder_.empty();
    if (!secure) {
      // No private folder here: a temporary one still keeps npm off the
      // machine, but holds no settings (Gemini CLI would warn of them).
      std::string dir = (fs::temp_directory_path() / "tollvane-peers-tools-XXXXXX").string();
      if (::mkdtemp(dir.data()) == nullptr) throw std::system_error(errno, std::generic_category(), dir);
      folder_ = dir;
    }
    env_ = kNoSelfUpdateEnv;
    for (const auto& [name, value] : kOneStartEnv) platform::setEnv(env_, name, value);
    platform::setEnv(env_, "npm_config_prefix", prefix().string());
    platform::setEnv(env_, "npm_config_cache", (folder_ / "npm-cache").string());
    for (const auto& s : kNoSelfUpdateSettings) {
      if (secure && !base::writeFileAtomic(folder_ / s.file, s.json)) {
        platform::setEnv(env_, s.variable, (folder_ / s.file).string());
      }
    }
  }
  fs::path prefix() const { return folder_ / "npm-global"; }

  fs::path folder_;
  platform::Env env_;
};

// The environment of a real tool started with one of its own: `vars` on top
// of the tools' switches and npm's private folders.
inline platform::Env toolEnv(const platform::Env& vars) {
  platform::Env env = NoSelfUpdate::get().env();
  for (const auto& [name, value] : vars) platform::setEnv(env, name, value);
  return env;
}

// Puts the switches and npm's private folders into this process's
// environment, which a tool started without an environment of its own
// inherits. npm reads its settings from the environment without regard to
// case: the upper-case spellings a shell may carry would compete.
inline void noSelfUpdateForProcess() {
  for (const char* name : {"NPM_CONFIG_PREFIX", "NPM_CONFIG_CACHE", "NPM_CONFIG_UPDATE_NOTIFIER"})
    platform::unsetenv(name);
  for (const auto& [name, value] : NoSelfUpdate::get().env()) platform::setenv(name, value);
}

}  // namespace tollvane::tools::peers
