#include "desktop/src/targets/list_targets.h"

#include "desktop/src/targets/desktop_config/commands.h"
#include "desktop/src/targets/summaries.h"

namespace tollvane::desktop::targets {

ojson list_targets(AppHandle& app, const TargetHost& host) {
  auto detected = detect_targets(collect_detection_context(host), host);
  auto summaries = summarize_targets(detected, host.platform,
                                     [&](DesktopClient c) { return desktop_client_configured(app, host, c); });
  ojson out = ojson::array();
  for (const auto& s : summaries) out.push_back(target_summary_json(s));
  return out;
}

base::Result<std::nullptr_t> open_installed_target(const TargetHost& host, std::string_view target_id) {
  if (target_id.size() > 64) return commandError("invalid_protocol");
  for (char c : target_id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return commandError("invalid_protocol");
  auto detected = detect_targets(collect_detection_context(host), host);
  const DetectedTarget* d = find_detected(detected, target_id);
  if (!d || !d->installed || d->from_store_package || !is_openable_target(*d->spec) ||
      d->spec->action.kind == TargetActionKind::DesktopConfig || !d->path)
    return commandError("not_installed");
  if (!start_installed_client(host, *d->path)) return commandError("launch_failed");
  return nullptr;
}

bool start_installed_client(const TargetHost& host, const fs::path& path) {
  // The Windows shell starts an executable it is handed; the openers of the
  // other systems would show it as a file, so a program is started itself
  // there, and only what is no program (a macOS bundle) goes to the opener.
  std::error_code ec;
  const auto st = fs::status(path, ec);
  const bool program =
      !ec && fs::is_regular_file(st) &&
      (st.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none;
  if (host.platform != TargetPlatform::Windows && program) return host.start_program && host.start_program(path);
  return host.open_link && host.open_link(path.string());
}

}  // namespace tollvane::desktop::targets
