// What the tools view lists: one summary per catalogue row with the row's
// static facts and what this machine says of it (installed, configured,
// launchable, and the action actually offered).
#pragma once

#include <functional>
#include <vector>

#include "desktop/src/targets/detection.h"

namespace tollvane::desktop::targets {

struct TargetSummary {
  const TargetSpec* spec = nullptr;
  SupportState support_state{};
  TargetAction action;
  bool installed = false, configured = false, launchable = false, requires_install = false, installs_itself = false;
};

// The configured test of a desktop client; run only for installed rows.
using ConfiguredTest = std::function<bool(DesktopClient)>;

// vscode, chatbox, lobe_hub, codex_desktop, cherry_studio and
// claude_desktop, when supported.
bool is_openable_target(const TargetSpec& spec);

// A desktop_config action keeps its installer only where the installer
// catalogue has a package for `platform`; found as a Store package, the
// action is the template. A row with no build for `platform` is not
// supported there (reason other_platform): nothing to install or open.
TargetSummary build_target_summary(const DetectedTarget& d, TargetPlatform platform, const ConfiguredTest& configured);
std::vector<TargetSummary> summarize_targets(const std::vector<DetectedTarget>& detected, TargetPlatform platform,
                                             const ConfiguredTest& configured);

// The eleven members in their fixed order.
ojson target_summary_json(const TargetSummary& s);

}  // namespace tollvane::desktop::targets
