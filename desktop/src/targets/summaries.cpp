#include "desktop/src/targets/summaries.h"

#include "desktop/src/handoff/installers.h"

namespace tollvane::desktop::targets {

bool is_openable_target(const TargetSpec& spec) {
  static constexpr std::string_view kOpenable[] = {"vscode",        "chatbox",       "lobe_hub",
                                                   "codex_desktop", "cherry_studio", "claude_desktop"};
  if (spec.support_state != SupportState::Supported) return false;
  for (auto id : kOpenable)
    if (spec.id == id) return true;
  return false;
}

TargetSummary build_target_summary(const DetectedTarget& d, TargetPlatform platform, const ConfiguredTest& configured) {
  const TargetSpec& r = *d.spec;
  TargetSummary s;
  s.spec = &r;
  s.installed = d.installed;
  const bool desktopConfig = r.action.kind == TargetActionKind::DesktopConfig;
  s.configured = d.installed && desktopConfig && configured && configured(r.action.client);
  s.launchable = d.installed && !d.from_store_package && is_openable_target(r) && (!desktopConfig || s.configured);
  s.support_state = r.support_state;
  s.action = r.action;
  if (!r.runs_on(platform)) {
    // Offering an install here would only lead to a vendor page without a
    // build for this system.
    s.support_state = SupportState::Unsupported;
    s.action = TargetAction::unsupported(UnsupportedReason::OtherPlatform);
    s.launchable = false;
  } else if (desktopConfig) {
    if (s.action.installer && !handoff::installer_package_available(*s.action.installer, platform))
      s.action.installer.reset();
    if (d.from_store_package) s.action = TargetAction::template_();
  }
  s.requires_install = !r.rules.empty();
  s.installs_itself = r.action.kind == TargetActionKind::Cli || r.action.kind == TargetActionKind::WebAgent;
  return s;
}

std::vector<TargetSummary> summarize_targets(const std::vector<DetectedTarget>& detected, TargetPlatform platform,
                                             const ConfiguredTest& configured) {
  std::vector<TargetSummary> out;
  out.reserve(detected.size());
  for (const auto& d : detected) out.push_back(build_target_summary(d, platform, configured));
  return out;
}

ojson target_summary_json(const TargetSummary& s) {
  ojson o = ojson::object();
  o["id"] = std::string(s.spec->id);
  o["label_key"] = s.spec->label_key();
  ojson platforms = ojson::array();
  for (auto p : s.spec->platforms) platforms.push_back(std::string(name_of(p)));
  o["platforms"] = std::move(platforms);
  o["support_state"] = std::string(name_of(s.support_state));
  o["protocol_family"] = std::string(name_of(s.spec->protocol_family));
  o["action"] = target_action_json(s.action);
  o["installed"] = s.installed;
  o["configured"] = s.configured;
  o["launchable"] = s.launchable;
  o["requires_install"] = s.requires_install;
  o["installs_itself"] = s.installs_itself;
  return o;
}

}  // namespace tollvane::desktop::targets
