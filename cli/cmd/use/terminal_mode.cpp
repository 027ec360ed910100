#include "cli/cmd/use/terminal_mode.h"

#include "base/crypto.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::cmd {

namespace {

// The labels of the settings command's terminal modes, in English until that
// command's catalogue carries them.
std::string textOr(std::string_view key, std::string_view english) {
  return i18n::Has(key) ? i18n::T(key) : std::string(english);
}

}  // namespace

base::Result<std::vector<std::string>> decodeTmuxUseArgs(const std::string& payload) {
  auto raw = base::base64Decode(payload, base::Base64::RawURL);
  if (!raw) return base::wrap(raw.error(), "decode tmux launch arguments");
  auto parsed = base::parseStrict(*raw);
  if (!parsed) return base::wrap(parsed.error(), "parse tmux launch arguments");
  if (!parsed->is_array()) {
    return base::wrap(base::Error::New("not a JSON array of strings"), "parse tmux launch arguments");
  }
  std::vector<std::string> out;
  for (const auto& v : *parsed) {
    if (!v.is_string()) {
      return base::wrap(base::Error::New("not a JSON array of strings"), "parse tmux launch arguments");
    }
    out.push_back(v.get<std::string>());
  }
  return out;
}

base::Result<std::vector<std::string>> consumeTmuxUseArgs(app::Environment& env, const std::vector<std::string>& args) {
  if (args.empty() || args.front() != kTmuxReentryFlag) return args;
  if (args.size() > 1) return base::Error::New("invalid tmux reentry arguments");
  const std::string payload = env.get("TOLLVANE_TMUX_USE_ARGS").value_or("");
  for (const char* v : {"TOLLVANE_TMUX_USE_ARGS", "TOLLVANE_TMUX_STATUS_SOCKET", "TOLLVANE_TMUX_ENVIRONMENT_FILE"}) {
    env.unset(v);
  }
  if (payload.empty()) return base::Error::New("tmux reentry payload is missing");
  return decodeTmuxUseArgs(payload);
}

TerminalModeOptions terminalModePickerOptions(bool tmuxAvailable) {
  TerminalModeOptions o;
  o.labels.push_back(textOr("settings.terminal_mode_native", "native terminal"));
  o.values.push_back("native");
  o.unavailable.push_back(false);
  // An unavailable row gets its one reason from the picker ("unavailable for
  // this client"): tmux is no choice of this client, installed or not.
  o.labels.push_back(textOr("settings.terminal_mode_tmux", "tmux session"));
  o.values.push_back("tmux");
  o.unavailable.push_back(!tmuxAvailable);
  return o;
}

base::Result<std::string> pickTerminalMode(app::Context& ctx) {
  auto o = terminalModePickerOptions(false);
  auto picked = ctx.prompter.pickWithDisabled(i18n::T("use.terminal_mode_prompt"), o.labels, o.unavailable, 0);
  if (!picked) return picked.error();
  return o.values[static_cast<std::size_t>(*picked)];
}

base::Result<std::string> resolveTerminalMode(config::Settings& settings, const TerminalModePicker& pick,
                                              const SettingsSaver& save) {
  const std::string stored = settings.TerminalMode;
  if (stored == "native" || stored == "tmux") return stored;
  if (!stored.empty()) {
    return base::errorf("invalid terminal_mode %q; use `tollvane settings set terminal_mode native|tmux`", {stored});
  }
  auto mode = pick();
  if (!mode) return mode.error();
  if (*mode != "native" && *mode != "tmux") return base::errorf("terminal picker returned invalid mode %q", {*mode});
  settings.TerminalMode = *mode;
  if (auto err = save(settings)) return err;
  return *mode;
}

base::Error applyTerminalMode(const std::string& mode, const std::vector<std::string>&) {
  // Running tools inside tmux is not part of this client: a stored "tmux"
  // stops the launch with the way back to the native terminal.
  if (mode == "tmux") return base::Error::New(i18n::T("use.tmux_windows_unsupported"));
  return {};
}

base::Error maybeRelaunchUseInTerminal(app::Context& ctx, const std::vector<std::string>& args) {
  if (!ctx.interactive()) return {};
  auto settings = ctx.config.LoadSettings();
  if (!settings) return settings.error();
  auto mode = resolveTerminalMode(
      *settings, [&ctx] { return pickTerminalMode(ctx); },
      [&ctx](const config::Settings& chosen) {
        return ctx.config.UpdateSettings([&](config::Settings& s) { s.TerminalMode = chosen.TerminalMode; }).error();
      });
  if (!mode) return mode.error();
  return applyTerminalMode(*mode, args);
}

}  // namespace tollvane::cmd
