// The vendors' desktop-client installers the app can fetch and the checks
// that keep such a download honest: the built-in catalogue (where each file
// lives and what it must be), the redirect rule that keeps the download on
// the vendors' own HTTPS hosts, the final size-and-digest proof, and the
// preparation of the folder the installers are kept in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/url_web.h"
#include "desktop/src/sidecar/command_error.h"
#include "desktop/src/targets/catalogue.h"

namespace tollvane::desktop::handoff {

struct InstallerSha512 {
  std::uint64_t expected_size = 0;
  std::string expected_digest;  // 64 bytes
};
struct InstallerTeamId {
  std::string team_id;  // the Apple developer team the signature must carry
};
using InstallerCheck = std::variant<InstallerSha512, InstallerTeamId>;

struct InstallerSpec {
  InstallerCheck check;
  base::WebURL url;  // always https
  std::string file_name;
};

// One row of the built-in table, as stored.
struct InstallerRow {
  targets::DesktopInstaller installer;
  targets::TargetPlatform platform;
  std::string_view arch;  // "x86_64" or "aarch64"; "" for every architecture
  std::string_view file_name;
  std::string_view url;
  std::uint64_t expected_size = 0;  // 0 for a team-id row
  std::string_view digest;          // 88 characters of standard Base64; "" for a team-id row
  std::string_view team_id;
};

const std::vector<InstallerRow>& builtin_installer_rows();

// The row for the installer on this platform and architecture, decoded:
// "unavailable" when there is none, "no_pinned_digest" when the build holds
// no digest for its file, "invalid_protocol" when its digest or URL does not
// decode.
base::Result<InstallerSpec> installer_catalogue(targets::DesktopInstaller installer, targets::TargetPlatform platform,
                                                std::string_view arch);
base::Result<InstallerSpec> installer_catalogue_in(const std::vector<InstallerRow>& rows,
                                                   targets::DesktopInstaller installer,
                                                   targets::TargetPlatform platform, std::string_view arch);

// The catalogue's name for a processor ("x86_64", "aarch64") by the name
// platform::currentArch() gives it ("amd64", "arm64"); "" for any other.
std::string_view installer_arch(std::string_view arch);

// Whether the catalogue holds a row for the installer on `platform` for the
// running processor: the target list offers an installer only then.
bool installer_package_available(targets::DesktopInstaller installer, targets::TargetPlatform platform);

// The digest text in its one canonical standard Base64 form of 64 bytes;
// anything else "invalid_protocol".
base::Result<InstallerSha512> decode_installer_digest(std::uint64_t expected_size, std::string_view digest);

// Whether a redirect may go to `next` when `requested` URLs were requested
// in the chain so far: at most four redirects, https only, and one of the
// download hosts or a host below the code host's release-asset domain.
bool is_trusted_installer_host(std::string_view next, std::size_t requested);

inline constexpr std::string_view kInstallerRedirectRefused = "installer redirect left the trusted HTTPS boundary";

// The redirect rule of the installer download's HTTP client.
base::Error installer_redirect_policy(const std::string& next, const std::vector<std::string>& requested);

// The download's byte count and digest against the row's; the digests are
// compared in constant time. Mismatch: "invalid_protocol".
base::Result<std::nullptr_t> verify_installer_download(std::uint64_t expected_size, std::string_view expected_digest,
                                                       std::uint64_t actual_size, std::string_view actual_digest);

inline constexpr std::string_view kInstallerFilePrefix = "provider-installer-";
inline constexpr std::string_view kInstallerFolderName = "tollvane-connect-provider-installers";

// Creates the folder when missing, requires it to be a real folder (not a
// link) and deletes every earlier "provider-installer-" file in it (a file
// that cannot be deleted is left). Failure: "internal".
base::Result<std::nullptr_t> prepare_installer_folder(const std::filesystem::path& folder);

}  // namespace tollvane::desktop::handoff
