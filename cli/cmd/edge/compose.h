// An edge node's docker compose project: the hardware modes and their
// detection, the docker checks, the compose runner, and the compose file
// rendered from the node's record.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/app/context.h"

namespace tollvane::cmd::edge {

namespace fs = std::filesystem;

// "auto" (an option value only), "nvidia", "rocm", "macos" or "cpu".
using Mode = std::string;

// The exact lower-case names; "" counts as "auto". Else
// "--mode must be one of: auto, nvidia, rocm, macos, cpu".
base::Result<Mode> parseMode(std::string_view text);

// The programs below are looked for on the PATH of `env` (the command's
// environment) and started with it.

// nvidia when nvidia-smi is on PATH and answers, else rocm when rocminfo is
// on PATH (never run), else cpu.
Mode detectMode(app::ProcessRunner& procs, const app::Environment& env,
                std::chrono::milliseconds nvidiaDeadline = std::chrono::seconds(5));
// `nvidia-smi -L` ends well within the deadline with some output.
bool nvidiaQueryOK(app::ProcessRunner& procs, const app::Environment& env,
                   std::chrono::milliseconds deadline = std::chrono::seconds(5));
// Whole GiB of host memory for macos (from `sysctl -n hw.memsize`), else 0.
std::int64_t memoryGBForMode(app::ProcessRunner& procs, const Mode& mode);
// Rounds a byte count up to whole GiB; 0 for a count of 0 or less.
std::int64_t bytesToGiBCeil(std::int64_t bytes);
// " (operator-set)" for a mode the user gave, else the detected mode's text.
std::string modeDescription(const Mode& mode, bool detected);

// docker on PATH with a working compose plugin.
base::Error ensureDocker(app::ProcessRunner& procs, const app::Environment& env);
// docker compose -p <project> -f docker-compose.yml <args…> in the node
// folder, standard streams passed through, waited for without a deadline.
base::Error runComposeCmd(app::ProcessRunner& procs, const app::Environment& env, const fs::path& nodeDir,
                          const std::string& project, const std::vector<std::string>& args);
bool composeFileExists(const fs::path& nodeDir);
// "tollvane-edge-<id>".
std::string composeProject(std::int64_t nodeID);

struct composeData {
  std::int64_t NodeID = 0;
  std::string NodeName;
  std::string Mode;
  std::string Gateway;
  std::string RegistrationToken;
  std::string AgentImage;   // "" : the default agent image
  std::string OllamaImage;  // "" : the mode's default
  bool OllamaHostNative = false;
  std::int64_t MemoryGB = 0;
  std::vector<std::string> Workloads;
};

// A double-quoted YAML string with Go's escapes and every "$" doubled, so
// compose never reads a value as a variable.
std::string yamlStr(std::string_view s);
std::string joinComma(const std::vector<std::string>& items);

base::Result<std::string> renderCompose(composeData d);
// Creates data/ (0755) and writes docker-compose.yml owner-only and whole
// (it holds the registration token); returns its path.
base::Result<fs::path> writeCompose(const fs::path& nodeDir, const composeData& d);

}  // namespace tollvane::cmd::edge
