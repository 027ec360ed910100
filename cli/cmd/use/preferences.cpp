#include "cli/cmd/use/preferences.h"

#include <algorithm>
#include <filesystem>

#include "base/gofmt.h"
#include "base/platform/process.h"
#include "cli/app/launch_env.h"
#include "cli/app/presentation.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::cmd {

namespace {

void prepend(std::vector<std::string>& args, std::initializer_list<std::string> front) {
  args.insert(args.begin(), front);
}

base::Result<bool> resolveDangerousMode(app::Context& ctx, const tools::Tool& tool, config::Settings& settings,
                                        bool interactive) {
  return resolveLaunchPreference(
      settings.DangerousMode, interactive, [&] { return askDangerousMode(ctx, tool); },
      [&](bool answer) {
        settings.DangerousMode = answer;
        return ctx.config.UpdateSettings([&](config::Settings& s) { s.DangerousMode = answer; }).error();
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
  return std::none_of(tool.PromptFlags.begin(), tool.PromptFlags.end(),
                      [&](const std::string& f) { return argsHoldFlag(args, f); });
}

base::Result<bool> askHookTrust(app::Context& ctx) {
  return ctx.prompter.yesNo(i18n::T("use.hook_trust_prompt"), false);
}

base::Result<bool> askDangerousMode(app::Context& ctx, const tools::Tool& tool) {
  return ctx.prompter.yesNo(i18n::Tf("use.yolo_prompt", {tool.YoloLabel}), false);
}

base::Error applyLaunchPreferences(app::Context& ctx, const tools::Tool& tool, config::Settings& settings,
                                   bool interactive, const FlagAccepts& accepts, std::vector<std::string>& args,
                                   tools::EnvMap& overlay) {
  if (!tool.HookTrustFlag.empty() && !argsHoldFlag(args, tool.HookTrustFlag)) {
    auto trust = resolveLaunchPreference(
        settings.CodexHookTrustBypass, interactive, [&] { return askHookTrust(ctx); },
        [&](bool answer) {
          settings.CodexHookTrustBypass = answer;
          return ctx.config.UpdateSettings([&](config::Settings& s) { s.CodexHookTrustBypass = answer; }).error();
        });
    if (!trust) return trust.error();
    if (*trust && accepts(tool.HookTrustFlag)) prepend(args, {tool.HookTrustFlag});
  }
  const bool hasYolo = !tool.YoloFlag.empty() || !tool.YoloEnv.empty();
  if (hasYolo && !argsHoldFlag(args, tool.YoloFlag) && toolAllowsAutomaticYolo(tool, args)) {
    auto yolo = resolveDangerousMode(ctx, tool, settings, interactive);
    if (!yolo) return yolo.error();
    if (*yolo) {
      if (!tool.YoloFlag.empty() && accepts(tool.YoloFlag)) prepend(args, {tool.YoloFlag});
      if (!tool.YoloEnv.empty()) overlay[tool.YoloEnv] = "1";
    } else if (!tool.YoloEnv.empty()) {
      overlay[tool.YoloEnv] = "";
    }
  }
  if (!tool.UnattendedArgs.empty() && argsHoldFlag(args, tool.YoloFlag)) {
    args.insert(args.begin(), tool.UnattendedArgs.begin(), tool.UnattendedArgs.end());
  }
  return {};
}

base::Result<tools::EnvMap> nativeLaunchEnv(const tools::Tool& tool) {
  tools::EnvMap env;
  if (tool.NativeNeedsCLIPath) {
    auto self = platform::currentExecutable();
    if (!self) return base::wrap(self.error(), "resolve Tollvane credential-process executable for LibreFang");
    env["TOLLVANE_CLI_PATH"] = self->string();
  }
  return env;
}

std::string nativeLaunchNotice(const tools::Tool& tool) {
  return base::goSprintf("Launching native %s (%s authentication)", {tool.ExecName, tool.NativeAuthLabel});
}

base::Error launchNativeTool(app::Context& ctx, const tools::Tool& tool, std::vector<std::string> args) {
  auto env = nativeLaunchEnv(tool);
  if (!env) return env.error();
  if (!tool.YoloFlag.empty() && !argsHoldFlag(args, tool.YoloFlag)) {
    auto settings = ctx.config.LoadSettings();
    if (!settings) return settings.error();
    auto yolo = resolveDangerousMode(ctx, tool, *settings, ctx.interactive());
    if (!yolo) return yolo.error();
    if (*yolo) {
      auto probe = tools::NewFlagProbe(&tool, app::toolLaunchEnv(ctx), ctx.stop);
      if (probe.Accepts(tool.YoloFlag)) prepend(args, {tool.YoloFlag});
    }
  }
  ctx.out << nativeLaunchNotice(tool) << "\n";
  ctx.out.flush();
  app::passLanguage(ctx, *env);
  return ctx.launcher.runTool({.tool = &tool, .overlay = *env, .args = std::move(args)});
}

}  // namespace tollvane::cmd
