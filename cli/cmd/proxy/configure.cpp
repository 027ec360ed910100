#include "cli/cmd/proxy/configure.h"

#include <algorithm>
#include <ostream>

#include "base/flags.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/cmd/proxy/pid_file.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/procstate/procstate.h"
#include "sdk/sanitizer/detector.h"
#include "sdk/sanitizer/file_config.h"

namespace tollvane::cmd::proxy {

namespace {

constexpr std::string_view kOptIn[] = {"luhn_credit_card", "chinese_id"};

bool isOptIn(std::string_view name) {
  return std::find(std::begin(kOptIn), std::end(kOptIn), name) != std::end(kOptIn);
}

// Asks for one pattern and adds or replaces it; an expression RE2 refuses is
// reported and skipped.
base::Error askPattern(app::Context& ctx, sanitizer::FileConfig& cfg) {
  auto name = ctx.prompter.line(i18n::T("proxy.configure_pattern_name_prompt"), "");
  if (!name) return name.error();
  const std::string patternName = base::trimSpace(*name);
  auto existing = std::find_if(cfg.CustomPatterns.begin(), cfg.CustomPatterns.end(),
                               [&](const sanitizer::UserPattern& p) { return p.Name == patternName; });
  std::string def;
  if (existing != cfg.CustomPatterns.end()) {
    def = existing->Regex;
    ctx.out << i18n::Tf("proxy.configure_pattern_exists", {patternName, def}) << "\n";
  }
  auto regex = ctx.prompter.line(i18n::T("proxy.configure_regex_prompt"), def);
  if (!regex) return regex.error();
  if (auto compiled = sanitizer::CompilePattern(*regex); !compiled) {
    ctx.out << i18n::Tf("proxy.configure_invalid_regex", {*regex, compiled.error()}) << "\n";
    return {};
  }
  if (existing != cfg.CustomPatterns.end()) {
    existing->Regex = *regex;
    ctx.out << i18n::Tf("proxy.configure_replaced", {patternName}) << "\n";
  } else {
    cfg.CustomPatterns.push_back({patternName, *regex});
    ctx.out << i18n::Tf("proxy.configure_added", {patternName}) << "\n";
  }
  return {};
}

}  // namespace

std::string builtinDetectorDesc(const std::string& name) {
  const std::string key = "proxy.detector." + name;
  std::string text = i18n::T(key);
  if (text != key) return text;
  const auto& descs = sanitizer::DetectorDescriptions();
  auto it = descs.find(name);
  return it == descs.end() ? std::string() : it->second;
}

base::Error proxyConfigure(app::Context& ctx, const app::Words& args) {
  base::FlagSet fs("configure");
  fs.setOutput(nullptr);
  if (base::Error e = fs.Parse(args)) return e;
  if (base::Error e = base::noPositional(fs.Args())) return e;
  auto dir = ctx.configDir();
  if (!dir) return dir.error();
  auto cfg = sanitizer::LoadFileConfig(*dir);
  if (!cfg) return cfg.error();
  const std::filesystem::path path = sanitizer::ConfigPath(*dir);

  ctx.out << i18n::T("proxy.configure_header") << "\n";
  ctx.out << i18n::Tf("proxy.configure_config_file", {path.string()}) << "\n\n";

  const std::vector<std::string>& names = sanitizer::AllBuiltinNames();
  std::size_t width = 0;
  for (const auto& n : names) width = std::max(width, n.size());
  std::vector<std::string> labels, checked;
  for (const auto& n : names) {
    labels.push_back(n + std::string(width - n.size(), ' ') + " — " + builtinDetectorDesc(n));
    const bool on = isOptIn(n) ? base::contains(cfg->Enabled, n) : !base::contains(cfg->Disabled, n);
    if (on) checked.push_back(n);
  }
  auto picked = ctx.prompter.pickMany(i18n::T("proxy.configure_builtin_prompt"), labels, names, checked);
  if (!picked) return picked.error();
  cfg->Disabled.clear();
  cfg->Enabled.clear();
  for (const auto& d : sanitizer::BuiltinDetectors()) {
    if (!base::contains(*picked, d->Name())) cfg->Disabled.push_back(d->Name());
  }
  for (std::string_view n : kOptIn) {
    if (base::contains(*picked, n)) cfg->Enabled.emplace_back(n);
  }

  if (!cfg->CustomPatterns.empty()) {
    ctx.out << "\n" << i18n::T("proxy.configure_existing_patterns") << "\n";
    for (const auto& p : cfg->CustomPatterns) ctx.out << "  " << p.Name << " = " << p.Regex << "\n";
  }
  auto more = ctx.prompter.yesNo(i18n::T("proxy.configure_add_replace_prompt"), false);
  while (true) {
    if (!more) return more.error();
    if (!*more) break;
    if (base::Error e = askPattern(ctx, *cfg)) return e;
    more = ctx.prompter.yesNo(i18n::T("proxy.configure_add_replace_another"), false);
  }

  if (base::Error e = sanitizer::SaveFileConfig(*cfg, *dir)) return e;
  ctx.out << i18n::Tf("proxy.configure_saved", {path.string()}) << "\n";
  if (const PIDRecord r = readPIDFile(ctx.config); r.present && procstate::Alive(r.pid)) {
    ctx.out << "\n" << i18n::T("proxy.configure_restart_hint_1") << "\n";
    ctx.out << i18n::T("proxy.configure_restart_hint_2") << "\n";
  }
  return {};
}

}  // namespace tollvane::cmd::proxy
