#include "desktop/src/targets/desktop_config/commands.h"

#include <system_error>

#include "base/gofmt.h"
#include "desktop/src/sidecar/runner.h"
#include "desktop/src/targets/desktop_config/claude_profile.h"
#include "desktop/src/targets/desktop_config/client_files.h"
#include "desktop/src/targets/desktop_config/codex_profile.h"
#include "desktop/src/targets/desktop_config/continue_config.h"
#include "desktop/src/targets/detection.h"

namespace tollvane::desktop::targets {

namespace {

std::string_view catalogue_id(DesktopClient client) {
  switch (client) {
    case DesktopClient::Codex: return "codex_desktop";
    case DesktopClient::Claude: return "claude_desktop";
    case DesktopClient::Continue: return "continue";
  }
  return {};
}

// The detected path of an installed client that was not found as a Store
// package.
base::Result<fs::path> installed_path(const TargetHost& host, DesktopClient client) {
  auto detected = detect_targets(collect_detection_context(host), host);
  const DetectedTarget* d = find_detected(detected, catalogue_id(client));
  if (!d || !d->installed || !d->path || d->from_store_package) return commandError("not_installed");
  return *d->path;
}

base::Result<fs::path> client_folder(const TargetHost& host, DesktopClient client) {
  switch (client) {
    case DesktopClient::Codex: return codex_profile_dir(host);
    case DesktopClient::Claude: return claude_profile_dir(host);
    case DesktopClient::Continue: return continue_config_dir(host);
  }
  return commandError("unavailable");
}

bool profile_configured(DesktopClient client, const fs::path& folder, const std::optional<fs::path>& sidecar) {
  switch (client) {
    case DesktopClient::Codex: {
      if (!sidecar) return false;
      auto text = read_small_file(folder / "config.toml");
      if (!text || !base::validUTF8(*text)) return false;
      const bool ok = codex_profile_configured(*text, *sidecar);
      wipe(*text);
      return ok;
    }
    case DesktopClient::Claude: return claude_profile_configured(folder);
    case DesktopClient::Continue: return continue_configured(folder);
  }
  return false;
}

base::Result<std::nullptr_t> start_detached(const fs::path& program, std::vector<std::string> args,
                                            std::pair<std::string, std::string> var) {
  if (!spawn_detached(program, args, std::move(var))) return commandError("launch_failed");
  return nullptr;
}

// Takes the Codex block out of the user's own Codex file. A linked file is
// refused, as every user file the app edits: rewriting it would replace the
// link and leave the block in its target.
base::Result<std::nullptr_t> clean_user_codex_file(const TargetHost& host) {
  auto profile = user_profile_folder(host);
  if (!profile) return profile.error();
  const fs::path userCodex = *profile / ".codex" / "config.toml";
  if (auto ok = ensure_not_link(userCodex); !ok) return ok;
  auto text = read_text_or_empty(userCodex);
  if (!text) return text.error();
  if (!has_codex_start_marker(*text)) return nullptr;
  const std::string cleaned = clean_user_codex_config(*text);
  if (cleaned == *text) return nullptr;
  return write_file_atomic(userCodex, cleaned);
}

}  // namespace

base::Result<fs::path> codex_sidecar_path(AppHandle& app) {
  auto program = app.sidecarPath();
  if (!program) return commandError("sidecar_missing");
  std::error_code ec;
  auto canonical = system_canonical(*program, ec);
  if (ec || !fs::is_regular_file(canonical, ec) || ec) return commandError("sidecar_missing");
  return canonical;
}

base::Result<std::nullptr_t> desktop_configure(AppHandle& app, const TargetHost& host, DesktopClient client) {
  if (auto installed = installed_path(host, client); !installed) return installed.error();
  auto run = run_sidecar_with_defaults(app, {"auth", "credential", "--format=json", "--include-models"});
  if (!run) return run.error();
  std::optional<base::Result<RelayCredential>> credential;
  // Only the code of a failure is kept: a sign-in that holds the credentials
  // lock is not the same as being signed out.
  std::string failure;
  if (run->exit_code == 0) credential.emplace(read_relay_credential(run->stdout_));
  else failure = credential_failure_code(run->stderr_);
  wipe(run->stdout_);
  wipe(run->stderr_);
  if (!credential) return commandError(failure);
  if (!*credential) return credential->error();
  const RelayCredential& c = **credential;
  switch (client) {
    case DesktopClient::Continue:
      if (auto r = configure_continue(host, c); !r) return r.error();
      break;
    case DesktopClient::Claude:
      if (auto r = configure_claude_desktop(host, c); !r) return r.error();
      break;
    case DesktopClient::Codex: {
      auto sidecar = codex_sidecar_path(app);
      if (!sidecar) return sidecar.error();
      if (auto r = write_codex_profile(host, c, *sidecar); !r) return r.error();
      break;
    }
  }
  return nullptr;
}

base::Result<std::nullptr_t> desktop_open(AppHandle& app, const TargetHost& host, DesktopClient client) {
  auto installed = installed_path(host, client);
  if (!installed) return installed.error();
  auto folder = client_folder(host, client);
  if (!folder) return folder.error();
  std::optional<fs::path> sidecar;
  if (client == DesktopClient::Codex) {
    auto located = codex_sidecar_path(app);
    if (!located) return located.error();
    sidecar = *located;
  }
  if (!profile_configured(client, *folder, sidecar)) return commandError("invalid_request");
  switch (client) {
    case DesktopClient::Codex: return start_detached(*installed, {}, {"CODEX_HOME", folder->string()});
    case DesktopClient::Claude:
      return start_detached(*installed, {"--user-data-dir=" + folder->string()},
                            {"CLAUDE_USER_DATA_DIR", folder->string()});
    case DesktopClient::Continue: {
      const bool insiders = host.path_has_component(*installed, ".vscode-insiders");
      const std::string link =
          insiders ? "vscode-insiders:extension/Continue.continue" : "vscode:extension/Continue.continue";
      if (!host.open_link || !host.open_link(link)) return commandError("launch_failed");
      return nullptr;
    }
  }
  return commandError("invalid_request");
}

bool desktop_client_configured(AppHandle& app, const TargetHost& host, DesktopClient client) {
  auto folder = client_folder(host, client);
  if (!folder) return false;
  std::optional<fs::path> sidecar;
  if (client == DesktopClient::Codex) {
    auto located = codex_sidecar_path(app);
    if (!located) return false;
    sidecar = *located;
  }
  return profile_configured(client, *folder, sidecar);
}

base::Result<std::nullptr_t> remove_desktop_client_configs(const TargetHost& host) {
  // Every step runs whatever the others gave: one file that cannot be
  // cleaned must not leave the keys in the others behind.
  base::Result<std::nullptr_t> result = nullptr;
  const auto note = [&result](base::Result<std::nullptr_t> r) {
    if (result && !r) result = std::move(r);
  };
  auto cont = continue_config_dir(host);
  note(cont ? remove_continue_blocks(*cont) : base::Result<std::nullptr_t>(cont.error()));
  note(remove_app_data_folder(host, kCodexProfileFolder));
  note(remove_app_data_folder(host, kClaudeProfileFolder));
  note(clean_user_codex_file(host));
  return result;
}

}  // namespace tollvane::desktop::targets
