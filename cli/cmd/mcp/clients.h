// The AI clients `mcp install` registers the server in: how each one's own
// `mcp` sub-command is called, where its configuration lives, the block to
// paste by hand, and how its outputs are read.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/app/context.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::cmd::mcpclients {

inline constexpr std::string_view kServerName = "tollvane";

using Argv = std::vector<std::string>;

struct mcpClient {
  std::string Name;
  std::string InstallHint;
  std::string ConfigPath;  // as shown, beginning with "~/"
  std::string ConfigEnv;   // the variable naming the client's own folder
  std::string ConfigFile;  // the file's name inside that folder
  std::string ManualSnippet;
  std::function<Argv(const std::string& server, const std::string& command, const Argv& args)> AddArgv;
  std::function<Argv(const std::string& server)> RemoveArgv;
  std::function<Argv()> ListArgv;
  std::function<Argv(const std::string& server)> ProbeArgv;  // empty for most
  bool ManualOnly = false;
  std::string PostInstallNote;
  std::string Description;  // the picker row
};

// claude, codex, gemini, then the rest in byte order.
std::vector<std::string> clientNames();
// The record of the lower-cased name, or "unknown MCP client %q — supported: %s".
base::Result<const mcpClient*> lookupClient(std::string_view name);
// The configuration file, with the client's folder variable when it is set.
std::string clientConfigPath(const app::Context& ctx, const mcpClient& c);

std::string manualInstallText(const app::Context& ctx, const mcpClient& c);
std::string manualUninstallText(const app::Context& ctx, const mcpClient& c);

bool looksLikeUnknownFlag(std::string_view stderrText);
bool isAlreadyRegistered(std::string_view stderrText);
bool isNotRegistered(std::string_view output);
bool targetedProbeNotRegistered(std::string_view output);
bool listOutputHasServer(std::string_view output, std::string_view server);

// What the probe of one client found.
enum class Probe { Registered, NotRegistered, NotOnPath, Failed };
// The client is found on the search path of `env`.
Probe probeClient(app::ProcessRunner& procs, const tools::LaunchEnv& env, const mcpClient& c,
                  std::chrono::milliseconds limit);

// One run of the client's executable to its end: both streams captured.
struct ClientRun {
  int status = 0;
  std::string out, err;
  base::Error error;  // failed to start, timed out, or a non-zero exit
  bool timedOut = false;
};
ClientRun runClient(app::ProcessRunner& procs, const tools::LaunchEnv& env, const std::string& name, const Argv& args,
                    std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace tollvane::cmd::mcpclients
