// `vscode_handoff_start`: finds the installed editor, makes sure the pinned
// release of the hand-off extension is installed (fetched from the Open VSX
// registry and checked against its built-in SHA-256 digest when it is
// missing), reads the relay credential from the sidecar, serves it once on
// the one-shot loopback server and opens the editor's hand-off URI.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "base/http.h"
#include "base/json.h"
#include "desktop/src/handoff/editor_cli.h"
#include "desktop/src/handoff/handoff_server.h"
#include "desktop/src/handoff/vscode_records.h"
#include "desktop/src/shell_core/app.h"
#include "desktop/src/shell_core/runtime.h"
#include "desktop/src/targets/host.h"

namespace tollvane::desktop::handoff {

inline constexpr std::size_t kReleaseRecordCap = 1048576;
inline constexpr std::size_t kExtensionPackageCap = 33554432;

// Where the extension comes from and how it is checked. The defaults are the
// deployment's registry and digest; tests point them at a loopback host with
// a CA of their own, a temporary folder and shorter limits.
struct VscodeHandoffOptions {
  OpenVsxHosts hosts;
  std::string caFile;             // trust anchors instead of the system's
  std::string expectedSha256;     // 32 raw bytes; empty: none pinned, no download
  std::filesystem::path tempDir;  // where the package is written
  std::chrono::milliseconds requestTimeout{std::chrono::seconds(300)};
  std::size_t packageCap = kExtensionPackageCap;
  EditorCliLimits editor;
  HandoffLimits server;
  PeerOwnerCheck peerOwner = system_peer_owner_check();
};
VscodeHandoffOptions defaultVscodeHandoffOptions();

// The registry's HTTP client: a 300-second limit per request; redirects are
// not followed by the client but one by one under openvsx_redirect_policy
// (the app's user agent is set per request). "internal".
base::Result<std::shared_ptr<base::http::Client>> build_openvsx_client(const VscodeHandoffOptions& options);

// The extension is installed when this returns; installation under one
// process-wide lock, so simultaneous hand-offs download it once. Without a
// pinned digest a missing extension is "no_pinned_digest", before any
// request.
base::Result<std::nullptr_t> ensure_editor_extension(const EditorCli& cli, const VscodeHandoffOptions& options);

// {"expires_in_seconds":60} once the URI is handed to the system.
base::Result<base::ojson> vscode_handoff_start(AppHandle& app, const targets::TargetHost& host, Runtime& runtime,
                                               const VscodeHandoffOptions& options = defaultVscodeHandoffOptions());

}  // namespace tollvane::desktop::handoff
