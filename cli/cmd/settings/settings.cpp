#include "cli/cmd/settings/settings.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>

#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/cmd/frame/frame.h"
#include "cli/cmd/token/token.h"
#include "cli/internal/cliprompt/interactive.h"
#include "cli/internal/i18n/i18n.h"
#include "sdk/config/config.h"

namespace tollvane::cmd::settings {

using app::Context;
using app::Words;
using base::Error;
using config::Settings;

namespace {

// ---- value labels ----------------------------------------------------------

std::string languageLabel(const Settings& s) {
  if (!s.Language.empty()) return s.Language;
  return i18n::Tf("settings.default_label", {i18n::Language()});
}

std::string layoutLabel(const Settings& s) {
  return i18n::T(s.MenuLayout == "nested" ? "settings.menu_nested" : "settings.menu_grouped");
}

std::string regionLabel(const Settings& s) {
  if (!base::trimSpace(s.GatewayRegion).empty()) return config::EffectiveGatewayRegion(s.GatewayRegion);
  return i18n::Tf("settings.default_label", {"global"});
}

std::string terminalModeLabel(const Settings& s) {
  if (s.TerminalMode == "tmux") return i18n::T("settings.terminal_mode_tmux");
  if (s.TerminalMode == "native") return i18n::T("settings.terminal_mode_native");
  return i18n::T("settings.unset");
}

std::string onOffLabel(const std::optional<bool>& v) {
  if (!v) return i18n::T("settings.unset");
  return i18n::T(*v ? "settings.bool_on" : "settings.bool_off");
}

std::string defaultKeyLabel(const config::Store& store) {
  auto c = store.Load();
  if (!c.ok() || c->RelayKeyTokenID == 0) return i18n::T("settings.default_key_none");
  return "#" + std::to_string(c->RelayKeyTokenID);
}

// ---- one row of the editor -------------------------------------------------

struct settingRow {
  std::string key;  // empty for the default-key row
  std::string label;
  std::function<std::string(const Settings&)> value;
  std::function<Error(Context&, const Settings&)> edit;
};

// Applies one change to settings.json as it is now on disk, under the
// settings lock, so that a change another process made meanwhile stays; the
// record the editor loaded only chose what to show and preselect.
Error updateAndReport(Context& ctx, const std::function<void(Settings&)>& change) {
  if (auto saved = ctx.config.UpdateSettings(change); !saved.ok()) return saved.error();
  ctx.out << i18n::T("settings.saved") << "\n";
  return {};
}

// Switches the command's interface language, and that of its requests and
// the programs it starts.
void useLanguage(Context& ctx, const std::string& code) {
  i18n::SetLanguage(code);
  ctx.language = i18n::Language();
  ctx.env.set("TOLLVANE_LANG", ctx.language);
}

const std::vector<std::pair<std::string, std::string>>& nativeNames() {
  static const std::vector<std::pair<std::string, std::string>> names = {
      {"en", "English"}, {"zh", "中文"},    {"ja", "日本語"},   {"ko", "한국어"},
      {"es", "Español"}, {"de", "Deutsch"}, {"fr", "Français"},
  };
  return names;
}

Error editLanguage(Context& ctx, const Settings& s) {
  const auto& langs = i18n::AvailableLanguages();
  std::vector<std::string> rows;
  int pre = 0;
  for (std::size_t i = 0; i < langs.size(); ++i) {
    std::string name = langs[i];
    for (const auto& [code, n] : nativeNames())
      if (code == langs[i]) name = n;
    rows.push_back(langs[i] + " — " + name);
    if (langs[i] == s.Language) pre = static_cast<int>(i);
  }
  auto picked = ctx.prompter.pick(i18n::T("settings.lang_label"), rows, pre);
  if (!picked.ok()) return picked.error();
  const std::string chosen = langs.at(static_cast<std::size_t>(*picked));
  useLanguage(ctx, chosen);
  return updateAndReport(ctx, [&](Settings& fresh) { fresh.Language = chosen; });
}

// A picker over fixed rows that stores the chosen row's value.
Error editChoice(Context& ctx, const std::string& titleKey, const std::vector<std::string>& rows, int pre,
                 const std::function<void(Settings&, int)>& store) {
  auto picked = ctx.prompter.pick(i18n::T(titleKey), rows, pre);
  if (!picked.ok()) return picked.error();
  const int chosen = *picked;
  return updateAndReport(ctx, [&](Settings& fresh) { store(fresh, chosen); });
}

Error editOnOff(Context& ctx, const Settings& s, const std::string& titleKey, std::optional<bool> Settings::*field) {
  const std::optional<bool>& cur = s.*field;
  const int pre = !cur ? 2 : (*cur ? 0 : 1);
  return editChoice(ctx, titleKey,
                    {i18n::T("settings.bool_on"), i18n::T("settings.bool_off"), i18n::T("settings.unset")}, pre,
                    [field](Settings& st, int i) {
                      if (i == 2) (st.*field).reset();
                      else st.*field = (i == 0);
                    });
}

std::vector<settingRow> rows(const Context& ctx) {
  return {
      {"language", i18n::T("settings.lang_label"), languageLabel, editLanguage},
      {"menu_layout", i18n::T("settings.menu_label"), layoutLabel,
       [](Context& ctx, const Settings& s) {
         return editChoice(ctx, "settings.menu_label",
                           {i18n::T("settings.menu_grouped"), i18n::T("settings.menu_nested")},
                           s.MenuLayout == "nested" ? 1 : 0,
                           [](Settings& st, int i) { st.MenuLayout = i == 1 ? "nested" : "grouped"; });
       }},
      {"gateway_region", i18n::T("settings.gateway_region_label"), regionLabel,
       [](Context& ctx, const Settings& s) {
         return editChoice(ctx, "settings.gateway_region_label", {"global", "cn"},
                           config::EffectiveGatewayRegion(s.GatewayRegion) == "cn" ? 1 : 0,
                           [](Settings& st, int i) { st.GatewayRegion = i == 1 ? "cn" : "global"; });
       }},
      {"terminal_mode", i18n::T("settings.terminal_mode_label"), terminalModeLabel,
       [](Context& ctx, const Settings& s) {
         return editChoice(ctx, "settings.terminal_mode_label",
                           {i18n::T("settings.terminal_mode_native"), i18n::T("settings.terminal_mode_tmux")},
                           s.TerminalMode == "tmux" ? 1 : 0,
                           [](Settings& st, int i) { st.TerminalMode = i == 1 ? "tmux" : "native"; });
       }},
      {"codex_hook_trust_bypass", i18n::T("settings.codex_bypass_label"),
       [](const Settings& s) { return onOffLabel(s.CodexHookTrustBypass); },
       [](Context& ctx, const Settings& s) {
         return editOnOff(ctx, s, "settings.codex_bypass_label", &Settings::CodexHookTrustBypass);
       }},
      {"dangerous_mode", i18n::T("settings.dangerous_mode_label"),
       [](const Settings& s) { return onOffLabel(s.DangerousMode); },
       [](Context& ctx, const Settings& s) {
         return editOnOff(ctx, s, "settings.dangerous_mode_label", &Settings::DangerousMode);
       }},
      {"", i18n::T("settings.default_key_label"), [&ctx](const Settings&) { return defaultKeyLabel(ctx.config); },
       [](Context& ctx, const Settings&) { return token::runSwitch(ctx, {}); }},
  };
}

// ---- sub-commands ----------------------------------------------------------

Error list(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "settings list");
  if (Error e = fs.Parse(words)) return e;
  auto s = ctx.config.LoadSettings();
  if (!s.ok()) return s.error();
  ctx.out << i18n::T("settings.current") << "\n";
  const auto all = rows(ctx);
  for (std::size_t i = 0; i < 6; ++i) ctx.out << "  " << all[i].label << ": " << all[i].value(*s) << "\n";
  if (auto p = ctx.config.settingsPath(); p.ok())
    ctx.out << "\n" << i18n::T("settings.file_at") << " " << p->string() << "\n";
  return {};
}

std::string boolText(const std::optional<bool>& v) { return !v ? "unset" : (*v ? "true" : "false"); }

Error get(Context& ctx, const Words& words) {
  if (words.size() != 1) return Error::New(i18n::T("settings.usage_get"));
  auto s = ctx.config.LoadSettings();
  if (!s.ok()) return s.error();
  const std::string& k = words[0];
  std::string v;
  if (k == "language") v = s->Language;
  else if (k == "menu_layout") v = s->MenuLayout == "nested" ? "nested" : "grouped";
  else if (k == "gateway_region") v = config::EffectiveGatewayRegion(s->GatewayRegion);
  else if (k == "terminal_mode") v = s->TerminalMode.empty() ? "unset" : s->TerminalMode;
  else if (k == "codex_hook_trust_bypass") v = boolText(s->CodexHookTrustBypass);
  else if (k == "dangerous_mode") v = boolText(s->DangerousMode);
  else return Error::New(i18n::Tf("settings.unknown_key", {k}));
  ctx.out << v << "\n";
  return {};
}

std::optional<bool> parseBool(std::string_view v) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
    if (v == t) return true;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"})
    if (v == f) return false;
  return std::nullopt;
}

// Validates the value for the key and stores it in `s`.
Error store(Settings& s, const std::string& key, const std::string& raw) {
  const std::string v = base::trimSpace(raw);
  const std::string lower = base::toLowerASCII(v);
  if (key == "language") {
    for (const auto& code : i18n::AvailableLanguages()) {
      if (base::toLowerASCII(code) == lower) {
        s.Language = code;
        return {};
      }
    }
    return base::errorf("%s: %s", {i18n::T("settings.lang_invalid"), base::join(i18n::AvailableLanguages(), ", ")});
  }
  if (key == "menu_layout") {
    if (lower != "grouped" && lower != "nested") return Error::New(i18n::T("settings.menu_invalid"));
    s.MenuLayout = lower;
    return {};
  }
  if (key == "terminal_mode") {
    if (lower != "native" && lower != "tmux") return Error::New("terminal_mode must be native or tmux");
    s.TerminalMode = lower;
    return {};
  }
  if (key == "gateway_region") {
    if (lower == "cn" || lower == "china") s.GatewayRegion = "cn";
    else if (lower == "global" || lower.empty()) s.GatewayRegion = "global";
    else return Error::New("gateway_region must be global or cn");
    return {};
  }
  if (key == "codex_hook_trust_bypass" || key == "dangerous_mode") {
    auto b = parseBool(v);
    if (!b) return base::errorf("%s must be true or false", {key});
    (key == "dangerous_mode" ? s.DangerousMode : s.CodexHookTrustBypass) = *b;
    return {};
  }
  return Error::New(i18n::Tf("settings.unknown_key", {key}));
}

Error set(Context& ctx, const Words& words) {
  if (words.size() != 2) return Error::New(i18n::T("settings.usage_set"));
  auto s = ctx.config.LoadSettings();
  if (!s.ok()) return s.error();
  // The value is checked before the lock is taken; the check does not depend
  // on what is stored.
  if (Error e = store(*s, words[0], words[1])) return e;
  if (Error e = updateAndReport(ctx, [&](Settings& fresh) { (void)store(fresh, words[0], words[1]); })) return e;
  if (words[0] == "language") useLanguage(ctx, words[1]);
  return {};
}

// The keys that the settings hold, in file order, or "nothing".
std::string storedKeys(const Settings& s) {
  std::vector<std::string> keys;
  if (!s.Language.empty()) keys.push_back("language");
  if (!s.MenuLayout.empty()) keys.push_back("menu_layout");
  if (!s.GatewayRegion.empty()) keys.push_back("gateway_region");
  if (s.CodexHookTrustBypass) keys.push_back("codex_hook_trust_bypass");
  if (s.DangerousMode) keys.push_back("dangerous_mode");
  if (!s.TerminalMode.empty()) keys.push_back("terminal_mode");
  if (!s.ToolModels.empty()) keys.push_back("tool_models");
  if (!s.ToolReasoningLevels.empty()) keys.push_back("tool_reasoning_levels");
  return keys.empty() ? "nothing" : base::join(keys, ", ");
}

Error reset(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "settings reset");
  bool* yes = fs.Bool("y", false, "skip confirmation");
  if (Error e = fs.Parse(words)) return e;
  if (!fs.Args().empty()) return Error::New("usage: tollvane settings reset [-y]");
  if (!*yes && ctx.interactive()) {
    auto go = frame::confirm(ctx, false, "", i18n::T("settings.reset_confirm"));
    if (!go.ok()) return go.error();
    if (!*go) return {};
  }
  // Scripts rely on a reset without a terminal going ahead unasked; say what
  // was cleared so that nothing disappears silently.
  std::optional<Settings> old;
  if (!ctx.interactive() && !*yes) {
    if (auto s = ctx.config.LoadSettings(); s.ok()) old = *s;
  }
  if (Error e = ctx.config.SaveSettings(Settings{})) return e;
  i18n::SetLanguage("en");
  ctx.language.clear();
  ctx.env.unset("TOLLVANE_LANG");
  if (old) ctx.err << "settings reset without a terminal; cleared: " << storedKeys(*old) << "\n";
  ctx.out << i18n::T("settings.saved") << "\n";
  return {};
}

Error editor(Context& ctx) {
  int last = 0;
  for (;;) {
    auto s = ctx.config.LoadSettings();
    if (!s.ok()) return s.error();
    const auto all = rows(ctx);
    std::vector<std::string> labels;
    for (const auto& r : all) labels.push_back(r.label + ": " + r.value(*s));
    labels.push_back(i18n::T("settings.done"));
    auto picked = ctx.prompter.pick(i18n::T("settings.menu_pick"), labels, last);
    if (!picked.ok()) {
      if (base::is(picked.error(), cliprompt::ErrPickCancelled)) return {};
      return picked.error();
    }
    if (*picked >= static_cast<int>(all.size())) return {};
    last = *picked;
    if (Error e = all[static_cast<std::size_t>(*picked)].edit(ctx, *s)) {
      if (!base::is(e, cliprompt::ErrPickCancelled)) return e;
    }
  }
}

}  // namespace

Error Run(Context& ctx, const Words& words) {
  frame::Package pkg{
      .word = "settings", .path = "tollvane settings", .usageKey = "settings.usage", .helpAsSecond = true};
  pkg.subs = {{"list", list}, {"get", get}, {"set", set}, {"reset", reset}};
  pkg.noWord = [](Context& c) { return c.interactive() ? editor(c) : list(c, {}); };
  return frame::dispatch(ctx, words, pkg);
}

}  // namespace tollvane::cmd::settings
