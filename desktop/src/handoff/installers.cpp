/*
 * Decides which file an installer is, where it comes from and how it is proved, and holds the
 * checks its download goes through. A lookup scans the static rows, decodes the first match into a
 * spec that owns its texts, and reports each obstacle as a code. The download then gives the
 * redirect rule to its HTTP client, prepares the folder before writing, and compares size and
 * digest after the last byte. Apart from the constant table the functions share no state.
 */
#include "desktop/src/handoff/installers.h"

#include <system_error>

#include "base/crypto.h"
#include "base/deployment.h"
#include "base/gofmt.h"
#include "base/platform/os.h"

namespace tollvane::desktop::handoff {

namespace fs = std::filesystem;
using targets::DesktopInstaller;
using targets::TargetPlatform;

namespace {

std::string chatbox_url(std::string_view file) {
  return "https://" + std::string(deployment::kChatboxDownloadHost) + "/releases/" + std::string(file);
}
// The release base is joined as it stands, so unlike the hosts in the other helpers it has to
// bring its own scheme and closing slash.
std::string lobehub_url(std::string_view file) {
  return std::string(deployment::kLobeHubReleaseBase) + std::string(file);
}
std::string host_url(std::string_view host, std::string_view path) {
  return "https://" + std::string(host) + std::string(path);
}

}  // namespace

// The rows refer to urls by position and hold views into its texts. urls is constant and built
// before rows, so the views stay valid; a URL inserted in the middle shifts the indexes after it,
// and the rows must follow.
const std::vector<InstallerRow>& builtin_installer_rows() {
  // The URLs are kept as owned texts for the life of the program.
  static const std::vector<std::string> urls = {
      chatbox_url("Chatbox-1.22.3-Setup.exe"),
      chatbox_url("Chatbox-1.22.3.dmg"),
      chatbox_url("Chatbox-1.22.3-arm64.dmg"),
      chatbox_url("Chatbox-1.22.3-amd64.deb"),
      chatbox_url("Chatbox-1.22.3-arm64.deb"),
      lobehub_url("LobeHub-2.2.13-setup.exe"),
      lobehub_url("LobeHub-2.2.13-x64.dmg"),
      lobehub_url("LobeHub-2.2.13-arm64.dmg"),
      lobehub_url("lobehub-desktop_2.2.13_amd64.deb"),
      host_url(deployment::kClaudeDownloadHost, "/claude-science/latest/mac-x64.dmg"),
      host_url(deployment::kClaudeDownloadHost, "/claude-science/latest/mac-arm64.dmg"),
      host_url(deployment::kChatGPTDownloadHost, "/sidekick/public/ChatGPT.dmg"),
  };
  using I = DesktopInstaller;
  using P = TargetPlatform;
  // A row is filled in for either a digest or a team id, and an empty team id selects the digest
  // check. For a new release the URL, file name, size and digest must change together, or the
  // download fails its proof. An empty arch matches both processors; a combination without a row,
  // such as LobeHub on Linux aarch64, is unavailable.
  static const std::vector<InstallerRow> rows = {
      {I::Chatbox, P::Windows, "x86_64", "Chatbox-1.22.3-Setup.exe", urls[0], 240658592,
       deployment::kChatboxWindowsX64Digest, ""},
      {I::Chatbox, P::MacOS, "x86_64", "Chatbox-1.22.3.dmg", urls[1], 158704001, deployment::kChatboxMacX64Digest, ""},
      {I::Chatbox, P::MacOS, "aarch64", "Chatbox-1.22.3-arm64.dmg", urls[2], 151438989,
       deployment::kChatboxMacArm64Digest, ""},
      {I::Chatbox, P::Linux, "x86_64", "Chatbox-1.22.3-amd64.deb", urls[3], 127528992,
       deployment::kChatboxLinuxX64Digest, ""},
      {I::Chatbox, P::Linux, "aarch64", "Chatbox-1.22.3-arm64.deb", urls[4], 122092420,
       deployment::kChatboxLinuxArm64Digest, ""},
      {I::LobeHub, P::Windows, "x86_64", "LobeHub-2.2.13-setup.exe", urls[5], 132344076,
       deployment::kLobeHubWindowsX64Digest, ""},
      {I::LobeHub, P::MacOS, "x86_64", "LobeHub-2.2.13-x64.dmg", urls[6], 147115114, deployment::kLobeHubMacX64Digest,
       ""},
      {I::LobeHub, P::MacOS, "aarch64", "LobeHub-2.2.13-arm64.dmg", urls[7], 143005405,
       deployment::kLobeHubMacArm64Digest, ""},
      {I::LobeHub, P::Linux, "x86_64", "lobehub-desktop_2.2.13_amd64.deb", urls[8], 127535000,
       deployment::kLobeHubLinuxX64Digest, ""},
      {I::ClaudeDesktop, P::MacOS, "x86_64", "Claude.dmg", urls[9], 0, "", deployment::kAnthropicAppleTeamId},
      {I::ClaudeDesktop, P::MacOS, "aarch64", "Claude.dmg", urls[10], 0, "", deployment::kAnthropicAppleTeamId},
      {I::CodexDesktop, P::MacOS, "", "ChatGPT.dmg", urls[11], 0, "", deployment::kOpenAIAppleTeamId},
  };
  return rows;
}

base::Result<InstallerSha512> decode_installer_digest(std::uint64_t expected_size, std::string_view digest) {
  // 64 bytes are 21 groups of three and one byte over, so they encode to 22 groups of four
  // characters: 88, ending in "==". The last character before the padding has four unused bits,
  // which a decoder may ignore, hence the comparison with the re-encoded text.
  if (digest.size() != 88) return commandError("invalid_protocol");
  auto bytes = base::base64Decode(digest);
  // Only the canonical text decodes: no stray trailing bits, no line breaks.
  if (!bytes.ok() || bytes->size() != 64 || base::base64Encode(*bytes) != digest)
    return commandError("invalid_protocol");
  return InstallerSha512{expected_size, std::move(*bytes)};
}

base::Result<InstallerSpec> installer_catalogue_in(const std::vector<InstallerRow>& rows, DesktopInstaller installer,
                                                   TargetPlatform platform, std::string_view arch) {
  // Checked before the scan because a row with an empty arch skips the comparison: the "" that
  // installer_arch gives for an unknown processor would otherwise match the CodexDesktop row on
  // macOS.
  if (arch != "x86_64" && arch != "aarch64") return commandError("unavailable");
  for (const auto& row : rows) {
    if (row.installer != installer || row.platform != platform) continue;
    if (!row.arch.empty() && row.arch != arch) continue;
    InstallerSpec spec;
    if (row.team_id.empty()) {
      // A build made without the release's digest of this file never
      // fetches it: nothing could prove the download.
      if (row.digest.empty()) return commandError("no_pinned_digest");
      auto check = decode_installer_digest(row.expected_size, row.digest);
      if (!check) return check.error();
      spec.check = std::move(*check);
    } else {
      spec.check = InstallerTeamId{std::string(row.team_id)};
    }
    auto url = base::parseWebURL(row.url);
    if (!url.ok()) return commandError("invalid_protocol");
    spec.url = std::move(*url);
    spec.file_name = std::string(row.file_name);
    return spec;
  }
  return commandError("unavailable");
}

base::Result<InstallerSpec> installer_catalogue(DesktopInstaller installer, TargetPlatform platform,
                                                std::string_view arch) {
  return installer_catalogue_in(builtin_installer_rows(), installer, platform, arch);
}

std::string_view installer_arch(std::string_view arch) {
  if (arch == "amd64") return "x86_64";
  if (arch == "arm64") return "aarch64";
  return "";
}

// Runs the full lookup, decoding included, so a row with a malformed digest or URL is not offered.
bool installer_package_available(DesktopInstaller installer, TargetPlatform platform) {
  auto spec = installer_catalogue(installer, platform, installer_arch(platform::currentArch()));
  // A row without its pinned digest is still offered: the install then
  // says why it does not download.
  return spec.ok() || codeOf(spec) == "no_pinned_digest";
}

bool is_trusted_installer_host(std::string_view next, std::size_t requested) {
  // The count includes the first URL: the fourth redirect comes with 4 and may pass, the fifth
  // comes with 5 and is refused.
  if (requested > 4) return false;
  auto url = base::parseWebURL(next);
  if (!url.ok() || url->scheme != "https" || url->hostKind != base::WebURL::HostKind::Domain) return false;
  const std::string& host = url->host;
  for (std::string_view trusted : {deployment::kCodeHostWebHost, deployment::kClaudeDownloadHost,
                                   deployment::kChatboxDownloadHost, deployment::kChatGPTDownloadHost}) {
    if (host == trusted) return true;
  }
  // The leading dot keeps the match on a label boundary: if the domain were example.com,
  // a.example.com would match, but badexample.com and example.com itself would not.
  const std::string suffix = "." + std::string(deployment::kCodeHostReleaseAssetDomain);
  return host.size() > suffix.size() && host.ends_with(suffix);
}

base::Error installer_redirect_policy(const std::string& next, const std::vector<std::string>& requested) {
  if (is_trusted_installer_host(next, requested.size())) return {};
  return base::Error::New(std::string(kInstallerRedirectRefused));
}

base::Result<std::nullptr_t> verify_installer_download(std::uint64_t expected_size, std::string_view expected_digest,
                                                       std::uint64_t actual_size, std::string_view actual_digest) {
  if (actual_size != expected_size) return commandError("invalid_protocol");
  // Both digests are raw bytes. The length test refuses the same digest passed as text, which
  // would be 88 characters in Base64 or 128 in hex.
  if (expected_digest.size() != 64 || actual_digest.size() != 64) return commandError("invalid_protocol");
  if (!base::constantTimeEqual(expected_digest, actual_digest)) return commandError("invalid_protocol");
  return nullptr;
}

base::Result<std::nullptr_t> prepare_installer_folder(const fs::path& folder) {
  const auto internal = [] { return commandError("internal"); };
  std::error_code ec;
  // Looks at the entry itself without following it, so a link to a real folder still fails the
  // directory test below.
  auto status = fs::symlink_status(folder, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return internal();
  if (ec || status.type() == fs::file_type::not_found) {
    if (!folder.has_parent_path() || folder.parent_path() == folder) return internal();
    fs::create_directories(folder.parent_path(), ec);
    if (ec) return internal();
    fs::create_directory(folder, ec);
    // An entry that appeared since the first look is let through here; the second status then
    // decides whether it is a real directory.
    if (ec && ec != std::errc::file_exists) return internal();
  }
  status = fs::symlink_status(folder, ec);
  if (ec || status.type() != fs::file_type::directory) return internal();
  fs::directory_iterator it(folder, ec);
  if (ec) return internal();
  // Cleaning up is best effort: a listing that breaks off or an entry that cannot be removed does
  // not fail the call. Names without the prefix or not in valid UTF-8 are left alone, and for a
  // link the link goes, not its target.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!base::validUTF8(name) || !name.starts_with(kInstallerFilePrefix)) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
  return nullptr;
}

}  // namespace tollvane::desktop::handoff
