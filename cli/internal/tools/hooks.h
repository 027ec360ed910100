// The preparation hooks the catalogue rows use, one declaration per hook.
// Each is defined in the tool's own writer file (see tool.h for how a hook
// that is not written yet keeps the build linking).
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

using Models = std::vector<Model>;
using R = base::Result<EnvMap>;

// claude (claude.cpp)
R prepareClaudeWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                          const LaunchEnv& launchEnv);
R prepareClaudeTransparentWithModels(const Models& models, const std::string& bootModel, const LaunchEnv& launchEnv);

// codex
R prepareCodex(const std::string& baseURL, const std::string& relayKey, const LaunchEnv& launchEnv);
R prepareCodexWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                         const std::string& bootModel, const LaunchEnv& launchEnv);
R prepareCodexTransparent(const LaunchEnv& launchEnv);
R prepareCodexTransparentWithModels(const Models& models, const std::string& bootModel, const LaunchEnv& launchEnv);

// opencode
R prepareOpenCodeWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                            const std::string& bootModel, const LaunchEnv& launchEnv);

// gemini
R prepareGemini(const std::string& baseURL, const std::string& relayKey, const LaunchEnv& launchEnv);

// grok
R prepareGrok(const std::string& baseURL, const std::string& relayKey, const LaunchEnv& launchEnv);
R prepareGrokWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                        const LaunchEnv& launchEnv);

// aider, openhands, open-webui
R prepareAider(const std::string& baseURL, const std::string& relayKey, const LaunchEnv& launchEnv);
R prepareOpenHandsWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                             const LaunchEnv& launchEnv);
R prepareOpenWebUI(const std::string& baseURL, const std::string& relayKey, const LaunchEnv& launchEnv);

// deepseek-harness
R prepareDeepSeekHarnessWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                                   const LaunchEnv& launchEnv);

// hermes
R prepareHermes(const std::string& baseURL, const std::string& relayKey, const LaunchEnv& launchEnv);
R prepareHermesWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                          const LaunchEnv& launchEnv);

// qwen-code
R prepareQwenCode(const std::string& baseURL, const std::string& relayKey, const LaunchEnv& launchEnv);
R prepareQwenCodeWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                            const LaunchEnv& launchEnv);

// kimi-code
R prepareKimiCode(const std::string& baseURL, const std::string& relayKey, const LaunchEnv& launchEnv);
R prepareKimiCodeWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                            const LaunchEnv& launchEnv);

// pi, pi-web
R preparePiWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                      const LaunchEnv& launchEnv);
R preparePiWebWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                         const LaunchEnv& launchEnv);

// cline
R prepareClineWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                         const LaunchEnv& launchEnv);

// continue, copilot, crush
R prepareContinueWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                            const LaunchEnv& launchEnv);
R prepareCopilotWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                           const LaunchEnv& launchEnv);
R prepareCrushWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                         const LaunchEnv& launchEnv);

// droid, forge, kilo, llxprt, openclaw, vibe
R prepareDroidWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                         const LaunchEnv& launchEnv);
R prepareForgeWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                         const LaunchEnv& launchEnv);
R prepareKiloWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                        const LaunchEnv& launchEnv);
R prepareLLxprtWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                          const LaunchEnv& launchEnv);
R prepareOpenClawWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                            const LaunchEnv& launchEnv);
R prepareVibeWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                        const LaunchEnv& launchEnv);

}  // namespace tollvane::tools
