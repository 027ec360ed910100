// Before Claude Code starts on an interactive terminal, the installed version
// is compared with the newest published one and, when it is older, an update
// is offered (one version at most every 12 hours). The update runs Claude
// Code's own updater and, when that fails, the tool's install command, shown
// before it runs. Nothing here ever stops the launch.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/app/context.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::cmd {

// The cache file claude_update_check.json; zero members are left out.
struct claudeUpdateCheckCache {
  std::int64_t CheckedAt = 0;           // last successful fetch, Unix seconds
  std::int64_t LastFetchAttemptAt = 0;  // last fetch, successful or not
  std::string LatestVersion;
  std::string NotifiedVersion;
  std::int64_t LastNotifiedAt = 0;
};

// Where the newest version is read and how long each step may take.
struct ClaudeUpdateSources {
  std::vector<std::string> latestURLs;
  std::chrono::milliseconds versionTimeout{2500};
  std::chrono::milliseconds fetchTimeout{2500};
};
ClaudeUpdateSources defaultClaudeUpdateSources();

// What an update run of Claude Code's own updater gave.
struct ClaudeUpdateRun {
  base::Error err;
  bool interrupted = false;  // the user pressed Ctrl-C meanwhile
};

// The steps of the check, each replaceable (tests; other front ends).
struct ClaudeUpdateSlots {
  std::function<bool()> interactive;
  std::function<base::Result<std::string>()> installedVersion;
  std::function<base::Result<std::string>()> latestVersion;
  std::function<base::Result<bool>(const std::string& installed, const std::string& newest)> prompt;
  std::function<ClaudeUpdateRun()> officialUpdate;
  std::function<base::Error()> mirrorUpdate;
  std::function<void(const base::Error&)> reportError;
};
ClaudeUpdateSlots defaultClaudeUpdateSlots(app::Context& ctx, const ClaudeUpdateSources& sources);

// The whole check for `toolName` as the user typed it.
void maybeNotifyClaudeUpdate(app::Context& ctx, const std::string& toolName, const ClaudeUpdateSlots& slots);
void maybeNotifyClaudeUpdate(app::Context& ctx, const std::string& toolName);

// The first three dot-separated numbers of a text, an optional "v" before.
std::optional<std::string> claudeVersionIn(std::string_view text);

base::Result<std::string> installedClaudeVersion(app::ProcessRunner& procs, const tools::LaunchEnv& env,
                                                 std::chrono::milliseconds timeout);
base::Result<std::string> latestClaudeVersion(app::Context& ctx, const ClaudeUpdateSources& sources);
base::Result<std::string> latestClaudeVersionFromURL(app::Context& ctx, const std::string& url,
                                                     std::chrono::milliseconds timeout);

bool claudeUpdatePromptable(const std::string& installed, const std::string& newest,
                            const std::optional<claudeUpdateCheckCache>& cache, std::int64_t now);
claudeUpdateCheckCache recordClaudeUpdateFetch(const std::optional<claudeUpdateCheckCache>& cache,
                                               const std::string& newest, const base::Error& fetchErr,
                                               std::int64_t now);

std::filesystem::path claudeUpdateCheckCachePath(app::Context& ctx);
std::optional<claudeUpdateCheckCache> loadClaudeUpdateCheckCache(app::Context& ctx);
void saveClaudeUpdateCheckCache(app::Context& ctx, const claudeUpdateCheckCache& cache);

base::Result<bool> promptClaudeUpdate(app::Context& ctx, const std::string& installed, const std::string& newest);
// The official updater, then (not after an interrupt) the mirror install.
base::Error runClaudeUpdate(const ClaudeUpdateSlots& slots);
// `claude update` on the user's terminal, ended when the user interrupts.
ClaudeUpdateRun runClaudeUpdateCommand(app::ProcessRunner& procs, const tools::LaunchEnv& env);
// The catalogue's install command for claude, shown before it runs.
base::Error runClaudeMirrorUpdate(app::Context& ctx);
void reportClaudeUpdateError(app::Context& ctx, const base::Error& err);

}  // namespace tollvane::cmd
