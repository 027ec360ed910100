// Deployment values of the Tollvane service, compiled into the client and the
// desktop app. This is the one place that names the service's hosts, the
// download mirrors, the release feeds and the desktop updater's key; every
// other file refers to these. The public-key pins are a
// build setting (TOLLVANE_TLS_PINS, see sdk/api/pin.h).
#pragma once

#include <array>
#include <string_view>

namespace tollvane::config {

// The maker's domain; the service's own host names sit below it.
inline constexpr std::string_view kMakerDomain = "tollvane.ai";

// The two official service API bases: https, no trailing slash, compared as
// exact, case-sensitive strings.
inline constexpr std::string_view kGlobalAPIBase = "https://api.tollvane.ai";
inline constexpr std::string_view kCNAPIBase = "https://api.cn.tollvane.ai";

// The artifact service, a separate HTTPS origin where published HTML reports
// live: its API base, and the host of the public page URLs.
inline constexpr std::string_view kArtifactBase = "https://share.tollvane.ai";
inline constexpr std::string_view kArtifactHost = "share.tollvane.ai";

// The web dashboard of the global deployment (the regional API base maps to it
// too). Its host name, for texts that name the default dashboard.
inline constexpr std::string_view kGlobalDashboardOrigin = "https://app.tollvane.ai";
inline constexpr std::string_view kGlobalDashboardHost = "app.tollvane.ai";

// The service's own download mirror (install scripts, Claude Code, uv,
// Python builds) and the public package mirrors of the install fall-backs.
inline constexpr std::string_view kDownloadMirror = "https://dl.tollvane.ai";
// Placeholders on the maker's domain until the release names its mirrors.
inline constexpr std::string_view kNpmMirrorA = "https://mirrors.tollvane.ai";      // used as A + "/npm/"
inline constexpr std::string_view kNpmMirrorB = "https://npm.mirrors.tollvane.ai";  // a registry URL as is
inline constexpr std::string_view kPyPIMirror = "https://mirrors.tollvane.ai";      // used as M + "/pypi/simple/"

// The client's repository on the public code host: its web address (latest
// release page, release pages, release files) and its REST API address.
inline constexpr std::string_view kReleaseRepoWeb = "https://github.com/tollvane/tollvane-cli";
inline constexpr std::string_view kReleaseRepoAPI = "https://api.github.com/repos/tollvane/tollvane-cli";

// How the client's other release channels name it: the module path that
// `go install` builds, and the Homebrew tap and formula.
inline constexpr std::string_view kModulePath = "github.com/tollvane/tollvane-cli/cmd/tollvane";
inline constexpr std::string_view kHomebrewTap = "tollvane-ai/tap";
inline constexpr std::string_view kHomebrewFormula = "tollvane-ai/tap/tollvane";
// The client's own install script for Windows, on the download mirror.
inline constexpr std::string_view kInstallScriptPath = "/install.ps1";

// The desktop app's release notes, fetched from two mirrors in turn: the
// code host's release files of the tag "desktop-updates", then the download
// host. Only the hosts are ours to choose; the paths are fixed.
inline constexpr std::array<std::string_view, 2> kReleaseNotesMirrors = {
    "https://github.com/tollvane-ai/tollvane-ai/releases/download/desktop-updates/release-notes.json",
    "https://dl.tollvane.ai/desktop/release-notes.json",
};

// The desktop app's self-updater: its release manifests, asked in this order,
// and the minisign public key every update archive must be signed with (the
// Base64 of the public-key file). The secret half never leaves the release
// machine.
inline constexpr std::array<std::string_view, 2> kDesktopUpdateEndpoints = {
    "https://github.com/tollvane/tollvane-connect/releases/download/desktop-updates/latest.json",
    "https://dl.tollvane.ai/desktop/latest.json",
};
inline constexpr std::string_view kDesktopUpdatePubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODI3NzE0RjRCRjNCQkUzQgpSV1E3dmp1LzlCUjNnbklKRWlrWGV5"
    "SW82enhHWC9JeUpqbFI4YWdCK1Y0cUJhUmJRZ0NoVVIxaQo=";

// Vendors' desktop-client installers that the desktop app downloads: the
// download hosts (the only hosts an installer download may be redirected
// to, with any host below the code host's release-asset domain), the
// LobeHub release on the code host, the SHA-512 digests (standard Base64)
// and sizes of the exact files, and the Apple developer team identifiers
// that the macOS installers are signed with. A digest must be the vendor's
// published value for exactly that file; until the release sets one, the
// all-zero digest below makes every download of that file fail its check.
inline constexpr std::string_view kCodeHostWebHost = "github.com";
inline constexpr std::string_view kCodeHostReleaseAssetDomain = "githubusercontent.com";
inline constexpr std::string_view kChatboxDownloadHost = "download.chatboxai.app";
inline constexpr std::string_view kClaudeDownloadHost = "downloads.claude.ai";
inline constexpr std::string_view kChatGPTDownloadHost = "persistent.oaistatic.com";
inline constexpr std::string_view kLobeHubReleaseBase =
    "https://github.com/lobehub/lobe-chat/releases/download/v2.2.13/";
inline constexpr std::string_view kUnsetInstallerDigest =
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==";
inline constexpr std::string_view kChatboxWindowsX64Digest = kUnsetInstallerDigest;
inline constexpr std::string_view kChatboxMacX64Digest = kUnsetInstallerDigest;
inline constexpr std::string_view kChatboxMacArm64Digest = kUnsetInstallerDigest;
inline constexpr std::string_view kChatboxLinuxX64Digest = kUnsetInstallerDigest;
inline constexpr std::string_view kChatboxLinuxArm64Digest = kUnsetInstallerDigest;
inline constexpr std::string_view kLobeHubWindowsX64Digest = kUnsetInstallerDigest;
inline constexpr std::string_view kLobeHubMacX64Digest = kUnsetInstallerDigest;
inline constexpr std::string_view kLobeHubMacArm64Digest = kUnsetInstallerDigest;
inline constexpr std::string_view kLobeHubLinuxX64Digest = kUnsetInstallerDigest;
inline constexpr std::string_view kAnthropicAppleTeamId = "Q6L2SF6YDW";
inline constexpr std::string_view kOpenAIAppleTeamId = "2DC432GLL2";

// The edge node's agent container, used when `edge start` pins no other image.
inline constexpr std::string_view kEdgeAgentImage = "ghcr.io/tollvane/edge-agent:latest";

}  // namespace tollvane::config
