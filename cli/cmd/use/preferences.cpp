#include "cli/cmd/use/preferences.h"

#include <filesystem>

#include "base/gofmt.h"
#include "base/platform/process.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/cliprompt/interactive.h"
#include "cli/internal/cliprompt/prompt.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/tools/exec.h"

namespace tollvane::cmd {

namespace {

inline constexpr const char* kHookTrustFlag = "--dangerously-bypass-hook-trust";

base::Result<bool> askYesNo(const std::string& question) {
  cliprompt::FdLineReader in;
  return cliprompt::YesNo(in, question, false);
}

void prepend(std::vector<std::string>& args, std::initializer_list<std::string> front) {
  args.insert(args.begin(), front);
}

base::Result<bool> resolveDangerousMode(const tools::Tool& tool, config::Settings& settings, bool interactive) {
  return resolveLaunchPreference(
      settings.DangerousMode, interactive, [&] { return askDangerousMode(tool); },
      [&](bool answer) {
        settings.DangerousMode = answer;
        return config::UpdateSettings([&](config::Settings& s) { s.DangerousMode = answer; }).error();
      });
}

}  // namespace

base::Result<bool> resolveLaunchPreference(std::optional<bool> saved, bool interactive, const PreferenceAsk& ask,
                                           const PreferenceSave& save) {
  if (saved) return *saved;
  if (!interactive) return false;
  auto answer = ask();
  if (!answer) return answer.error();
  if (auto err = save(*answer)) return err;
  return *answer;
}

bool argsHoldFlag(const std::vector<std::string>& args, const std::string& flag) {
  if (flag.empty()) return false;
  for (const auto& a : args) {
    if (a == flag || a.rfind(flag + "=", 0) == 0) return true;
  }
  return false;
}

bool toolAllowsAutomaticYolo(const tools::Tool& tool, const std::vector<std::string>& args) {
  if (tool.Name != "kimi-code") return true;
  return !argsHoldFlag(args, "--prompt") && !argsHoldFlag(args, "-p");
}

base::Result<bool> askHookTrust() { return askYesNo(i18n::T("use.hook_trust_prompt")); }

base::Result<bool> askDangerousMode(const tools::Tool& tool) {
  return askYesNo(i18n::Tf("use.yolo_prompt", {tool.YoloLabel}));
}

base::Error applyLaunchPreferences(const tools::Tool& tool, config::Settings& settings, bool interactive,
                                   const FlagAccepts& accepts, std::vector<std::string>& args,
                                   tools::EnvMap& overlay) {
  if (tool.Name == "codex" && !argsHoldFlag(args, kHookTrustFlag)) {
    auto trust = resolveLaunchPreference(settings.CodexHookTrustBypass, interactive, askHookTrust, [&](bool answer) {
      settings.CodexHookTrustBypass = answer;
      return config::UpdateSettings([&](config::Settings& s) { s.CodexHookTrustBypass = answer; }).error();
    });
    if (!trust) return trust.error();
    if (*trust && accepts(kHookTrustFlag)) prepend(args, {kHookTrustFlag});
  }
  const bool hasYolo = !tool.YoloFlag.empty() || !tool.YoloEnv.empty();
  if (hasYolo && !argsHoldFlag(args, tool.YoloFlag) && toolAllowsAutomaticYolo(tool, args)) {
    auto yolo = resolveDangerousMode(tool, settings, interactive);
    if (!yolo) return yolo.error();
    if (*yolo) {
      if (!tool.YoloFlag.empty() && accepts(tool.YoloFlag)) prepend(args, {tool.YoloFlag});
      if (!tool.YoloEnv.empty()) overlay[tool.YoloEnv] = "1";
    } else if (!tool.YoloEnv.empty()) {
      overlay[tool.YoloEnv] = "";
    }
  }
  if (tool.Name == "codex" && argsHoldFlag(args, tool.YoloFlag)) {
    prepend(args, {"-c", "windows.sandbox=\"unelevated\""});
  }
  return {};
}

base::Result<tools::EnvMap> nativeLaunchEnv(const tools::Tool& tool) {
  tools::EnvMap env;
  if (tool.Name == "librefang") {
    auto self = platform::currentExecutable();
    if (!self) return base::wrap(self.error(), "resolve Tollvane credential-process executable for LibreFang");
    env["TOLLVANE_CLI_PATH"] = self->string();
  }
  return env;
}

std::string nativeLaunchNotice(const tools::Tool& tool) {
  if (tool.Name == "librefang") return base::goSprintf("Launching native %s (LibreFang-owned authentication)", {tool.ExecName});
  return base::goSprintf("Launching native %s (Antigravity authentication)", {tool.ExecName});
}

base::Error launchNativeTool(const tools::Tool& tool, std::vector<std::string> args) {
  auto env = nativeLaunchEnv(tool);
  if (!env) return env.error();
  if (!tool.YoloFlag.empty() && !argsHoldFlag(args, tool.YoloFlag)) {
    auto settings = config::LoadSettings();
    if (!settings) return settings.error();
    auto yolo = resolveDangerousMode(tool, *settings, cliprompt::IsInteractive());
    if (!yolo) return yolo.error();
    if (*yolo) {
      auto probe = tools::NewFlagProbe(&tool);
      if (probe.Accepts(tool.YoloFlag)) prepend(args, {tool.YoloFlag});
    }
  }
  cliout::Out() << nativeLaunchNotice(tool) << "\n";
  cliout::Out().flush();
  return tools::ExecWithOptions(tool, *env, {}, args, nullptr);
}

}  // namespace tollvane::cmd
