// The installer catalogue, the redirect rule, the final check and the
// download folder.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "base/crypto.h"
#include "base/deployment.h"
#include "base/platform/os.h"
#include "desktop/src/handoff/installers.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop::handoff {
namespace {

using targets::DesktopInstaller;
using targets::TargetPlatform;
namespace fs = std::filesystem;

// An empty string stands for success, so one EXPECT_EQ can compare both the outcome and the error
// code.
std::string code_of(const base::Result<InstallerSpec>& r) { return r ? "" : codeOf(r); }

// The built-in rows with a digest of its own for every file whose digest this
// build does not pin, so that the rows' selection and decoding are tested
// whatever the build holds.
const std::vector<InstallerRow>& pinned_rows() {
  // Entry i belongs to built-in row i. The SHA-512 of the file name has the right form for a
  // digest, and it differs from row to row as long as the file names do. Being static, the strings
  // last as long as the rows that are filled from them.
  static const std::vector<std::string> digests = [] {
    std::vector<std::string> out;
    for (const auto& row : builtin_installer_rows()) out.push_back(base::base64Encode(base::sha512(row.file_name)));
    return out;
  }();
  static const std::vector<InstallerRow> rows = [] {
    std::vector<InstallerRow> out = builtin_installer_rows();
    // A row that has a team id or a digest of its own stays as built, so it still decodes to the
    // kind of check it was written for.
    for (std::size_t i = 0; i < out.size(); ++i)
      if (out[i].team_id.empty() && out[i].digest.empty()) out[i].digest = digests[i];
    return out;
  }();
  return rows;
}

// Looks in the filled rows and not through installer_catalogue, which answers "no_pinned_digest"
// for a row whose digest this build leaves empty.
base::Result<InstallerSpec> pinned_catalogue(DesktopInstaller installer, TargetPlatform platform,
                                             std::string_view arch) {
  return installer_catalogue_in(pinned_rows(), installer, platform, arch);
}

TEST(InstallerCatalogue, RowsPerPlatformAndArchitecture) {
  using I = DesktopInstaller;
  using P = TargetPlatform;
  struct Case {
    I installer;
    P platform;
    std::string arch, file;  // file "" when there is no row
  };
  // The last three cases show that the architecture must match letter for letter. An empty request
  // finds nothing either, although an empty architecture in a row fits both.
  const Case cases[] = {
      {I::Chatbox, P::Windows, "x86_64", "Chatbox-1.22.3-Setup.exe"},
      {I::LobeHub, P::Windows, "x86_64", "LobeHub-2.2.13-setup.exe"},
      {I::ClaudeDesktop, P::Windows, "x86_64", ""},
      {I::CodexDesktop, P::Windows, "x86_64", ""},
      {I::Chatbox, P::Windows, "aarch64", ""},
      {I::LobeHub, P::Windows, "aarch64", ""},
      {I::Chatbox, P::MacOS, "aarch64", "Chatbox-1.22.3-arm64.dmg"},
      {I::Chatbox, P::Linux, "aarch64", "Chatbox-1.22.3-arm64.deb"},
      {I::LobeHub, P::Linux, "x86_64", "lobehub-desktop_2.2.13_amd64.deb"},
      {I::LobeHub, P::Linux, "aarch64", ""},
      {I::ClaudeDesktop, P::Linux, "x86_64", ""},
      {I::CodexDesktop, P::MacOS, "x86_64", "ChatGPT.dmg"},
      {I::CodexDesktop, P::MacOS, "aarch64", "ChatGPT.dmg"},
      {I::Chatbox, P::Windows, "X86_64", ""},
      {I::Chatbox, P::Windows, "x86-64", ""},
      {I::Chatbox, P::Windows, "", ""},
  };
  for (const auto& c : cases) {
    auto r = pinned_catalogue(c.installer, c.platform, c.arch);
    const std::string label =
        std::string(targets::name_of(c.installer)) + " " + std::string(targets::name_of(c.platform)) + " " + c.arch;
    // The continue matters: the checks further down read through r, which holds no value here.
    if (c.file.empty()) {
      EXPECT_EQ(code_of(r), "unavailable") << label;
      continue;
    }
    // ASSERT ends the whole test, since the next lines would read a spec that is not there. The
    // text after << is evaluated just on failure, when r does hold an error.
    ASSERT_TRUE(r) << label << " " << codeOf(r);
    EXPECT_EQ(r->file_name, c.file) << label;
    EXPECT_EQ(r->url.scheme, "https") << label;
  }
  auto chatbox = pinned_catalogue(I::Chatbox, P::Windows, "x86_64");
  EXPECT_EQ(chatbox->url.href(),
            "https://" + std::string(deployment::kChatboxDownloadHost) + "/releases/Chatbox-1.22.3-Setup.exe");
  // std::get throws when the check is of the other kind, so this line also proves that the row is
  // verified by size and digest.
  const auto& sha = std::get<InstallerSha512>(chatbox->check);
  EXPECT_EQ(sha.expected_size, 240658592u);
  // These are the raw 64 bytes of a SHA-512, not the 88 characters of its Base64 text.
  EXPECT_EQ(sha.expected_digest.size(), 64u);
  auto lobe = pinned_catalogue(I::LobeHub, P::Windows, "x86_64");
  EXPECT_EQ(lobe->url.host, deployment::kCodeHostWebHost);
  EXPECT_EQ(std::get<InstallerSha512>(lobe->check).expected_size, 132344076u);

  // Codex: one row for both architectures; Claude: a path per architecture.
  EXPECT_EQ(pinned_catalogue(I::CodexDesktop, P::MacOS, "x86_64")->url.href(),
            pinned_catalogue(I::CodexDesktop, P::MacOS, "aarch64")->url.href());
  auto claudeX64 = pinned_catalogue(I::ClaudeDesktop, P::MacOS, "x86_64");
  auto claudeArm = pinned_catalogue(I::ClaudeDesktop, P::MacOS, "aarch64");
  EXPECT_EQ(claudeX64->url.pathname(), "/claude-science/latest/mac-x64.dmg");
  EXPECT_EQ(claudeArm->url.pathname(), "/claude-science/latest/mac-arm64.dmg");
  // On macOS the Claude row is checked by a team id and carries no digest check. std::get would
  // throw if it held the SHA-512 form.
  EXPECT_EQ(std::get<InstallerTeamId>(claudeArm->check).team_id.size(), 10u);
}

TEST(InstallerCatalogue, EveryBuiltInRowDecodesOrSaysItsDigestIsNotPinned) {
  for (const auto& row : builtin_installer_rows()) {
    for (std::string_view arch : {"x86_64", "aarch64"}) {
      // A row with an empty architecture is tried with both names, any other row just with its
      // own.
      if (!row.arch.empty() && row.arch != arch) continue;
      // A digest row of a build without that digest is refused as such,
      // before anything else is looked at.
      if (row.team_id.empty() && row.digest.empty()) {
        EXPECT_EQ(code_of(installer_catalogue(row.installer, row.platform, arch)), "no_pinned_digest") << row.file_name;
      }
      auto r = pinned_catalogue(row.installer, row.platform, arch);
      EXPECT_TRUE(r) << row.file_name;
      // Every download location is itself a host a redirect may go to.
      if (r) {
        // The count 1 is that of a first redirect: one request has been made. A catalogue host
        // missing from the redirect rule would fail here, before a server that redirects within
        // its own host could show it.
        EXPECT_TRUE(is_trusted_installer_host(r->url.href(), 1)) << row.url;
      }
    }
  }
}

TEST(InstallerCatalogue, TheTargetListOffersARowWhoseDigestIsNotPinned) {
  // The install then refuses with the reason; a platform without a row
  // offers nothing.
  EXPECT_TRUE(installer_package_available(DesktopInstaller::Chatbox, TargetPlatform::Windows) ==
              (installer_arch(platform::currentArch()) == "x86_64"));
  // These two hold on whatever machine runs the test, while the Chatbox answer above depends on
  // the architecture of that machine.
  EXPECT_FALSE(installer_package_available(DesktopInstaller::ClaudeDesktop, TargetPlatform::Windows));
  EXPECT_FALSE(installer_package_available(DesktopInstaller::ClaudeDesktop, TargetPlatform::Linux));
}

TEST(InstallerCatalogue, DigestTextMustBeCanonicalBase64OfSixtyFourBytes) {
  // 64 bytes are 21 groups of three and one byte over, so the text has 21 * 4 + 4 = 88 characters
  // and ends in "==".
  const std::string good = base::base64Encode(base::sha512("file"));
  ASSERT_EQ(good.size(), 88u);
  EXPECT_TRUE(decode_installer_digest(5, good));
  EXPECT_EQ(decode_installer_digest(5, good)->expected_digest, base::sha512("file"));
  std::string strayBits = good;
  // The digit at 85 holds the last two bits of the digest and four zero bits, so it is A, Q, g or
  // w. Adding one gives B, R, h or x, still in the alphabet. A lenient decoder would return the
  // same 64 bytes, so just a canonical check refuses it.
  strayBits[85] = static_cast<char>(strayBits[85] + 1);  // last digit before "==" carries 4 unused bits
  // If this form came out equal to the good text it would be valid, so the list below then takes
  // "!" in its place.
  std::string urlForm = base::base64Encode(base::sha512("file"), base::Base64::URL);
  // The cases fail for different reasons: missing or extra padding, stray bits, a length of 85, a
  // proper Base64 text of just 32 bytes, and the other alphabet. The one with the line feed drops
  // the last character, 40 + 1 + 47 = 88, so a check of the length alone would let it through.
  const std::string bad[] = {
      "",
      good.substr(0, 86),
      good + "=",
      strayBits,
      base::base64Encode(std::string(63, 'a')) + "A",
      base::base64Encode(base::sha256("x")),
      good.substr(0, 40) + "\n" + good.substr(40, 47),
      urlForm == good ? "!" : urlForm,
  };
  for (const auto& text : bad) EXPECT_EQ(codeOf(decode_installer_digest(5, text)), "invalid_protocol") << text;

  // A row whose digest or URL does not decode.
  std::vector<InstallerRow> rows = {{DesktopInstaller::Chatbox, TargetPlatform::Windows, "x86_64", "a.exe",
                                     "https://download.chatboxai.app/a.exe", 10, "AAAA", ""},
                                    {DesktopInstaller::LobeHub, TargetPlatform::Windows, "x86_64", "b.exe",
                                     "https://exa mple.com/b.exe", 10, good, ""}};
  // "AAAA" is proper Base64 but decodes to three bytes. The second row has a good digest and a
  // space in its host, so each row has one reason to be refused.
  EXPECT_EQ(code_of(installer_catalogue_in(rows, DesktopInstaller::Chatbox, TargetPlatform::Windows, "x86_64")),
            "invalid_protocol");
  EXPECT_EQ(code_of(installer_catalogue_in(rows, DesktopInstaller::LobeHub, TargetPlatform::Windows, "x86_64")),
            "invalid_protocol");
}

TEST(InstallerRedirects, Table) {
  const std::string asset = "objects." + std::string(deployment::kCodeHostReleaseAssetDomain);
  struct Case {
    std::string next;
    // How many requests were already made. 4 is still followed and 5 is not, so a download can
    // take at most four redirects.
    std::size_t requested;
    bool followed;
  };
  const Case cases[] = {
      {"https://" + asset + "/release/1", 1, true},
      {"https://release-assets." + std::string(deployment::kCodeHostReleaseAssetDomain) + "/x", 2, true},
      {"https://" + std::string(deployment::kCodeHostReleaseAssetDomain) + "/x", 1, false},  // the domain itself
      {"https://evil" + std::string(deployment::kCodeHostReleaseAssetDomain) + "/x", 1, false},
      {"https://" + asset + ".evil.example/x", 1, false},
      {"https://" + std::string(deployment::kCodeHostReleaseAssetDomain) + ".evil.example/x", 1, false},
      {"http://" + asset + "/x", 1, false},
      {"http://" + std::string(deployment::kChatboxDownloadHost) + "/x", 1, false},
      {"https://" + std::string(deployment::kChatboxDownloadHost) + "/x", 1, true},
      {"https://" + std::string(deployment::kChatboxDownloadHost) + ":8443/x", 1, true},  // the port is not examined
      {"https://DOWNLOAD.ChatboxAI.app/x", 1, true},                                      // host lower-cased first
      {"https://" + std::string(deployment::kClaudeDownloadHost) + "/x", 3, true},
      {"https://" + std::string(deployment::kChatGPTDownloadHost) + "/x", 4, true},
      {"https://" + std::string(deployment::kCodeHostWebHost) + "/x", 4, true},
      {"https://" + std::string(deployment::kCodeHostWebHost) + "/x", 5, false},  // a fifth redirect
      {"https://www." + std::string(deployment::kCodeHostWebHost) + "/x", 1, false},
      {"https://140.82.112.3/x", 1, false},
      {"https://[::1]/x", 1, false},
      {"https://127.0.0.1/x", 1, false},
      {"ftp://" + std::string(deployment::kCodeHostWebHost) + "/x", 1, false},
      {"not a url", 1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_trusted_installer_host(c.next, c.requested), c.followed) << c.next << " after " << c.requested;
    // The policy gets the list of earlier requests where the function above gets a number. The
    // list is made that long, and both must give the same verdict.
    std::vector<std::string> requested(c.requested, "https://github.com/earlier");
    auto e = installer_redirect_policy(c.next, requested);
    EXPECT_EQ(!e, c.followed) << c.next;
    if (e) {
      // The text is the same whether the scheme, the host, the count or the URL itself was at
      // fault.
      EXPECT_EQ(e.message(), "installer redirect left the trusted HTTPS boundary");
    }
  }
}

TEST(InstallerVerify, SizeAndEveryDigestByte) {
  const std::string digest = base::sha512("installer");
  // Size and digest must both agree. The lines below change one of the two at a time.
  EXPECT_TRUE(verify_installer_download(9, digest, 9, digest));
  EXPECT_EQ(codeOf(verify_installer_download(9, digest, 8, digest)), "invalid_protocol");
  EXPECT_EQ(codeOf(verify_installer_download(9, digest, 10, digest)), "invalid_protocol");
  // The first, a middle and the last byte: a comparison that stopped early or covered half the
  // digest would miss one of them. Flipping the lowest bit is sure to change the byte.
  for (std::size_t i : {0u, 31u, 63u}) {
    std::string changed = digest;
    changed[i] = static_cast<char>(changed[i] ^ 1);
    EXPECT_EQ(codeOf(verify_installer_download(9, digest, 9, changed)), "invalid_protocol") << i;
  }
  // An empty digest must not pass as equal over zero bytes, so the lengths count too.
  EXPECT_EQ(codeOf(verify_installer_download(9, digest, 9, "")), "invalid_protocol");
}

TEST(InstallerFolder, CreatesTheFolderAndClearsEarlierInstallers) {
  testsupport::TempDir tmp;
  // Neither "a" nor "b" exists yet, so the call has to create the whole chain.
  const fs::path folder = tmp / "a/b/tollvane-connect-provider-installers";
  ASSERT_TRUE(prepare_installer_folder(folder));
  EXPECT_TRUE(fs::is_directory(folder));

  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before the folder is prepared again.
  auto touch = [&](const std::string& name) { std::ofstream(folder / name) << "x"; };
  touch("provider-installer-abc123-Chatbox.exe");
  touch("provider-installer-");              // 19 bytes: the prefix alone
  touch("provider-installer");               // 18 bytes: stays
  touch("Provider-installer-abc123-x.exe");  // other case: stays
  touch("notes.txt");
  fs::create_directory(folder / "provider-installer-dir");
  std::ofstream(folder / "provider-installer-dir" / "inside") << "x";  // a folder that cannot be deleted
  // The call succeeds although an entry with the prefix stays behind: an earlier installer that
  // cannot be removed does not stop a new download.
  ASSERT_TRUE(prepare_installer_folder(folder));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.insert(e.path().filename().string());
  // Comparing the whole set catches a file that was wrongly kept as well as one that was wrongly
  // deleted.
  EXPECT_EQ(left, (std::set<std::string>{"provider-installer", "Provider-installer-abc123-x.exe", "notes.txt",
                                         "provider-installer-dir"}));
}

TEST(InstallerFolder, RefusesALinkOrAFile) {
  testsupport::TempDir tmp;
  fs::create_directory(tmp / "real");
  // The name has the prefix that gets cleared, so the file would vanish if the link were followed.
  std::ofstream(tmp / "real" / "provider-installer-keep") << "x";
  // The link leads to a real folder, so a test for a directory that follows links would accept it.
  fs::create_directory_symlink(tmp / "real", tmp / "link");
  EXPECT_EQ(codeOf(prepare_installer_folder(tmp / "link")), "internal");
  EXPECT_TRUE(fs::exists(tmp / "real" / "provider-installer-keep"));
  std::ofstream(tmp / "file") << "x";
  EXPECT_EQ(codeOf(prepare_installer_folder(tmp / "file")), "internal");
  EXPECT_EQ(codeOf(prepare_installer_folder(tmp / "file" / "below")), "internal");
  // This path has a single component, so its parent path is empty.
  EXPECT_EQ(codeOf(prepare_installer_folder("relative-without-parent")), "internal");
}

}  // namespace
}  // namespace tollvane::desktop::handoff
