// vscode_handoff_start end to end inside the process: a fake editor script
// that lists and installs the extension, a fake Open VSX host over HTTPS on
// loopback with a test CA, a fake sidecar printing the credential, and the
// hand-off fetched from the loopback server the URI names.
#include "desktop/src/handoff/vscode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "base/crypto.h"
#include "base/deployment.h"
#include "base/fs.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/desktop/target_fakes.h"
#include "tests/support/raw_conn.h"
#include "tests/support/scripted_https_host.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop::handoff {
namespace {

using namespace std::chrono_literals;
using testsupport::ScriptedHTTPSHost;
using testsupport::ScriptedReply;
namespace fs = std::filesystem;

// The tests count requests per path, which tells a look-up of the release record from a download
// of the package. The version stands in both paths and in the record below, so all three change
// together.
const std::string kRecordPath = "/api/tollvane-ai/tollvane-vscode/2.1.0";
const std::string kFilePath = "/api/tollvane-ai/tollvane-vscode/2.1.0/file/tollvane-ai.tollvane-vscode-2.1.0.vsix";
// The record that passes. ReleaseRecordChecksStopBeforeTheDownload varies its version, its
// downloadable flag and its length.
const std::string kRelease =
    R"({"namespace":"tollvane-ai","name":"tollvane-vscode","version":"2.1.0","downloadable":true,"files":{}})";
// Goes into a shell script between single quotes, so it must not contain one itself. The first
// test expects the same text, byte for byte, as the body of the credential reply.
const std::string kCredential = R"({"version":1,"base_url":"https://relay.example/v1","api_key":"sk-relay-7"})";

class VscodeHandoff : public ::testing::Test {
 protected:
  void SetUp() override {
    pki = testsupport::makeTestPKI(tmp.path(), {"localhost"});
    registry = std::make_unique<ScriptedHTTPSHost>(pki);
    package = "PK-vsix-" + std::string(1000, 'x');
    registry->route(kRecordPath, ScriptedReply::Text(kRelease));
    registry->route(kFilePath, ScriptedReply::Text(package));
    // Requests start at the registry's own address; localhost is the second permitted host, where
    // a redirect may lead. Both names reach the same scripted server, which RedirectPolicy relies
    // on.
    options.hosts = {registry->url(), "localhost"};
    options.caFile = pki.rootCert;
    // Digest of exactly the bytes routed above. A test that serves another package and expects
    // success has to set this again.
    options.expectedSha256 = base::sha256(package);
    options.tempDir = tmp.path() / "tmp";
    // Short-lived servers, so that the runtime's tasks end soon after a test.
    options.server.lifetime = 1s;
    options.requestTimeout = 20s;
    // tempDirEmpty() needs the folder to exist, since fs::is_empty throws on a missing path.
    fs::create_directories(options.tempDir);
    // The editor: lists the extension once installed; installs by copying.
    const fs::path state = tmp.path() / "editor";
    fs::create_directories(state);
    editorLog = state / "log";
    // The script logs its arguments before it looks at them, so calls it rejects with 2 are logged
    // too. Listing exits 0 whether or not the extension is there; only the printed name differs.
    // An installation sets the marker only if the copy succeeded, yet exits 0 either way.
    // INSTALL_DELAY, when unset, means no pause.
    m.file("sysroot/usr/bin/code", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + editorLog.string() +
                                       "'\ncase \"$1\" in\n"
                                       "--list-extensions) [ -f '" +
                                       (state / "installed").string() +
                                       "' ] && echo tollvane-ai.tollvane-vscode; exit 0;;\n"
                                       "--install-extension) sleep \"${INSTALL_DELAY:-0}\"; cp \"$2\" '" +
                                       (state / "package.vsix").string() + "' && touch '" +
                                       (state / "installed").string() + "'; exit 0;;\nesac\nexit 2\n");
    // Only the existence of this file counts: writing it empty makes the extension listed,
    // removing it makes the next hand-off install again.
    installedMarker = state / "installed";
    installedCopy = state / "package.vsix";
    sidecar(0, kCredential);
  }

  // Rewrites the same script on each call, so a test can change the outcome between two starts.
  // The text is printed before the exit, which lets a failing sidecar still print a valid
  // credential.
  void sidecar(int exitCode, const std::string& out) {
    app.program =
        testing::writeScript(tmp.path() / "sidecar", "printf '%s\\n' '" + out + "' \nexit " + std::to_string(exitCode));
  }
  // A log that was never written reads as "", the same as an editor that was never called.
  std::string editorCalls() { return base::readFile(editorLog).value_or(""); }
  bool tempDirEmpty() { return fs::is_empty(options.tempDir); }

  // Uses the fixture's options and sidecar as they stand at the call, so a test changes them
  // first. Repeated starts in one test share the registry's counts, the editor's log and the list
  // of opened URIs.
  base::Result<base::ojson> start() { return vscode_handoff_start(app, m.host(), runtime, options); }

  // Members are destroyed in reverse order: the runtime goes before the machine, the options, the
  // registry and this folder, which holds the scripts and files of all the others. Keep the folder
  // first.
  testsupport::TempDir tmp;
  testsupport::TestPKI pki;
  std::unique_ptr<ScriptedHTTPSHost> registry;
  std::string package;
  VscodeHandoffOptions options;
  testing::TargetMachine m;
  testing::SidecarApp app;
  testing::ThreadRuntime runtime;
  fs::path editorLog, installedMarker, installedCopy;
};

TEST_F(VscodeHandoff, InstallsTheExtensionAndServesTheCredentialOnce) {
  options.server.lifetime = 60s;
  auto r = start();
  ASSERT_TRUE(r) << codeOf(r);
  EXPECT_EQ(r->dump(), R"({"expires_in_seconds":60})");
  ASSERT_EQ(m.opened->size(), 1u);
  std::smatch match;
  const std::string uri = m.opened->at(0);
  // regex_match covers the whole URI, so an extra parameter would fail here. The nonce is 64
  // lowercase hex digits, that is 32 bytes.
  ASSERT_TRUE(std::regex_match(
      uri, match, std::regex(R"(vscode://tollvane-ai\.tollvane-vscode/connect\?port=(\d+)&nonce=([0-9a-f]{64}))")))
      << uri;
  const auto port = static_cast<std::uint16_t>(std::stoi(match[1]));
  const std::string nonce = match[2];

  EXPECT_EQ(registry->lastHeader(kRecordPath, "User-Agent"), "Tollvane-Connect");
  EXPECT_EQ(base::readFile(installedCopy).value_or(""), package);
  // Only the folder and the start of the file name are fixed; the rest of the name is left open.
  EXPECT_NE(editorCalls().find("--install-extension " + options.tempDir.string() + "/tollvane-vscode-"),
            std::string::npos)
      << editorCalls();
  EXPECT_TRUE(tempDirEmpty()) << "the package is removed after the installation";

  // Carries the blank line that ends the request, so it has to be appended last.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  testsupport::RawConn get(port, 5s);
  get.send("GET /credential?nonce=" + nonce + " HTTP/1.1\r\n" + host);
  const std::string reply = get.readToEnd();
  // The blank line in front of the JSON pins the credential to the very start of the body.
  EXPECT_NE(reply.find("\r\n\r\n" +
                       std::string(R"({"version":1,"base_url":"https://relay.example/v1","api_key":"sk-relay-7"})")),
            std::string::npos)
      << reply;
  testsupport::RawConn ack(port, 5s);
  ack.send("POST /ack?nonce=" + nonce + " HTTP/1.1\r\n" + host);
  EXPECT_EQ(ack.readToEnd().substr(0, 23), "HTTP/1.1 204 No Content");
  // The 204 alone does not show that the port is closed, so the refusal is checked after the
  // drain.
  runtime.drain();
  testsupport::RawConn after(port, 1s);
  EXPECT_FALSE(after.connected());
}

TEST_F(VscodeHandoff, AnotherUsersConnectionIsRefusedAndTheEditorGetsTheKeyOnce) {
  // The call returns an error if there is one, so false means that the marker was written.
  ASSERT_FALSE(base::writeFileAtomic(installedMarker, ""));
  options.server.lifetime = 60s;
  // The system's owner lookup, but for the first connection, which the test
  // marks as another user's.
  std::atomic<int> connections{0};
  // One call may ask about several connections, so the counter runs over connections, not calls.
  // Only the very first answer is overwritten; the later ones keep what the system said.
  options.peerOwner = [&](const std::vector<platform::TcpConnection>& asked) {
    auto own = system_peer_owner_check()(asked);
    for (std::size_t i = 0; i < asked.size(); ++i)
      if (connections++ == 0) own[i] = false;
    return own;
  };
  auto r = start();
  ASSERT_TRUE(r) << codeOf(r);
  ASSERT_EQ(m.opened->size(), 1u);
  std::smatch match;
  const std::string uri = m.opened->at(0);
  ASSERT_TRUE(std::regex_match(uri, match, std::regex(R"(vscode://[^?]+\?port=(\d+)&nonce=([0-9a-f]{64}))"))) << uri;
  const auto port = static_cast<std::uint16_t>(std::stoi(match[1]));
  const std::string request = "GET /credential?nonce=" + std::string(match[2]) +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";

  // Another user read the URI first: the right nonce and Host, and the
  // connection is closed without a byte of answer.
  {
    testsupport::RawConn other(port, 5s);
    ASSERT_TRUE(other.connected());
    other.send(request);
    bool ended = false;
    // An empty reply could also come from a read that timed out; `ended` shows that the server
    // closed the connection.
    EXPECT_EQ(other.readToEnd(&ended), "");
    EXPECT_TRUE(ended);
  }

  // The editor still gets the key, once.
  testsupport::RawConn editor(port, 5s);
  editor.send(request);
  // The refused connection carried the same nonce, so this also shows that a refusal does not use
  // the nonce up.
  EXPECT_NE(editor.readToEnd().find(R"("api_key":"sk-relay-7")"), std::string::npos);
  testsupport::RawConn again(port, 5s);
  again.send(request);
  // The credential has been handed out but not acknowledged: the server still answers, with a
  // conflict instead of the key, and still takes the acknowledgement below.
  EXPECT_EQ(again.readToEnd().substr(0, 21), "HTTP/1.1 409 Conflict");
  testsupport::RawConn ack(port, 5s);
  ack.send("POST /ack?nonce=" + std::string(match[2]) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\n\r\n");
  EXPECT_EQ(ack.readToEnd().substr(0, 23), "HTTP/1.1 204 No Content");
}

TEST_F(VscodeHandoff, AnExtensionAlreadyListedIsNotDownloaded) {
  ASSERT_FALSE(base::writeFileAtomic(installedMarker, ""));
  auto r = start();
  ASSERT_TRUE(r) << codeOf(r);
  EXPECT_EQ(registry->count(kRecordPath), 0);
  // The exact log proves two things: the editor was asked once, and no installation followed.
  EXPECT_EQ(editorCalls(), "--list-extensions\n");
}

TEST_F(VscodeHandoff, WithoutAPinnedDigestTheExtensionIsNotFetched) {
  const fs::path ran = tmp.path() / "sidecar-ran";
  // This sidecar leaves a file behind when it runs, so the file's absence proves that it was not
  // started.
  app.program = testing::writeScript(tmp.path() / "sidecar2", "touch '" + ran.string() + "'");
  options.expectedSha256.clear();
  auto r = start();
  ASSERT_FALSE(r);
  EXPECT_EQ(codeOf(r), "no_pinned_digest");
  EXPECT_EQ(registry->count(kRecordPath), 0);
  EXPECT_EQ(registry->count(kFilePath), 0);
  // The editor is asked first, and the missing digest ends the hand-off before any request to the
  // registry.
  EXPECT_EQ(editorCalls(), "--list-extensions\n");
  EXPECT_FALSE(fs::exists(ran));
  EXPECT_TRUE(m.opened->empty());
  // An extension already installed needs no digest: the hand-off goes on.
  ASSERT_FALSE(base::writeFileAtomic(installedMarker, ""));
  sidecar(0, kCredential);
  EXPECT_TRUE(start());
  // The shipped options carry the build's digest, or none.
  EXPECT_EQ(defaultVscodeHandoffOptions().expectedSha256.size(), deployment::kEditorExtensionSha256.empty() ? 0u : 32u);
}

TEST_F(VscodeHandoff, NoEditorIsNotInstalledBeforeAnythingRuns) {
  fs::remove(m / "sysroot/usr/bin/code");
  const fs::path ran = tmp.path() / "sidecar-ran";
  app.program = testing::writeScript(tmp.path() / "sidecar2", "touch '" + ran.string() + "'");
  auto r = start();
  ASSERT_FALSE(r);
  EXPECT_EQ(codeOf(r), "not_installed");
  EXPECT_FALSE(fs::exists(ran));
  EXPECT_EQ(registry->count(kRecordPath), 0);
}

TEST_F(VscodeHandoff, SidecarOutcomes) {
  // With the extension listed, no download takes part and the sidecar alone decides the outcome.
  ASSERT_FALSE(base::writeFileAtomic(installedMarker, ""));
  struct Case {
    int exit;
    std::string out;
    std::string code;
  };
  // The first case prints a valid credential but exits with 1, so the exit code outweighs the
  // output. The second is well-formed and differs in its plain http address.
  for (const auto& c :
       std::vector<Case>{{1, kCredential, "not_signed_in"},
                         {0, R"({"version":1,"base_url":"http://relay.example/v1","api_key":"k"})", "invalid_protocol"},
                         {0, "not json", "invalid_protocol"}}) {
    sidecar(c.exit, c.out);
    auto r = start();
    ASSERT_FALSE(r) << c.out;
    EXPECT_EQ(codeOf(r), c.code) << c.out;
  }
  EXPECT_TRUE(m.opened->empty());
}

TEST_F(VscodeHandoff, AFailedOpenStopsTheServer) {
  ASSERT_FALSE(base::writeFileAtomic(installedMarker, ""));
  m.openFails = true;
  auto r = start();
  ASSERT_FALSE(r);
  EXPECT_EQ(codeOf(r), "launch_failed");
  // The fake records the URI even when the opening fails, which is how the test learns the port to
  // probe.
  ASSERT_EQ(m.opened->size(), 1u);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(m.opened->at(0), match, std::regex(R"(port=(\d+))")));
  testsupport::RawConn probe(static_cast<std::uint16_t>(std::stoi(match[1])), 1s);
  EXPECT_FALSE(probe.connected());
}

TEST_F(VscodeHandoff, PackageSizeAndDigestChecks) {
  // The shipped cap is 32 MiB. Its edges are tested at a cap that a few
  // reads reach, off their size: a loaded machine's sanitizer build did not
  // get 32 MiB through the test's request limit.
  EXPECT_EQ(defaultVscodeHandoffOptions().packageCap, std::size_t{33554432});
  options.packageCap = 200000;
  const std::size_t cap = options.packageCap;
  const std::string exact(cap, 'v');
  struct Case {
    std::string name;
    ScriptedReply reply;
    std::string digestOf;
    std::string code;  // "" for success
  };
  ScriptedReply overDeclared = ScriptedReply::Text(std::string(cap + 1, 'v'));
  ScriptedReply overUndeclared = ScriptedReply::Text(std::string(cap + 1, 'v'));
  // Without a declared length the body ends when the connection closes, so the excess can only be
  // noticed while reading.
  overUndeclared.closeDelimited = true;
  std::string changed = package;
  // Index 10 lies past the eight characters of "PK-vsix-", so one 'x' becomes 'y'. The length
  // stays the same and only the digest can tell.
  changed[10] ^= 1;
  // The oversized and empty cases pin the digest of the very bytes served, so a wrong digest
  // cannot be the reason for their refusal.
  const std::vector<Case> cases = {
      {"exactly the cap", ScriptedReply::Text(exact), exact, ""},
      {"one byte over, declared", overDeclared, std::string(cap + 1, 'v'), "invalid_protocol"},
      {"one byte over, received", overUndeclared, std::string(cap + 1, 'v'), "invalid_protocol"},
      {"empty", ScriptedReply::Text(""), "", "invalid_protocol"},
      {"a changed byte", ScriptedReply::Text(changed), package, "invalid_protocol"},
      {"not found", ScriptedReply::Text("", 404), package, "unavailable"},
  };
  for (const auto& c : cases) {
    // The first case succeeds and leaves the extension listed; without this the later cases would
    // skip the download. Removing a missing file is no error.
    fs::remove(installedMarker);
    registry->route(kFilePath, c.reply);
    options.expectedSha256 = base::sha256(c.digestOf);
    auto r = start();
    if (c.code.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << codeOf(r);
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(codeOf(r), c.code) << c.name;
    }
    EXPECT_TRUE(tempDirEmpty()) << c.name;
  }
}

TEST_F(VscodeHandoff, ReleaseRecordChecksStopBeforeTheDownload) {
  struct Case {
    std::string name;
    ScriptedReply reply;
    std::string code;
  };
  // The padded record is still valid JSON, as trailing spaces are allowed, so only its size can
  // get it refused. Wrong content gives invalid_protocol, a failing server unavailable.
  const std::vector<Case> cases = {
      {"other version",
       ScriptedReply::Text(
           R"({"namespace":"tollvane-ai","name":"tollvane-vscode","version":"2.1.1","downloadable":true})"),
       "invalid_protocol"},
      {"not downloadable",
       ScriptedReply::Text(
           R"({"namespace":"tollvane-ai","name":"tollvane-vscode","version":"2.1.0","downloadable":false})"),
       "invalid_protocol"},
      {"over 1 MiB", ScriptedReply::Text(kRelease + std::string(kReleaseRecordCap, ' ')), "invalid_protocol"},
      {"server error", ScriptedReply::Text("", 503), "unavailable"},
  };
  for (const auto& c : cases) {
    registry->route(kRecordPath, c.reply);
    auto r = start();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(codeOf(r), c.code) << c.name;
  }
  // Counted over all the cases together: not one of them got as far as the package.
  EXPECT_EQ(registry->count(kFilePath), 0);
}

TEST_F(VscodeHandoff, RedirectPolicy) {
  // The scheme has a colon too, so the port is what follows the last one.
  const std::string port = registry->url().substr(registry->url().rfind(':') + 1);
  auto redirect = [](const std::string& to) {
    ScriptedReply r;
    r.status = 302;
    r.headers = {{"Location", to}};
    return r;
  };
  // Four redirects, one of them relative and the last to the content host,
  // are followed.
  registry->route("/hop1", redirect(registry->url() + "/hop2"));
  // Resolved against /hop2, this gives /hop3 on the same host.
  registry->route("/hop2", redirect("hop3"));
  registry->route("/hop3", redirect("https://localhost:" + port + "/final"));
  registry->route("/final", ScriptedReply::Text(package));
  registry->route(kFilePath, redirect(registry->url() + "/hop1"));
  auto ok = start();
  EXPECT_TRUE(ok) << codeOf(ok);

  struct Case {
    std::string name;
    ScriptedReply reply;
  };
  const std::vector<Case> cases = {
      {"to plain http", redirect("http://127.0.0.1:" + port + "/final")},
      {"to a third host", redirect("https://127.0.0.2:" + port + "/final")},
      {"a fifth redirect", redirect(registry->url() + "/hop0")},
      {"another scheme", redirect("ftp://127.0.0.1:" + port + "/final")},
  };
  // Puts one more step before the chain that passed: package path, hop0, hop1, hop2, hop3, final
  // makes five redirects instead of four.
  registry->route("/hop0", redirect(registry->url() + "/hop1"));
  for (const auto& c : cases) {
    fs::remove(installedMarker);
    registry->route(kFilePath, c.reply);
    auto r = start();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(codeOf(r), "unavailable") << c.name;
    EXPECT_TRUE(tempDirEmpty()) << c.name;
  }
}

TEST_F(VscodeHandoff, TwoSimultaneousHandoffsDownloadAndInstallOnce) {
  // Keeps the first installation busy for half a second, so that the other hand-off arrives while
  // it runs.
  testsupport::ScopedEnv delay{"INSTALL_DELAY", "0.5"};
  // Placeholders that each thread overwrites with its own result; they are read only after both
  // joins.
  base::Result<base::ojson> a = commandError("unset"), b = commandError("unset");
  std::thread ta([&] { a = start(); });
  std::thread tb([&] { b = start(); });
  ta.join();
  tb.join();
  ASSERT_TRUE(a) << codeOf(a);
  ASSERT_TRUE(b) << codeOf(b);
  EXPECT_EQ(registry->count(kFilePath), 1);
  const std::string calls = editorCalls();
  std::size_t installs = 0;
  for (auto at = calls.find("--install-extension"); at != std::string::npos;
       at = calls.find("--install-extension", at + 1))
    ++installs;
  EXPECT_EQ(installs, 1u) << calls;
  ASSERT_EQ(m.opened->size(), 2u);
  // The hand-offs share the installation but not the URI: each gets its own.
  EXPECT_NE(m.opened->at(0), m.opened->at(1));
}

}  // namespace
}  // namespace tollvane::desktop::handoff
