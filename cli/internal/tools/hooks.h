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
R prepareClaudeWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models);
R prepareClaudeTransparentWithModels(const Models& models, const std::string& bootModel);

// codex
R prepareCodex(const std::string& baseURL, const std::string& relayKey);
R prepareCodexWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                         const std::string& bootModel);
R prepareCodexTransparent();
R prepareCodexTransparentWithModels(const Models& models, const std::string& bootModel);

// opencode
R prepareOpenCodeWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models,
                            const std::string& bootModel);

// gemini
R prepareGemini(const std::string& baseURL, const std::string& relayKey);

// grok
R prepareGrok(const std::string& baseURL, const std::string& relayKey);
R prepareGrokWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models);

// aider, openhands, open-webui
R prepareAider(const std::string& baseURL, const std::string& relayKey);
R prepareOpenHandsWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models);
R prepareOpenWebUI(const std::string& baseURL, const std::string& relayKey);

// deepseek-harness
R prepareDeepSeekHarnessWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models);

// hermes
R prepareHermes(const std::string& baseURL, const std::string& relayKey);
R prepareHermesWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models);

// qwen-code
R prepareQwenCode(const std::string& baseURL, const std::string& relayKey);
R prepareQwenCodeWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models);

// kimi-code
R prepareKimiCode(const std::string& baseURL, const std::string& relayKey);
R prepareKimiCodeWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models);

// pi, pi-web
R preparePiWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models);
R preparePiWebWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models);

// cline
R prepareClineWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models);

// continue, copilot, crush
R prepareContinueWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models);
R prepareCopilotWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models);
R prepareCrushWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models);

// droid, forge, kilo, llxprt, openclaw, vibe
R prepareDroidWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models);
R prepareForgeWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models);
R prepareKiloWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models);
R prepareLLxprtWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models);
R prepareOpenClawWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models);
R prepareVibeWithModels(const std::string& baseURL, const std::string& relayKey, const Models& models);

}  // namespace tollvane::tools
