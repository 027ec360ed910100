// The installer download against a scripted HTTPS host on loopback: the
// vendors' host names are sent to it (curl CONNECT_TO) under a test CA, so
// the redirect rule sees the real names.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "base/crypto.h"
#include "base/deployment.h"
#include "base/platform/os.h"
#include "desktop/src/handoff/installer_download.h"
#include "tests/desktop/fakes.h"
#include "tests/desktop/target_fakes.h"
#include "tests/support/scripted_https_host.h"

namespace tollvane::desktop::handoff {
namespace {

using targets::DesktopInstaller;
using testing::TargetMachine;
using testsupport::ScriptedHTTPSHost;
using testsupport::ScriptedReply;
namespace fs = std::filesystem;

const std::string kChatboxHost(deployment::kChatboxDownloadHost);
// A name below the asset domain, as the redirect rule expects; the bare domain is tried separately
// as a refused target.
const std::string kAssetHost = "objects." + std::string(deployment::kCodeHostReleaseAssetDomain);
const std::string kCodeHost(deployment::kCodeHostWebHost);
const std::string kFileName = "Chatbox-test-Setup.exe";
const std::string kPath = "/releases/" + kFileName;

// Repeatable bytes that include zeros and high values, so a transfer that treats the body as text
// would show. The i / 7 term shifts the pattern as it goes: index 7 gives 917 + 1 = 918, which is
// 150 in one byte.
std::string body_of(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return s;
}

// Puts a scripted host behind four real-looking names and a catalogue lookup that tests can swap.
// A test sets what the host serves with route and what the catalogue promises with use; the two
// are independent, and most refusals come from making them differ. The outcome is then read from
// the returned code, the installers left in the folder and the files passed to the opener.
class InstallerDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    // The certificate covers evil.example as well, so a redirect there cannot fail merely because
    // of TLS.
    pki = testsupport::makeTestPKI(m.root(), {kChatboxHost, kCodeHost, kAssetHost, "evil.example"});
    host = std::make_unique<ScriptedHTTPSHost>(pki);
    const std::string port = host->url().substr(host->url().rfind(':') + 1);
    for (const auto& name : {kChatboxHost, kCodeHost, kAssetHost, std::string("evil.example")}) {
      // Each name is mapped for both ports, so a request to it over https or plain http ends on
      // loopback rather than at the real host.
      settings.connectTo.push_back(name + ":443:127.0.0.1:" + port);
      settings.connectTo.push_back(name + ":80:127.0.0.1:" + port);
    }
    settings.caFile = pki.rootCert;
    settings.noProxy = true;
    settings.timeout = std::chrono::seconds(20);
    // Every test starts with a catalogue row that matches body; a test calls use again only to
    // change the address.
    use(body);
    m.platform = targets::TargetPlatform::Windows;
    m.env = {{"LOCALAPPDATA", (m / "local").string()}};
  }
  // The catalogue row: this URL, the size and digest of `expected`.
  void use(const std::string& expected, std::string url = "") {
    if (url.empty()) url = "https://" + kChatboxHost + kPath;
    const std::uint64_t size = expected.size();
    const std::string digest = base::sha512(expected);
    // The values are captured by copy because the lookup runs long after use has returned. Size
    // and digest come from expected, not from what the host sends, which is what lets a wrong body
    // be noticed.
    settings.lookup = [url, size, digest](DesktopInstaller, targets::TargetPlatform) -> base::Result<InstallerSpec> {
      InstallerSpec spec;
      spec.check = InstallerSha512{size, digest};
      spec.url = *base::parseWebURL(url);
      spec.file_name = kFileName;
      return spec;
    };
  }
  // Returns the empty string on success and the code on failure.
  std::string install() {
    auto r = desktop_client_install(m.host(), DesktopInstaller::Chatbox, settings);
    return r ? "" : codeOf(r);
  }
  fs::path folder() { return m / "local/ai.tollvane.connect/tollvane-connect-provider-installers"; }
  // With the error code passed in, a folder that does not exist gives an empty list instead of an
  // exception, which the tests that expect no folder rely on.
  std::vector<std::string> installers() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder(), ec))
      if (e.path().filename().string().rfind("provider-installer-", 0) == 0) out.push_back(e.path().string());
    return out;
  }
  // The planted name carries the same prefix as a real download, so it is counted by installers()
  // and is due to be cleared by the next one.
  void plant_old() {
    fs::create_directories(folder());
    std::ofstream(folder() / "provider-installer-OLD000-Chatbox.exe") << "old";
  }
  static std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }

  // Order matters at teardown: members go in reverse, so the host stops before the certificates
  // and the temporary machine folder disappear.
  TargetMachine m;
  testsupport::TestPKI pki;
  std::unique_ptr<ScriptedHTTPSHost> host;
  InstallerDownloadSettings settings;
  // 307217 bytes, deliberately not a round block size, so the last read of the transfer is a
  // partial one.
  const std::string body = body_of(300 * 1024 + 17);
};

TEST_F(InstallerDownload, AGoodDownloadIsKeptAndOpenedAndEarlierOnesGo) {
  plant_old();
  host->route(kPath, ScriptedReply::Text(body));
  ASSERT_EQ(install(), "");
  const auto files = installers();
  ASSERT_EQ(files.size(), 1u);
  const std::string name = fs::path(files[0]).filename().string();
  // The prefix takes 19 characters, the random part 6 and a hyphen 1, so the vendor's file name
  // begins at 26.
  EXPECT_EQ(name.size(), std::string("provider-installer-XXXXXX-").size() + kFileName.size()) << name;
  EXPECT_EQ(name.substr(26), kFileName);
  EXPECT_EQ(name.substr(19, 6).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
            std::string::npos);
  EXPECT_EQ(read(files[0]), body);
  // What is opened must be the very file that was kept and compared, not another copy.
  EXPECT_EQ(*m.opened, std::vector<std::string>{files[0]});
  EXPECT_EQ(host->lastHeader(kPath, "User-Agent"), "Tollvane-Connect");
}

TEST_F(InstallerDownload, RefusedDownloadsLeaveNoFileAndOpenNothing) {
  std::string changed = body;
  // Flipping a single bit leaves the length as promised, so only the digest can tell.
  changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x01);
  ScriptedReply longDeclared = ScriptedReply::Text(body);
  // The header announces one byte more than the catalogue and the body stops at the right size, so
  // the refusal rests on the header.
  longDeclared.headers = {{"Content-Length", std::to_string(body.size() + 1)}};
  longDeclared.cutAfter = body.size();
  ScriptedReply extraByteNoLength = ScriptedReply::Text(body + "x");
  // Without a length the end of the connection ends the body, and the surplus byte is noticed only
  // as it arrives.
  extraByteNoLength.closeDelimited = true;
  ScriptedReply cut = ScriptedReply::Text(body);
  cut.cutAfter = body.size() / 2;
  struct Case {
    std::string name;
    ScriptedReply reply;
    std::string code;
    bool folderTouched;  // whether the earlier installers were already cleared
  };
  // The last column separates two stages. A bad status or a wrong declared length is refused
  // before the folder is touched, so the old installer survives; once a body is being received the
  // old ones are already gone, and the partial or wrong file is removed too.
  const Case cases[] = {
      {"a declared length one byte over", longDeclared, "invalid_protocol", false},
      {"one byte over without a declared length", extraByteNoLength, "invalid_protocol", true},
      {"one byte short", ScriptedReply::Text(body.substr(1)), "invalid_protocol", true},
      {"one changed byte", ScriptedReply::Text(changed), "invalid_protocol", true},
      {"a body cut short", cut, "unavailable", true},
      {"404", ScriptedReply::Text("missing", 404), "unavailable", false},
      {"503", ScriptedReply::Text("busy", 503), "unavailable", false},
  };
  for (const auto& c : cases) {
    // Planted again for each case and the folder deleted at the end of it, so a count of 1 can
    // only be this round's old installer.
    plant_old();
    host->route(kPath, c.reply);
    EXPECT_EQ(install(), c.code) << c.name;
    EXPECT_EQ(installers().size(), c.folderTouched ? 0u : 1u) << c.name;
    EXPECT_TRUE(m.opened->empty()) << c.name;
    fs::remove_all(folder());
  }
}

TEST_F(InstallerDownload, AStallMidBodyEndsAtTheTimeLimit) {
  ScriptedReply stall = ScriptedReply::Text(body);
  stall.stall = true;
  host->route(kPath, stall);
  // Shortens the 20 seconds from SetUp; the host sends part of the body and then goes quiet, so
  // only this limit can end the call.
  settings.timeout = std::chrono::milliseconds(800);
  EXPECT_EQ(install(), "unavailable");
  EXPECT_TRUE(installers().empty());
  EXPECT_TRUE(m.opened->empty());
}

TEST_F(InstallerDownload, RedirectsStayOnTrustedHttpsHostsForFourHops) {
  auto redirect = [](const std::string& to) {
    ScriptedReply r = ScriptedReply::Text("", 302);
    r.headers = {{"Location", to}};
    return r;
  };
  // The catalogue address starts on the code host instead of the installer's own host, which makes
  // each following hop a change between allowed names.
  use(body, "https://" + kCodeHost + "/hop0");
  // Four redirects: code host -> asset host -> Chatbox host -> code host -> asset host.
  host->route("/hop0", redirect("https://" + kAssetHost + "/hop1"));
  host->route("/hop1", redirect("https://" + kChatboxHost + "/hop2"));
  host->route("/hop2", redirect("https://" + kCodeHost + "/hop3"));
  host->route("/hop3", redirect("/hop4"));  // relative, resolved on the code host
  host->route("/hop4", ScriptedReply::Text(body));
  EXPECT_EQ(install(), "");
  EXPECT_EQ(host->count("/hop4"), 1);

  // A fifth is refused before it is requested.
  host->route("/hop4", redirect("https://" + kAssetHost + "/hop5"));
  // The target is served with a good body, so the zero count below shows that the hop was never
  // requested, not that it failed.
  host->route("/hop5", ScriptedReply::Text(body));
  // Forgets the file opened by the successful run, so the check at the end of the test speaks for
  // the refused ones alone.
  m.opened->clear();
  EXPECT_EQ(install(), "unavailable");
  EXPECT_EQ(host->count("/hop5"), 0);

  struct Case {
    std::string name, location, path;
  };
  // Scheme, host and domain rule are tried one at a time. An allowed host does not excuse http,
  // and the asset domain counts only through names below it: objects. was followed above, the bare
  // name is not.
  const Case refused[] = {
      {"to http on a trusted host", "http://" + kChatboxHost + "/plain", "/plain"},
      {"to a foreign host", "https://evil.example/evil", "/evil"},
      {"to the asset domain itself", "https://" + std::string(deployment::kCodeHostReleaseAssetDomain) + "/bare",
       "/bare"},
  };
  for (const auto& c : refused) {
    use(body, "https://" + kCodeHost + "/start");
    host->route("/start", redirect(c.location));
    host->route(c.path, ScriptedReply::Text(body));
    EXPECT_EQ(install(), "unavailable") << c.name;
    EXPECT_EQ(host->count(c.path), 0) << c.name;
  }
  EXPECT_TRUE(m.opened->empty());
}

TEST_F(InstallerDownload, AnOpenerFailureKeepsTheCheckedFile) {
  host->route(kPath, ScriptedReply::Text(body));
  // By now the file has matched its digest, so a failing opener changes the returned code but is
  // no reason to delete it.
  m.openFails = true;
  EXPECT_EQ(install(), "launch_failed");
  ASSERT_EQ(installers().size(), 1u);
  EXPECT_EQ(read(installers()[0]), body);
}

TEST_F(InstallerDownload, TwoCallsRunOneAfterTheOther) {
  host->route(kPath, ScriptedReply::Text(body));
  std::string a, b;
  // Both threads use the same settings and host, but each writes its own string, which is read
  // only after the joins.
  std::thread first([&] { a = install(); });
  std::thread second([&] { b = install(); });
  first.join();
  second.join();
  EXPECT_EQ(a, "");
  EXPECT_EQ(b, "");
  ASSERT_EQ(m.opened->size(), 2u);
  // The later call cleared the earlier one's installer before it downloaded.
  const auto files = installers();
  ASSERT_EQ(files.size(), 1u);
  // The one remaining file is the second to be opened and the first is gone, an outcome that fits
  // only complete runs in sequence.
  EXPECT_EQ(files[0], m.opened->at(1));
  EXPECT_FALSE(fs::exists(m.opened->at(0)));
}

TEST_F(InstallerDownload, OnlyARowWithAPinnedDigestIsDownloaded) {
  host->route(kPath, ScriptedReply::Text(body));
  static const std::string url = "https://" + kChatboxHost + kPath;
  // A catalogue row carries the digest as base64 text, whereas the InstallerSha512 built in use
  // takes the plain result of sha512. Both strings are static so that rows referring to their text
  // cannot outlive it.
  static const std::string pinned = base::base64Encode(base::sha512(body));
  // The two tables differ in the digest alone, so nothing else can explain the different outcomes.
  const auto rows = [&](std::string_view digest) {
    return std::vector<InstallerRow>{{DesktopInstaller::Chatbox, targets::TargetPlatform::Windows, "x86_64", kFileName,
                                      url, body.size(), digest, ""}};
  };
  // Captures the table by copy, since the argument is a temporary, and fixes the processor so the
  // test behaves the same on other machines.
  const auto lookupIn = [](std::vector<InstallerRow> table) {
    return [table](DesktopInstaller i, targets::TargetPlatform p) {
      return installer_catalogue_in(table, i, p, "x86_64");
    };
  };
  // Without a digest: refused before a single request, and no folder made.
  settings.lookup = lookupIn(rows(""));
  EXPECT_EQ(install(), "no_pinned_digest");
  EXPECT_EQ(host->count(kPath), 0);
  EXPECT_FALSE(fs::exists(m / "local"));
  EXPECT_TRUE(m.opened->empty());
  // With one: fetched, proved and started as before.
  settings.lookup = lookupIn(rows(pinned));
  EXPECT_EQ(install(), "");
  // The count runs across both installs, so exactly one request also confirms that the refused
  // attempt sent none.
  EXPECT_EQ(host->count(kPath), 1);
  EXPECT_EQ(m.opened->size(), 1u);
}

TEST_F(InstallerDownload, NoLocalDataFolderIsInternal) {
  host->route(kPath, ScriptedReply::Text(body));
  // Without LOCALAPPDATA there is no place to put the download, and this gives internal even
  // though the host has a good file ready.
  m.env.clear();
  EXPECT_EQ(install(), "internal");
}

TEST(InstallerCommand, ClaudeDesktopHasNoWindowsInstallerAndTouchesNoNetwork) {
  TargetMachine m;
  m.platform = targets::TargetPlatform::Windows;
  m.env = {{"LOCALAPPDATA", (m / "local").string()}};
  InstallerDownloadSettings settings = default_installer_settings();
  settings.connectTo = {"*:443:127.0.0.1:1", "*:80:127.0.0.1:1"};  // would fail fast if anything were sent
  for (auto installer : {DesktopInstaller::ClaudeDesktop, DesktopInstaller::CodexDesktop}) {
    auto r = desktop_client_install(m.host(), installer, settings);
    EXPECT_EQ(codeOf(r), "unavailable");
  }
  // The data folder is created only when a download gets that far, so its absence shows that the
  // refusal came first.
  EXPECT_FALSE(fs::exists(m / "local"));
  EXPECT_TRUE(m.opened->empty());

  // Through the dispatcher.
  testing::FakeApp app;
  ManagedStates states;
  testing::InlineRuntime runtime;
  // A named copy, because Services takes a pointer to the host and the dispatcher uses it in both
  // calls below.
  const auto h = m.host();
  Dispatcher dispatcher{Services{&app, &states, &runtime, &h}};
  Answer got;
  dispatcher.invoke_handler(
      Call{"desktop_client_install", {{"installer", "claude_desktop"}}, "main", [&](Answer a) { got = a; }, {}});
  EXPECT_EQ(got.value.dump(), R"({"code":"unavailable"})");
  dispatcher.invoke_handler(
      Call{"desktop_client_install", {{"installer", "lobehub"}}, "main", [&](Answer a) { got = a; }, {}});
  // An unknown installer name fails while the arguments are read and is answered with a plain
  // string; a known one without a row gets the object with a code.
  EXPECT_TRUE(got.value.is_string());  // the invalid-argument text
  EXPECT_FALSE(fs::exists(m / "local"));
}

TEST(InstallerCommand, TheShippedLookupTakesTheRunningPlatformAndProcessor) {
  const auto lookup = default_installer_settings().lookup;
  // An empty result means a processor that is not recognised, as 386 is at the end of this test;
  // the expectations below could not be chosen for it.
  const std::string_view arch = installer_arch(platform::currentArch());
  ASSERT_FALSE(arch.empty()) << "a processor the catalogue has no rows for";
  // Claude's installer exists only for macOS, with a file per processor.
  auto claude = lookup(DesktopInstaller::ClaudeDesktop, targets::TargetPlatform::MacOS);
  ASSERT_TRUE(claude) << codeOf(claude);
  EXPECT_EQ(claude->url.pathname(),
            arch == "x86_64" ? "/claude-science/latest/mac-x64.dmg" : "/claude-science/latest/mac-arm64.dmg");
  EXPECT_EQ(codeOf(lookup(DesktopInstaller::ClaudeDesktop, targets::TargetPlatform::Windows)), "unavailable");
  // Chatbox on Linux is this processor's package, or refused for want of its
  // digest in a build without one.
  auto chatbox = lookup(DesktopInstaller::Chatbox, targets::TargetPlatform::Linux);
  const std::string_view digest =
      arch == "x86_64" ? deployment::kChatboxLinuxX64Digest : deployment::kChatboxLinuxArm64Digest;
  // The digest compiled into this build decides the branch, so the test holds for builds with and
  // without one.
  if (digest.empty()) {
    EXPECT_EQ(codeOf(chatbox), "no_pinned_digest");
  } else {
    ASSERT_TRUE(chatbox) << codeOf(chatbox);
    EXPECT_EQ(chatbox->file_name, arch == "x86_64" ? "Chatbox-1.22.3-amd64.deb" : "Chatbox-1.22.3-arm64.deb");
  }
  // Other spellings of a processor are folded into the one the catalogue rows use: amd64 becomes
  // x86_64 and arm64 becomes aarch64.
  EXPECT_EQ(installer_arch("amd64"), "x86_64");
  EXPECT_EQ(installer_arch("arm64"), "aarch64");
  EXPECT_EQ(installer_arch("386"), "");
}

TEST(InstallerCommand, ABuildWithoutTheDigestRefusesTheShippedDownloadWithoutTouchingTheNetwork) {
  // With a digest pinned the refusal examined here cannot occur, so the test is skipped rather
  // than failed.
  if (!deployment::kChatboxWindowsX64Digest.empty()) GTEST_SKIP() << "this build pins the Chatbox installer";
  TargetMachine m;
  m.platform = targets::TargetPlatform::Windows;
  m.env = {{"LOCALAPPDATA", (m / "local").string()}};
  InstallerDownloadSettings settings = default_installer_settings();
  settings.connectTo = {"*:443:127.0.0.1:1", "*:80:127.0.0.1:1"};  // would fail fast if anything were sent
  // Copied out before the member is replaced; a wrapper that called settings.lookup itself would
  // recurse without end.
  const auto lookup = settings.lookup;
  int looked = 0;
  settings.lookup = [&](DesktopInstaller i, targets::TargetPlatform p) {
    ++looked;
    EXPECT_EQ(p, targets::TargetPlatform::Windows);
    return lookup(i, p);
  };
  EXPECT_EQ(codeOf(desktop_client_install(m.host(), DesktopInstaller::Chatbox, settings)), "no_pinned_digest");
  // The catalogue is asked once, and its refusal ends the call before a folder is made or a file
  // opened.
  EXPECT_EQ(looked, 1);
  EXPECT_FALSE(fs::exists(m / "local"));
  EXPECT_TRUE(m.opened->empty());
}

}  // namespace
}  // namespace tollvane::desktop::handoff
