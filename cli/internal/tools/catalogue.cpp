// The 27 rows of the catalogue, in display order. Each row has a builder of
// its own: a launch builds only the row it names, and the whole table is made
// only for those that walk it (the picker, doctor, the executable search).
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/deployment.h"
#include "cli/internal/tools/hermes.h"
#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

namespace {

using deployment::kDownloadMirror;
using deployment::kNpmMirrorA;
using deployment::kNpmMirrorB;
using deployment::kPyPIMirror;

std::string S(std::string_view v) { return std::string(v); }

// Three attempts: the public registry, then the two mirrors.
std::string npmChain(const std::string& pkg, const std::string& flags = "") {
  std::string base = "npm install -g " + flags + pkg;
  return base + " || " + base + " --registry=" + S(kNpmMirrorA) + "/npm/" + " || " + base +
         " --registry=" + S(kNpmMirrorB);
}

std::string mirrorFallback(const std::string& tool) {
  return "curl -fsSL " + S(kDownloadMirror) + "/cli-mirrors/install.sh | bash -s -- " + tool;
}

const std::string kUVPath = "\"$HOME/.local/bin/uv\"";

std::string uvFallback(const std::string& python, const std::string& pkg) {
  return "(curl -fsSL " + S(kDownloadMirror) +
         "/cli-mirrors/uv/install.sh | sh && UV_PYTHON_INSTALL_MIRROR=" + S(kDownloadMirror) +
         "/cli-mirrors/python UV_DEFAULT_INDEX=" + S(kPyPIMirror) + "/pypi/simple/ " + kUVPath +
         " tool install --python " + python + " " + pkg + ")";
}

std::vector<std::string> powershell(const std::string& script) {
  return {"powershell", "-ExecutionPolicy", "ByPass", "-Command", script};
}

std::string psMirrorScript(const std::string& tool) {
  return "& ([scriptblock]::Create((irm " + S(kDownloadMirror) + "/cli-mirrors/install.ps1))) -Tool " + tool;
}

std::string psUVScript(const std::string& args) {
  return "irm " + S(kDownloadMirror) + "/cli-mirrors/uv/install.ps1 | iex; $env:UV_PYTHON_INSTALL_MIRROR='" +
         S(kDownloadMirror) + "/cli-mirrors/python'; $env:UV_DEFAULT_INDEX='" + S(kPyPIMirror) +
         "/pypi/simple/'; & \"$env:USERPROFILE\\.local\\bin\\uv.exe\" tool install " + args;
}

std::string psCrushScript() {
  const std::string npm = "& npm install -g @charmland/crush";
  return npm + "; if ($LASTEXITCODE -ne 0) { " + npm + " --registry=" + S(kNpmMirrorA) +
         "/npm/ }; if ($LASTEXITCODE -ne 0) { " + npm + " --registry=" + S(kNpmMirrorB) +
         " }; if ($LASTEXITCODE -ne 0) { " + psMirrorScript("crush") + " }";
}

std::string hint(const std::string& display, const std::string& url, const std::string& tail = "") {
  return "Install " + display + ": " + url + tail;
}

const char* kYoloSkip = "skip all permission prompts (--dangerously-skip-permissions)";
const char* kYoloMode = "yolo mode — auto-approve every tool call (--yolo)";

// Launch environments.
EnvMap relayKeyOnly(const std::string&, const std::string& key) { return {{"TOLLVANE_RELAY_KEY", key}}; }
EnvMap emptyEnv(const std::string&, const std::string&) { return {}; }

// The npm rows that only export the relay key or a small fixed set.
struct NpmRow {
  const char* name;
  const char* exec;
  const char* display;
  const char* url;
  std::string pkg;
  const char* modelEnv;
  const char* alt;
  PrepareModelsFn prep;
  std::vector<std::string> defaultArgs;
  std::string flags;
};

Tool npmRow(NpmRow r, EnvFn env) {
  Tool t;
  t.Name = r.name;
  t.ExecName = r.exec;
  t.InstallHint = hint(r.display, r.url);
  t.InstallCmd = npmChain(r.pkg, r.flags);
  t.ModelEnv = r.modelEnv;
  t.RequiredEndpoint = "openai";
  t.AlternativeEndpoint = r.alt;
  t.DefaultArgs = r.defaultArgs;
  t.envFn = std::move(env);
  if (r.prep) t.prepareCatalogFn = ignoreBootModel(r.prep);
  return t;
}

Tool claudeRow() {
  Tool t;
  t.Name = "claude";
  t.ExecName = "claude";
  t.ModelFamilyPrefix = "claude-";
  t.ServesClaudeModels = true;
  t.RemembersModel = true;
  t.KeepsRememberedModel = true;
  t.BootModelFlag = "--model";
  t.OwnModelFlagWins = true;
  t.PublishesModelCatalog = true;
  t.AliasesClaudeModels = true;
  t.ResumesClaudeSessions = true;
  t.SystemPromptFlag = "--append-system-prompt";
  t.InstallHint = hint("Claude Code", "https://docs.anthropic.com/en/docs/claude-code/setup");
  t.InstallCmd = "curl -fsSL --connect-timeout 5 https://claude.ai/install.sh | bash || curl -fsSL " +
                 S(kDownloadMirror) + "/claude-code/install.sh | bash";
  t.InstallCmdWindows = powershell("irm " + S(kDownloadMirror) + "/claude-code/install.ps1 | iex");
  t.InstallCmdUnixOnly = true;
  t.ExtraBinDirs = {".local/bin"};
  t.YoloFlag = "--dangerously-skip-permissions";
  t.YoloLabel = kYoloSkip;
  t.RequiredEndpoint = "anthropic";
  t.envFn = [](const std::string& base, const std::string& key) {
    EnvMap m;
    for (const char* k :
         {"ENABLE_TOOL_SEARCH", "ENABLE_PROMPT_CACHING_1H", "CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY",
          "CLAUDE_CODE_USE_GATEWAY", "CLAUDE_CODE_DISABLE_ADVISOR_TOOL"}) {
      m[k] = "1";
    }
    m["ANTHROPIC_API_KEY"] = "";
    m["ANTHROPIC_BASE_URL"] = joinBase(base, "");
    m["ANTHROPIC_AUTH_TOKEN"] = key;
    return m;
  };
  t.prepareCatalogFn = ignoreBootModel(prepareClaudeWithModels);
  t.transparentEnvFn = transparentStandaloneClaudeEnv;
  t.prepareTransparentCatalogFn = prepareClaudeTransparentWithModels;
  return t;
}

Tool codexRow() {
  Tool t;
  t.Name = "codex";
  t.ExecName = "codex";
  t.ShortModelFlag = true;
  t.RemembersModel = true;
  t.AsksReasoningLevel = true;
  t.HookTrustFlag = "--dangerously-bypass-hook-trust";
  t.UnattendedArgs = {"-c", "windows.sandbox=\"unelevated\""};
  t.InstallHint = hint("Codex CLI", "https://developers.openai.com/codex/cli");
  t.InstallCmd = npmChain("@openai/codex");
  t.YoloFlag = "--dangerously-bypass-approvals-and-sandbox";
  t.YoloLabel = "bypass approvals + sandbox (--dangerously-bypass-approvals-and-sandbox)";
  t.FlagProbeArgs = {"exec", "--help"};
  t.RequiredEndpoint = "openai-response";
  t.envFn = [](const std::string&, const std::string& key) { return EnvMap{{"OPENAI_API_KEY", key}}; };
  t.prepareFn = prepareCodex;
  t.prepareCatalogFn = prepareCodexWithModels;
  t.transparentEnvFn = transparentCodexEnv;
  t.prepareTransparentFn = prepareCodexTransparent;
  t.prepareTransparentCatalogFn = prepareCodexTransparentWithModels;
  return t;
}

Tool opencodeRow() {
  Tool t;
  t.Name = "opencode";
  t.ExecName = "opencode";
  t.ShortModelFlag = true;
  t.RemembersModel = true;
  t.InstallHint = hint("OpenCode", "https://opencode.ai/docs");
  t.InstallCmd = npmChain("opencode-ai");
  t.RequiredEndpoint = "openai";
  t.AlternativeEndpoint = "openai-response";
  t.envFn = relayKeyOnly;
  t.prepareCatalogFn = prepareOpenCodeWithModels;
  return t;
}

Tool geminiRow() {
  Tool t;
  t.Name = "gemini";
  t.ExecName = "gemini";
  t.InstallHint = hint("Gemini CLI", "https://github.com/google-gemini/gemini-cli");
  t.InstallCmd = npmChain("@google/gemini-cli");
  t.YoloFlag = "--yolo";
  t.YoloLabel = kYoloMode;
  t.ModelEnv = "GEMINI_MODEL";
  t.RequiredEndpoint = "gemini";
  t.envFn = [](const std::string& base, const std::string& key) {
    return EnvMap{{"GEMINI_API_KEY", key}, {"GOOGLE_GEMINI_BASE_URL", joinBase(base, "")}};
  };
  t.prepareFn = prepareGemini;
  return t;
}

Tool antigravityRow() {
  Tool t;
  t.Name = "antigravity";
  t.ExecName = "agy";
  t.NativeAuthLabel = "Antigravity";
  t.InstallHint =
      "Install the Antigravity CLI (`agy`): https://antigravity.google/docs/cli — then sign in once before "
      "running `tollvane use antigravity`.";
  t.InstallCmd = "curl -fsSL --connect-timeout 5 https://antigravity.google/cli/install.sh | bash || " +
                 mirrorFallback("antigravity");
  t.InstallCmdWindows = powershell(psMirrorScript("antigravity"));
  t.InstallCmdUnixOnly = true;
  t.ExtraBinDirs = {".local/bin"};
  t.WindowsLocalAppDataBinDirs = {"Tollvane/bin"};
  t.Native = true;
  t.YoloFlag = "--dangerously-skip-permissions";
  t.YoloLabel = kYoloSkip;
  t.envFn = emptyEnv;
  return t;
}

Tool aiderRow() {
  Tool t;
  t.Name = "aider";
  t.ExecName = "aider";
  t.ModelFlags = {"--weak-model", "--editor-model"};
  t.InstallHint = hint("Aider", "https://aider.chat/docs/install.html");
  t.InstallCmd =
      "curl -LsSf --connect-timeout 5 https://aider.chat/install.sh | sh || " + uvFallback("3.12", "aider-chat");
  t.InstallCmdWindows = powershell(psUVScript("--python 3.12 aider-chat"));
  t.InstallCmdUnixOnly = true;
  t.ExtraBinDirs = {".local/bin"};
  t.ModelEnv = "TOLLVANE_AIDER_MODEL";
  t.RequiredEndpoint = "openai";
  t.envFn = [](const std::string& base, const std::string& key) {
    std::string v1 = joinBase(base, "/v1");
    return EnvMap{
        {"OPENAI_API_KEY", key}, {"OPENAI_API_BASE", v1}, {"AIDER_OPENAI_API_KEY", key}, {"AIDER_OPENAI_API_BASE", v1}};
  };
  t.prepareFn = prepareAider;
  return t;
}

Tool gooseRow() {
  Tool t;
  t.Name = "goose";
  t.ExecName = "goose";
  t.InstallHint = hint("Goose CLI", "https://block.github.io/goose/docs/getting-started/installation");
  t.InstallCmd =
      "curl -fsSL --connect-timeout 5 https://github.com/aaif-goose/goose/releases/download/stable/download_cli.sh"
      " | CONFIGURE=false bash || " +
      mirrorFallback("goose");
  t.InstallCmdWindows = powershell(psMirrorScript("goose"));
  t.InstallCmdUnixOnly = true;
  t.ExtraBinDirs = {".local/bin"};
  t.WindowsLocalAppDataBinDirs = {"Tollvane/bin"};
  t.ModelEnv = "GOOSE_MODEL";
  t.RequiredEndpoint = "openai";
  t.envFn = [](const std::string& base, const std::string& key) {
    return EnvMap{{"GOOSE_PROVIDER", "openai"}, {"OPENAI_API_KEY", key}, {"OPENAI_BASE_URL", joinBase(base, "/v1")}};
  };
  return t;
}

Tool crushRow() {
  Tool t;
  t.Name = "crush";
  t.ExecName = "crush";
  t.InstallHint = hint("Crush", "https://github.com/charmbracelet/crush#installation");
  t.InstallCmd = npmChain("@charmland/crush") + " || " + mirrorFallback("crush");
  t.InstallCmdWindows = powershell(psCrushScript());
  t.ExtraBinDirs = {".local/bin"};
  t.WindowsLocalAppDataBinDirs = {"Tollvane/bin"};
  t.ModelEnv = "TOLLVANE_CRUSH_MODEL";
  t.RequiredEndpoint = "openai";
  t.envFn = relayKeyOnly;
  t.prepareCatalogFn = ignoreBootModel(prepareCrushWithModels);
  return t;
}

Tool clineRow() {
  return npmRow({"cline",
                 "clite",
                 "Cline CLI",
                 "https://docs.cline.bot/cline-cli/overview",
                 "@cline/cli",
                 "TOLLVANE_CLINE_MODEL",
                 "openai-response",
                 prepareClineWithModels,
                 {},
                 ""},
                emptyEnv);
}

Tool openclawRow() {
  return npmRow({"openclaw",
                 "openclaw",
                 "OpenClaw",
                 "https://docs.openclaw.ai/install",
                 "openclaw@latest",
                 "TOLLVANE_OPENCLAW_MODEL",
                 "",
                 prepareOpenClawWithModels,
                 {"tui", "--local"},
                 ""},
                relayKeyOnly);
}

Tool continueRow() {
  return npmRow({"continue",
                 "cn",
                 "Continue CLI",
                 "https://docs.continue.dev/guides/cli",
                 "@continuedev/cli",
                 "TOLLVANE_CONTINUE_MODEL",
                 "",
                 prepareContinueWithModels,
                 {},
                 ""},
                relayKeyOnly);
}

Tool kiloRow() {
  return npmRow({"kilo",
                 "kilo",
                 "Kilo Code CLI",
                 "https://kilocode.ai/docs/cli",
                 "@kilocode/cli",
                 "TOLLVANE_KILO_MODEL",
                 "openai-response",
                 prepareKiloWithModels,
                 {},
                 ""},
                relayKeyOnly);
}

Tool piRow() {
  Tool t = npmRow({"pi",
                   "pi",
                   "Pi",
                   "https://github.com/earendil-works/pi-coding-agent",
                   "@earendil-works/pi-coding-agent",
                   "TOLLVANE_PI_MODEL",
                   "openai-response",
                   preparePiWithModels,
                   {},
                   "--ignore-scripts "},
                  relayKeyOnly);
  t.AsksReasoningLevel = true;
  t.ModelFlags = {"--models"};
  t.LaunchModelFlags = {"--model", "--models"};
  t.ProviderFlag = "--provider";
  return t;
}

Tool piWebRow() {
  return npmRow({"pi-web",
                 "pi-web",
                 "Pi Web",
                 "https://github.com/pi-web/pi-web",
                 "@pi-web/pi-web@latest",
                 "",
                 "openai-response",
                 preparePiWebWithModels,
                 {},
                 ""},
                relayKeyOnly);
}

Tool vibeRow() {
  Tool t;
  t.Name = "vibe";
  t.ExecName = "vibe";
  t.InstallHint = hint("Mistral Vibe", "https://docs.mistral.ai/vibe/install");
  t.InstallCmd = "curl -LsSf --connect-timeout 5 https://mistral.ai/vibe/install.sh | bash || " +
                 uvFallback("3.12", "mistral-vibe");
  t.InstallCmdWindows = powershell(psUVScript("--python 3.12 mistral-vibe"));
  t.InstallCmdUnixOnly = true;
  t.ExtraBinDirs = {".local/bin"};
  t.ModelEnv = "TOLLVANE_VIBE_MODEL";
  t.RequiredEndpoint = "openai";
  t.envFn = relayKeyOnly;
  t.prepareCatalogFn = ignoreBootModel(prepareVibeWithModels);
  return t;
}

Tool copilotRow() {
  return npmRow({"copilot",
                 "copilot",
                 "GitHub Copilot CLI",
                 "https://docs.github.com/copilot/github-copilot-in-the-cli",
                 "@github/copilot",
                 "COPILOT_MODEL",
                 "openai-response",
                 prepareCopilotWithModels,
                 {},
                 ""},
                [](const std::string& base, const std::string& key) {
                  return EnvMap{{"COPILOT_PROVIDER_TYPE", "openai"},
                                {"COPILOT_PROVIDER_BEARER_TOKEN", ""},
                                {"COPILOT_PROVIDER_HEADERS", ""},
                                {"COPILOT_PROVIDER_BASE_URL", joinBase(base, "/v1")},
                                {"COPILOT_PROVIDER_API_KEY", key}};
                });
}

Tool droidRow() {
  return npmRow({"droid",
                 "droid",
                 "Factory Droid",
                 "https://docs.factory.ai/cli/getting-started/quickstart",
                 "droid",
                 "TOLLVANE_DROID_MODEL",
                 "openai-response",
                 prepareDroidWithModels,
                 {},
                 ""},
                relayKeyOnly);
}

Tool openhandsRow() {
  Tool t;
  t.Name = "openhands";
  t.ExecName = "openhands";
  t.InstallHint = hint("OpenHands CLI", "https://docs.openhands.dev/usage/how-to/cli-mode");
  t.InstallCmd =
      "curl -fsSL --connect-timeout 5 https://install.openhands.dev/install.sh | sh || " + mirrorFallback("openhands");
  t.InstallCmdWindows = powershell(psUVScript("openhands --python 3.12"));
  t.InstallCmdUnixOnly = true;
  t.ExtraBinDirs = {".local/bin"};
  t.ModelEnv = "TOLLVANE_OPENHANDS_MODEL";
  t.RequiredEndpoint = "openai";
  t.DefaultArgs = {"--override-with-envs"};
  t.envFn = [](const std::string& base, const std::string& key) {
    return EnvMap{{"LLM_API_KEY", key}, {"LLM_BASE_URL", joinBase(base, "/v1")}};
  };
  t.prepareCatalogFn = ignoreBootModel(prepareOpenHandsWithModels);
  return t;
}

Tool forgeRow() {
  Tool t;
  t.Name = "forge";
  t.ExecName = "forge";
  t.InstallHint = hint("ForgeCode", "https://forgecode.dev/docs/installation");
  t.InstallCmd = "curl -fsSL --connect-timeout 5 https://forgecode.dev/cli | sh || " + mirrorFallback("forge");
  t.InstallCmdWindows = powershell(psMirrorScript("forge"));
  t.InstallCmdUnixOnly = true;
  t.ExtraBinDirs = {".local/bin"};
  t.WindowsLocalAppDataBinDirs = {"Programs/Forge", "Tollvane/bin"};
  t.ModelEnv = "TOLLVANE_FORGE_MODEL";
  t.RequiredEndpoint = "openai";
  t.AlternativeEndpoint = "openai-response";
  t.envFn = [](const std::string& base, const std::string& key) {
    return EnvMap{{"OPENAI_API_KEY", key}, {"OPENAI_URL", joinBase(base, "/v1")}};
  };
  t.prepareCatalogFn = ignoreBootModel(prepareForgeWithModels);
  return t;
}

Tool llxprtRow() {
  return npmRow({"llxprt",
                 "llxprt",
                 "LLxprt Code",
                 "https://github.com/vybestack/llxprt-code",
                 "@vybestack/llxprt-code",
                 "TOLLVANE_LLXPRT_MODEL",
                 "",
                 prepareLLxprtWithModels,
                 {},
                 ""},
                [](const std::string&, const std::string& key) {
                  return EnvMap{{"OPENAI_API_KEY", key}};
                });
}

Tool grokRow() {
  Tool t;
  t.Name = "grok";
  t.ExecName = "grok";
  t.ShortModelFlag = true;
  t.ModelFromLaunchOnly = true;
  t.ModelFamilyPrefix = "grok-";
  t.RemembersModel = true;
  t.BootModelFlag = "--model";
  t.PublishesModelCatalog = true;
  t.InstallHint = hint("Grok Build", "https://docs.x.ai/docs/grok-build", " (or: npm install -g @xai-official/grok)");
  t.InstallCmd = npmChain("@xai-official/grok");
  t.YoloFlag = "--always-approve";
  t.YoloLabel = "always approve tool executions (--always-approve)";
  t.RequiredEndpoint = "openai";
  t.envFn = [](const std::string& base, const std::string& key) {
    return EnvMap{{"XAI_API_KEY", key}, {"GROK_MODELS_BASE_URL", joinBase(base, "/v1")}};
  };
  t.prepareFn = prepareGrok;
  t.prepareCatalogFn = ignoreBootModel(prepareGrokWithModels);
  return t;
}

Tool qwenCodeRow() {
  Tool t;
  t.Name = "qwen-code";
  t.ExecName = "qwen";
  t.ModelFlags = {"--fallback-model"};
  t.ShortModelFlag = true;
  t.InstallHint = hint("Qwen Code", "https://github.com/QwenLM/qwen-code");
  t.InstallCmd = npmChain("@qwen-code/qwen-code@latest");
  t.YoloFlag = "--yolo";
  t.YoloLabel = kYoloMode;
  t.ModelEnv = "OPENAI_MODEL";
  t.RequiredEndpoint = "openai";
  t.envFn = [](const std::string& base, const std::string& key) {
    return EnvMap{{"OPENAI_API_KEY", key}, {"OPENAI_BASE_URL", joinBase(base, "/v1")}};
  };
  t.prepareFn = prepareQwenCode;
  t.prepareCatalogFn = ignoreBootModel(prepareQwenCodeWithModels);
  return t;
}

Tool kimiCodeRow() {
  Tool t;
  t.Name = "kimi-code";
  t.ExecName = "kimi";
  t.PromptFlags = {"--prompt", "-p"};
  t.InstallHint = hint("Kimi Code", "https://www.kimi.com/code/docs");
  t.InstallCmd = npmChain("@moonshot-ai/kimi-code");
  t.YoloFlag = "--yolo";
  t.YoloLabel = kYoloMode;
  t.ModelEnv = "KIMI_MODEL_NAME";
  t.RequiredEndpoint = "openai";
  t.envFn = [](const std::string& base, const std::string& key) {
    return EnvMap{{"KIMI_MODEL_PROVIDER_TYPE", "openai"},
                  {"KIMI_MODEL_API_KEY", key},
                  {"KIMI_MODEL_BASE_URL", joinBase(base, "/v1")}};
  };
  t.prepareFn = prepareKimiCode;
  t.prepareCatalogFn = ignoreBootModel(prepareKimiCodeWithModels);
  return t;
}

Tool hermesRow() {
  Tool t;
  t.Name = "hermes";
  t.ExecName = "hermes";
  t.PublishesModelCatalog = true;
  t.lastModelFn = LastHermesModel;
  t.InstallHint = hint("Hermes Agent", "https://hermes-agent.nousresearch.com/docs", " (or: pip install hermes-agent)");
  t.InstallCmd =
      "curl -fsSL --connect-timeout 5 "
      "https://raw.githubusercontent.com/NousResearch/hermes-agent/e444d165807f489b5c1ab8e4a612c8d09c2e67a2/scripts/"
      "install.sh | bash -s -- --non-interactive --skip-setup || curl -fsSL " +
      S(kDownloadMirror) + "/cli-mirrors/hermes/install.sh | bash -s -- --non-interactive --skip-setup";
  t.InstallCmdWindows = powershell("& ([scriptblock]::Create((irm " + S(kDownloadMirror) +
                                   "/cli-mirrors/hermes/install.ps1))) -NonInteractive");
  t.InstallCmdUnixOnly = true;
  t.ExtraBinDirs = {".local/bin"};
  t.WindowsLocalAppDataBinDirs = {"hermes/hermes-agent/bin"};
  t.YoloEnv = "HERMES_YOLO_MODE";
  t.YoloLabel = "yolo mode — disable all approval prompts (HERMES_YOLO_MODE)";
  t.ModelEnv = "TOLLVANE_HERMES_MODEL";
  t.RequiredEndpoint = "openai";
  t.envFn = emptyEnv;
  t.prepareFn = prepareHermes;
  t.prepareCatalogFn = ignoreBootModel(prepareHermesWithModels);
  return t;
}

Tool librefangRow() {
  Tool t;
  t.Name = "librefang";
  t.ExecName = "librefang";
  t.NativeAuthLabel = "LibreFang-owned";
  t.NativeNeedsCLIPath = true;
  t.InstallHint = hint("LibreFang", "https://librefang.ai/docs/install");
  t.InstallCmd = "curl -fsSL --connect-timeout 5 https://librefang.ai/install.sh | LIBREFANG_AUTO_START=0 sh || " +
                 mirrorFallback("librefang");
  t.InstallCmdWindows = powershell(psMirrorScript("librefang"));
  t.InstallCmdUnixOnly = true;
  t.ExtraBinDirs = {".librefang/bin", ".local/bin"};
  t.WindowsLocalAppDataBinDirs = {"Tollvane/bin"};
  t.Native = true;
  t.DefaultArgs = {"start"};
  t.envFn = emptyEnv;
  return t;
}

Tool openWebuiRow() {
  Tool t;
  t.Name = "open-webui";
  t.ExecName = "open-webui";
  t.InstallHint = hint("Open WebUI", "https://docs.openwebui.com/getting-started/quick-start");
  t.InstallCmd = "(curl -LsSf --connect-timeout 5 https://astral.sh/uv/install.sh | sh && " + kUVPath +
                 " tool install --python 3.11 open-webui) || " + uvFallback("3.11", "open-webui");
  t.InstallCmdWindows = powershell(psUVScript("--python 3.11 open-webui"));
  t.InstallCmdUnixOnly = true;
  t.ExtraBinDirs = {".local/bin"};
  t.RequiredEndpoint = "openai";
  t.DefaultArgs = {"serve"};
  t.envFn = [](const std::string& base, const std::string& key) {
    return EnvMap{{"ENABLE_PERSISTENT_CONFIG", "false"},
                  {"OPENAI_API_BASE_URLS", joinBase(base, "/v1")},
                  {"OPENAI_API_KEYS", key}};
  };
  t.prepareFn = prepareOpenWebUI;
  return t;
}

Tool deepseekHarnessRow() {
  return npmRow({"deepseek-harness",
                 "dsh",
                 "DeepSeek Harness",
                 "https://github.com/deepseek-ai/dsh",
                 "@deepseek-ai/dsh",
                 "",
                 "",
                 prepareDeepSeekHarnessWithModels,
                 {"web"},
                 ""},
                emptyEnv);
}

// The rows in display order (the picker's, doctor's and Lookup's error's).
struct RowBuilder {
  std::string_view name;
  Tool (*build)();
};

constexpr RowBuilder kRowBuilders[] = {
    {"claude", claudeRow},
    {"codex", codexRow},
    {"opencode", opencodeRow},
    {"gemini", geminiRow},
    {"antigravity", antigravityRow},
    {"aider", aiderRow},
    {"goose", gooseRow},
    {"crush", crushRow},
    {"cline", clineRow},
    {"openclaw", openclawRow},
    {"continue", continueRow},
    {"kilo", kiloRow},
    {"pi", piRow},
    {"pi-web", piWebRow},
    {"vibe", vibeRow},
    {"copilot", copilotRow},
    {"droid", droidRow},
    {"openhands", openhandsRow},
    {"forge", forgeRow},
    {"llxprt", llxprtRow},
    {"grok", grokRow},
    {"qwen-code", qwenCodeRow},
    {"kimi-code", kimiCodeRow},
    {"hermes", hermesRow},
    {"librefang", librefangRow},
    {"open-webui", openWebuiRow},
    {"deepseek-harness", deepseekHarnessRow},
};

// The rows built so far, keyed by name. A row is built once, on first use,
// and never moves or changes afterwards (a map's nodes stay where they are),
// so every caller sees the same record. `complete` is set once every row is
// in: from then on the map is only read.
struct BuiltRows {
  std::mutex mu;
  std::map<std::string, Tool> rows;
  std::atomic<bool> complete{false};
};

BuiltRows& builtRows() {
  static BuiltRows built;
  return built;
}

// The row of the builder, built now when it is not yet; the caller holds the lock.
const Tool& rowOf(BuiltRows& built, const RowBuilder& b) {
  std::string key(b.name);
  auto it = built.rows.find(key);
  if (it == built.rows.end()) it = built.rows.emplace(std::move(key), b.build()).first;
  return it->second;
}

}  // namespace

const std::vector<std::string>& DisplayOrder() {
  static const std::vector<std::string> order = [] {
    std::vector<std::string> names;
    for (const RowBuilder& b : kRowBuilders) names.emplace_back(b.name);
    return names;
  }();
  return order;
}

ToolPtr Find(std::string_view name) {
  for (const RowBuilder& b : kRowBuilders) {
    if (b.name != name) continue;
    BuiltRows& built = builtRows();
    std::lock_guard lock(built.mu);
    return &rowOf(built, b);
  }
  return nullptr;
}

const std::map<std::string, Tool>& Catalogue() {
  BuiltRows& built = builtRows();
  if (!built.complete.load(std::memory_order_acquire)) {
    std::lock_guard lock(built.mu);
    for (const RowBuilder& b : kRowBuilders) rowOf(built, b);
    built.complete.store(true, std::memory_order_release);
  }
  return built.rows;
}

}  // namespace tollvane::tools
