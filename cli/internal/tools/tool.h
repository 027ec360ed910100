// The catalogue of AI coding programs that the client launches against the
// relay: one immutable Tool record per program, looked up by name.
//
// How a program's preparation reaches its row:
//   * Every hook function a row uses is declared in tools/hooks.h, with the
//     exact signature of its hook slot below. Define it in your own
//     cli/internal/tools/<tool>.cpp (namespace tollvane::tools).
//   * Shared helpers for writers: tools/writers.h (writeFileAtomic,
//     tomlBasicQuote, Codex model metadata, prepared homes and markers),
//     tools/reasoning.h (selectedReasoningLevel), tools/tmux.h
//     (TmuxAgentInstructions), joinBase below.
//   * Hooks are plain functions; a row leaves a slot empty (a null
//     std::function) when the program has no such preparation.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "sdk/config/config.h"

namespace tollvane::tools {

// Environment overlay produced by a hook: variable name → value. A value of
// "" sets the variable to the empty string; removal is a separate list.
using EnvMap = std::map<std::string, std::string>;
// Names of variables to take out of the child's environment.
using EnvRemovals = std::vector<std::string>;

// One launch model, already filtered to what the program can use.
struct Model {
  std::string ID;
  std::string DisplayName;
  std::string OwnedBy;
  std::vector<std::string> SupportedEndpointTypes;
  long long ContextWindow = 0;  // tokens
  long long MaxOutput = 0;      // tokens
  bool SupportsThinking = false;
};

// What a transparent-mode environment hook gives: variables and removals.
struct TransparentEnvResult {
  EnvMap env;
  EnvRemovals remove;
};

// What a launch asks of the machine besides its variables and folder: each
// defaults to the real answer, and a test gives its own on its LaunchEnv, so
// launches in one process never see each other's.
struct LaunchProbes {
  // Whether a process that owns a prepared home still runs.
  std::function<bool(int pid)> processAlive;
  // Where git is for aider (nullopt: not found); given the launch's PATH.
  std::function<std::optional<std::filesystem::path>(const std::string& path)> findGit;
  // The standard output of `codex debug models --bundled`.
  std::function<base::Result<std::string>()> codexModelMetadata;
};
// The real ones: the platform's liveness check, git on the given PATH, and
// the one run of Codex's command per process.
LaunchProbes realLaunchProbes();

// The environment a launch's preparation reads (the model and reasoning level
// the launch chose, the tmux variables, folders that variables name, PATH for
// finding programs) and the configuration folder it writes the tools' homes
// into: the command context's in a launch, a map and a test folder in tests;
// never read behind its back.
class LaunchEnv {
 public:
  using Lookup = std::function<std::optional<std::string>(const std::string& name)>;
  LaunchEnv(Lookup lookup, config::Store config, LaunchProbes probes = realLaunchProbes())
      : lookup_(std::move(lookup)), config_(std::move(config)), probes_(std::move(probes)) {}
  std::optional<std::string> get(const std::string& name) const { return lookup_(name); }
  // The value trimmed of ASCII white space, "" when unset.
  std::string trimmed(const std::string& name) const;
  // The value, "" when unset.
  std::string value(const std::string& name) const { return get(name).value_or(""); }
  // The configuration folder (persistent and prepared homes, last models).
  const config::Store& config() const { return config_; }
  const LaunchProbes& probes() const { return probes_; }
  LaunchProbes& probes() { return probes_; }

 private:
  Lookup lookup_;
  config::Store config_;
  LaunchProbes probes_;
};

// Hook slots. Base URL never carries a "/v1" suffix; OpenAI-style builders
// append it with joinBase.
using EnvFn = std::function<EnvMap(const std::string& baseURL, const std::string& relayKey)>;
using PrepareFn = std::function<base::Result<EnvMap>(const std::string& baseURL, const std::string& relayKey,
                                                     const LaunchEnv& launchEnv)>;
using PrepareCatalogFn = std::function<base::Result<EnvMap>(const std::string& baseURL, const std::string& relayKey,
                                                            const std::vector<Model>& models,
                                                            const std::string& bootModel, const LaunchEnv& launchEnv)>;
// A preparation from the model list that has no use for the boot model;
// turned into a PrepareCatalogFn by ignoreBootModel.
using PrepareModelsFn =
    std::function<base::Result<EnvMap>(const std::string& baseURL, const std::string& relayKey,
                                       const std::vector<Model>& models, const LaunchEnv& launchEnv)>;
using TransparentEnvFn = std::function<TransparentEnvResult(const std::string& caPath)>;
using PrepareTransparentFn = std::function<base::Result<EnvMap>(const LaunchEnv& launchEnv)>;
using PrepareTransparentCatalogFn = std::function<base::Result<EnvMap>(
    const std::vector<Model>& models, const std::string& bootModel, const LaunchEnv& launchEnv)>;

struct Tool {
  std::string Name;
  std::string ExecName;
  std::string InstallHint;
  std::vector<std::string> DefaultArgs;
  bool Native = false;
  std::string InstallCmd;
  std::vector<std::string> InstallCmdWindows;
  bool InstallCmdUnixOnly = false;
  std::vector<std::string> ExtraBinDirs;
  std::vector<std::string> WindowsLocalAppDataBinDirs;
  std::string YoloFlag;
  std::string YoloLabel;
  std::string YoloEnv;
  std::vector<std::string> FlagProbeArgs;
  std::string ModelEnv;
  std::string RequiredEndpoint;
  std::string AlternativeEndpoint;

  // How a launch treats the program; `use` reads these instead of names.
  std::string ModelFamilyPrefix;    // its own family's models sort first ("claude-")
  bool ServesClaudeModels = false;  // Claude models may be offered to it
  bool RemembersModel = false;      // the launch model is chosen and remembered per tool
  // The remembered model is used without asking, a cancelled pick keeps it,
  // and a help or version run still resolves it.
  bool KeepsRememberedModel = false;
  std::string BootModelFlag;                // put with the launch model in front of the words
  bool OwnModelFlagWins = false;            // ...unless the words hold that flag or ask for help
  bool AsksReasoningLevel = false;          // the reasoning level is asked and remembered
  bool PublishesModelCatalog = false;       // the model-catalogue proxy serves it the launch models
  bool AliasesClaudeModels = false;         // the published list carries Claude Code's aliases
  bool ResumesClaudeSessions = false;       // resumed sessions are checked for an inflated prompt
  std::string SystemPromptFlag;             // carries the tmux context inside a tmux-mode launch
  std::vector<std::string> PromptFlags;     // a one-shot prompt: no automatic unattended mode
  std::string HookTrustFlag;                // the repository-hook trust preference
  std::vector<std::string> UnattendedArgs;  // put in front with the unattended flag
  std::string NativeAuthLabel;              // whose sign-in a native launch uses ("Antigravity")
  bool NativeNeedsCLIPath = false;          // a native launch gets TOLLVANE_CLI_PATH
  // The program's own words that choose a model; a launch refuses a model
  // given through them that the relay cannot serve it. "--model",
  // "--model-id" and "--model-name" choose one for every program.
  std::vector<std::string> ModelFlags;                           // its further long model flags ("--weak-model")
  bool ShortModelFlag = false;                                   // "-m <id>", "-m=<id>" and "-m<id>" choose one too
  std::vector<std::string> LaunchModelFlags;                     // of those, the ones it takes from the launch only
  bool ModelFromLaunchOnly = false;                              // it takes no model from its own words at all
  std::string ProviderFlag;                                      // naming the provider "anthropic" here is refused
  std::function<std::string(const config::Store&)> lastModelFn;  // the model the program itself used last

  EnvFn envFn;
  PrepareFn prepareFn;
  PrepareCatalogFn prepareCatalogFn;
  TransparentEnvFn transparentEnvFn;
  PrepareTransparentFn prepareTransparentFn;
  PrepareTransparentCatalogFn prepareTransparentCatalogFn;

  // The launch environment (envFn).
  EnvMap Env(const std::string& baseURL, const std::string& relayKey) const;
  // Default answer of "install now?": yes unless the shell line is Unix-only.
  bool InstallPromptDefault() const;
  // The preparations read the launch's environment only through `launchEnv`.
  base::Result<EnvMap> Prepare(const std::string& baseURL, const std::string& relayKey,
                               const LaunchEnv& launchEnv) const;
  base::Result<EnvMap> PrepareWithModels(const std::string& baseURL, const std::string& relayKey,
                                         const std::vector<Model>& models, const std::string& bootModel,
                                         const LaunchEnv& launchEnv) const;
  bool SupportsTransparent() const;
  base::Result<TransparentEnvResult> TransparentEnv(const std::string& proxyURL, const std::string& caPath) const;
  base::Result<EnvMap> PrepareTransparent(const LaunchEnv& launchEnv) const;
  base::Result<EnvMap> PrepareTransparentWithModels(const std::vector<Model>& models, const std::string& bootModel,
                                                    const LaunchEnv& launchEnv) const;
};

// Shared, immutable after start-up.
using ToolPtr = const Tool*;

// Display order of the 27 names (picker, doctor, Lookup's error).
const std::vector<std::string>& DisplayOrder();

// The catalogue: name → row, every row built on first use, then read-only.
const std::map<std::string, Tool>& Catalogue();

// The row of the lower-cased name, or
// "unknown tool %q — supported: <names in display order joined by ", ">".
base::Result<ToolPtr> Lookup(std::string_view name);

// The row whose Name is exactly `name`, or nullptr (no case folding, no error).
// Only that row is built; it is the same record Catalogue() holds.
ToolPtr Find(std::string_view name);

// Error payload for a row whose executable cannot be found. Its text is
// "<ExecName> is not installed.\n  <InstallHint>". Find it with
// base::as<ErrToolNotFound>(err).
struct ErrToolNotFound {
  ToolPtr Tool = nullptr;
  std::string Error() const;
};
// An Error carrying ErrToolNotFound for the row.
base::Error toolNotFoundError(const Tool& tool);

// Base without trailing "/", then suffix with a leading "/".
std::string joinBase(std::string_view base, std::string_view suffix);

// Turns a preparation that needs no boot model into a prepareCatalogFn.
PrepareCatalogFn ignoreBootModel(PrepareModelsFn f);

// Transparent-mode hooks of claude and codex.
TransparentEnvResult transparentClaudeEnv(const std::string& caPath);
TransparentEnvResult transparentStandaloneClaudeEnv(const std::string& caPath);
TransparentEnvResult transparentCodexEnv(const std::string& caPath);

// The fixed placeholder credential of transparent launches; the local
// intercepting proxy replaces whatever credential the program sends.
inline constexpr const char* kTransparentPlaceholderKey = "tollvane-local-connector";

}  // namespace tollvane::tools
