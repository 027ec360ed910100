// The self-updater against packages signed by Debian's minisign and served
// by loopback HTTPS hosts with a test CA.
#include <gtest/gtest.h>

#include <map>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/minisign.h"
#include "desktop/src/update/updater_commands.h"
#include "tests/support/fake_service.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/minisign_tool.h"
#include "tests/support/raw_conn.h"
#include "tests/support/scripted_https_host.h"
#include "tests/support/tar_writer.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop {
namespace {

namespace fs = std::filesystem;
using testsupport::ScriptedReply;
using testsupport::TarSpec;

// Fixture for the whole update path. Each test gets a temporary folder with two signing keys, a
// scripted HTTPS host, an install folder holding two old files, and an UpdaterState that ties
// these together. A test signs package bytes, puts the signature in a manifest, serves both, and
// then runs the updater commands on state.
class SignedUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp also keeps the test body from running, so no test meets the host
    // pointer while it is still null.
    if (!testsupport::haveMinisign()) GTEST_SKIP() << "minisign is not installed (scripts/install-deps)";
    key = testsupport::makeMinisignKey(tmp.path(), "release");
    // Only key goes into the settings as the public key. What otherKey signs is a well-formed
    // signature that the updater must still turn down.
    otherKey = testsupport::makeMinisignKey(tmp.path(), "other");
    pki = testsupport::makeTestPKI(tmp.path(), {"localhost"});
    host = std::make_unique<testsupport::ScriptedHTTPSHost>(pki);
    layout.dir = tmp / "install";
    fs::create_directories(layout.dir);
    fs::create_directories(tmp / "downloads");
    // writeFileAtomic returns an error value, so false means the file was written.
    ASSERT_FALSE(base::writeFileAtomic(layout.dir / "tollvane_connect", "old app", {.mode = 0755}));
    ASSERT_FALSE(base::writeFileAtomic(layout.dir / "tollvane-sidecar", "old sidecar", {.mode = 0755}));

    state.settings.endpoints = {host->url() + "/latest.json"};
    state.settings.pubkey = key.publicKeyFileText;
    // Every version in these tests is measured against this one. It is a setting and does not
    // follow what gets installed, so 0.29.0 is offered again after an earlier install in the same
    // test.
    state.settings.currentVersion = "0.28.8";
    // manifestFor uses the same key for its platforms entry, so the manifest fits whatever machine
    // runs the test.
    state.settings.platform = currentPlatformKey();
    state.settings.caFile = pki.rootCert;
    state.installer = platformUpdateInstaller(layout);
    // Kept apart from the install folder, so that a test can check each of them alone: downloads
    // must end empty, and the install folder must end changed or untouched.
    state.downloadDir = tmp / "downloads";
  }

  // A package file with the given entries; its bytes.
  std::string packageBytes(const std::vector<TarSpec>& entries = {TarSpec::File("tollvane_connect", "new app"),
                                                                  TarSpec::File("tollvane-sidecar", "new sidecar")}) {
    return testsupport::makeTarGz(entries);
  }
  // Signs bytes with k and returns the signature text. comment becomes the trusted comment, in
  // which the updater looks for the version, and legacy picks the form that is not pre-hashed.
  // Every call overwrites the same to-sign file, so only the returned text may be kept.
  std::string sign(const std::string& bytes, const std::string& comment, const testsupport::MinisignKey& k,
                   bool legacy = false) {
    const fs::path f = tmp / "to-sign";
    EXPECT_FALSE(base::writeFileAtomic(f, bytes, {}));
    return testsupport::minisignSign(k, f, comment, legacy);
  }
  // Builds a manifest for this platform; an empty url stands for the package route on host. The
  // version and the signature are not compared here, which lets a test pair a manifest with a
  // signature made for another version.
  std::string manifestFor(const std::string& version, const std::string& signature, const std::string& url = "") {
    base::ojson m = base::ojson::object();
    m["version"] = version;
    m["notes"] = "Notes of " + version;
    m["pub_date"] = "2026-12-01T10:00:00Z";
    m["platforms"][currentPlatformKey()] = {{"url", url.empty() ? host->url() + "/pkg.tar.gz" : url},
                                            {"signature", signature}};
    return m.dump();
  }
  // Serves a manifest and a package.
  void serve(const std::string& manifest, ScriptedReply package) {
    // The loops call serve once per case and count on the new replies taking the place of the
    // earlier ones.
    host->route("/latest.json", ScriptedReply::Text(manifest));
    host->route("/pkg.tar.gz", std::move(package));
  }

  // What one pass gave. install keeps its default value when the check failed or offered nothing,
  // so look at check first.
  struct Run {
    Answer check, install;
    std::vector<base::ojson> events;
  };
  // Runs the two commands in order: the check yields a handle, rid, and the install names the
  // offer by that handle alone.
  Run checkAndInstall() {
    Run r;
    r.check = updater_check(state, base::ojson::object());
    // A null value with ok set means that no newer version was found, so there is no rid to
    // install.
    if (!r.check.ok || r.check.value.is_null()) return r;
    // The callback holds r by reference, so it may only be called before this function returns.
    Channel ch(7, [&](std::uint64_t, std::uint64_t, const base::ojson& m) { r.events.push_back(m); });
    r.install = updater_download_and_install(state, {{"rid", r.check.value["rid"]}}, ch);
    return r;
  }

  // Declared first and so destroyed last: the folder outlives the host and the state, whose files
  // and paths lie in it.
  testsupport::TempDir tmp;
  testsupport::MinisignKey key, otherKey;
  testsupport::TestPKI pki;
  std::unique_ptr<testsupport::ScriptedHTTPSHost> host;
  InstallLayout layout;
  UpdaterState state;
};

TEST_F(SignedUpdate, AVerifiedNewerPackageIsInstalledWithProgress) {
  const std::string pkg = packageBytes();
  struct Case {
    std::string name, signature;
  };
  // All three forms must be accepted. In the first, the version follows another field of the
  // trusted comment; the second has no "version:" field at all; the third is the whole signature
  // text encoded once more.
  const std::vector<Case> cases = {
      {"pre-hashed", sign(pkg, "timestamp:1765000000 version:0.29.0", key)},
      {"legacy", sign(pkg, "tollvane-connect 0.29.0", key, true)},
      {"signature as Base64", base::base64Encode(sign(pkg, "version:0.29.0", key))},
  };
  for (const auto& c : cases) {
    // Puts the old files back, since the previous case replaced them. Without this, the content
    // checks below would pass from the second case on even if nothing was installed.
    ASSERT_FALSE(base::writeFileAtomic(layout.dir / "tollvane_connect", "old app", {.mode = 0755}));
    ASSERT_FALSE(base::writeFileAtomic(layout.dir / "tollvane-sidecar", "old sidecar", {.mode = 0755}));
    serve(manifestFor("0.29.0", c.signature), ScriptedReply::Text(pkg));
    Run r = checkAndInstall();
    ASSERT_TRUE(r.check.ok) << c.name << ": " << r.check.value;
    EXPECT_EQ(r.check.value["version"], "0.29.0");
    EXPECT_EQ(r.check.value["currentVersion"], "0.28.8");
    EXPECT_EQ(r.check.value["date"], "2026-12-01T10:00:00Z");
    EXPECT_EQ(r.check.value["body"], "Notes of 0.29.0");
    ASSERT_TRUE(r.install.ok) << c.name << ": " << r.install.value;
    EXPECT_EQ(testsupport::readText(layout.dir / "tollvane_connect"), "new app") << c.name;
    EXPECT_EQ(testsupport::readText(layout.dir / "tollvane-sidecar"), "new sidecar") << c.name;
    // Started with the length, chunks adding up to it, finished last.
    ASSERT_GE(r.events.size(), 3u);
    EXPECT_EQ(r.events.front()["event"], "Started");
    EXPECT_EQ(r.events.front()["data"]["contentLength"], pkg.size());
    std::size_t sum = 0;
    // Leaves out the first and the last event. With five events, i takes 1, 2 and 3; the size
    // check above makes sure there is at least one between them.
    for (std::size_t i = 1; i + 1 < r.events.size(); ++i) {
      EXPECT_EQ(r.events[i]["event"], "Progress");
      sum += r.events[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(sum, pkg.size());
    EXPECT_EQ(r.events.back(), base::ojson({{"event", "Finished"}}));
    EXPECT_TRUE(fs::is_empty(tmp / "downloads")) << c.name;
  }
}

// In each case the manifest passes the check and the refusal comes from the install step, with its
// own error text and no trace in either folder.
TEST_F(SignedUpdate, EachUnprovenPackageIsRefusedAndTheAppStaysAsItWas) {
  const std::string pkg = packageBytes();
  const std::string good = sign(pkg, "version:0.29.0", key);
  std::string tampered = pkg;
  // Flips one bit and keeps the length, so the size cannot give the change away and the signature
  // has to.
  tampered[tampered.size() / 2] ^= 0x01;
  auto cut = ScriptedReply::Text(pkg);
  cut.cutAfter = pkg.size() / 2;
  auto stalled = ScriptedReply::Text(pkg);
  stalled.stall = true;
  // Every download but the stalled one must finish within it, however
  // loaded the machine: far above what they take.
  state.settings.downloadTimeout = std::chrono::seconds(6);
  // The two good entries come first and the whole package is signed with the right key, so it is
  // the path of the third entry that must stop the install, before the first two take effect.
  const std::string evil =
      packageBytes({TarSpec::File("tollvane_connect", "new app"), TarSpec::File("tollvane-sidecar", "new sidecar"),
                    TarSpec::File("../escaped", "x")});
  // A signature line with another algorithm tag, the rest kept.
  std::string wrongTag = good;
  {
    // The second line of a signature file is Base64 of the algorithm tag, the key id and the
    // signature. start is just after the first newline and end is at the second one.
    auto start = wrongTag.find('\n') + 1, end = wrongTag.find('\n', start);
    auto raw = base::base64Decode(wrongTag.substr(start, end - start));
    ASSERT_TRUE(raw.ok());
    // Two bytes replace two, so the key id and the signature stay where they were and the tag
    // alone is wrong.
    raw->replace(0, 2, "Ex");
    wrongTag.replace(start, end - start, base::base64Encode(*raw));
  }
  struct Case {
    std::string name, manifest;
    ScriptedReply package;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a tampered package", manifestFor("0.29.0", good), ScriptedReply::Text(tampered),
       "signature: verification failed"},
      {"another key", manifestFor("0.29.0", sign(pkg, "version:0.29.0", otherKey)), ScriptedReply::Text(pkg),
       "made with another key"},
      {"a trusted comment naming another version", manifestFor("0.29.0", sign(pkg, "version:0.29.1", key)),
       ScriptedReply::Text(pkg), "the signature is for another version than 0.29.0"},
      {"a cut download", manifestFor("0.29.0", good), cut, "download update"},
      {"a stalled download", manifestFor("0.29.0", good), stalled, "download update"},
      {"an HTML page instead of the package", manifestFor("0.29.0", good),
       ScriptedReply::Text("<html><body>Sign in</body></html>"), "signature: verification failed"},
      {"the package missing", manifestFor("0.29.0", good), ScriptedReply::Text("gone", 404),
       "download update: status 404"},
      {"an empty signature", manifestFor("0.29.0", ""), ScriptedReply::Text(pkg), "signature: empty signature file"},
      {"a wrong algorithm tag", manifestFor("0.29.0", wrongTag), ScriptedReply::Text(pkg),
       "signature: unsupported algorithm \"Ex\""},
      {"a signed entry outside the folder", manifestFor("0.29.0", sign(evil, "version:0.29.0", key)),
       ScriptedReply::Text(evil), "lies outside the install folder"},
  };
  // Taken once for all cases, because none may change the folder. If one did, the later
  // comparisons would fail as well, so read the first failure.
  const auto before = testsupport::snapshotFolder(layout.dir);
  for (const auto& c : cases) {
    serve(c.manifest, c.package);
    Run r = checkAndInstall();
    // Even the empty signature gets through the check: signatures are first judged at install.
    ASSERT_TRUE(r.check.ok) << c.name << ": " << r.check.value;
    ASSERT_FALSE(r.install.ok) << c.name;
    ASSERT_TRUE(r.install.value.is_string()) << c.name;
    EXPECT_NE(r.install.value.get<std::string>().find(c.error), std::string::npos) << c.name << ": " << r.install.value;
    EXPECT_EQ(testsupport::snapshotFolder(layout.dir), before) << c.name;
    // The install folder is tmp/install, so "../escaped" would land exactly here.
    EXPECT_FALSE(fs::exists(tmp / "escaped")) << c.name;
    EXPECT_TRUE(fs::is_empty(tmp / "downloads")) << c.name;
  }
}

TEST_F(SignedUpdate, APackageBehindARedirectIsFollowedButNeverToPlainHTTP) {
  const std::string pkg = packageBytes();
  const std::string sig = sign(pkg, "version:0.29.0", key);
  auto moved = ScriptedReply::Text("", 302);
  // A relative target, which stays on the same HTTPS host.
  moved.headers = {{"Location", "/files/pkg.tar.gz"}};
  serve(manifestFor("0.29.0", sig), moved);
  host->route("/files/pkg.tar.gz", ScriptedReply::Text(pkg));
  Run r = checkAndInstall();
  ASSERT_TRUE(r.install.ok) << r.install.value;
  EXPECT_EQ(testsupport::readText(layout.dir / "tollvane_connect"), "new app");

  // Restores the app file alone; the sidecar is still the new one from the first half. The
  // snapshot is therefore taken after this write.
  ASSERT_FALSE(base::writeFileAtomic(layout.dir / "tollvane_connect", "old app", {.mode = 0755}));
  const auto before = testsupport::snapshotFolder(layout.dir);
  // The same signed package from a plain-HTTP host.
  testsupport::FakeService plain(testsupport::FakeService::Options{.defaults = false});
  plain.route("GET", "/pkg.tar.gz", testsupport::FakeReply::Text(pkg));
  moved.headers = {{"Location", plain.url() + "/pkg.tar.gz"}};
  serve(manifestFor("0.29.0", sig), moved);
  r = checkAndInstall();
  ASSERT_FALSE(r.install.ok);
  EXPECT_EQ(r.install.value, "download update: redirected away from https");
  // The plain host did get one request, so the error is raised after the redirect has been
  // followed, and what came back is not used.
  EXPECT_EQ(plain.count("GET", "/pkg.tar.gz"), 1u);
  EXPECT_EQ(testsupport::snapshotFolder(layout.dir), before);
}

TEST_F(SignedUpdate, NoOlderOrEqualVersionIsOfferedOrInstalled) {
  const std::string pkg = packageBytes();
  // Build metadata does not count in the order, so 0.28.8+rebuild equals the running version.
  // 0.29.0-rc.1 comes before 0.29.0 but after 0.28.8, so it alone is offered.
  for (const std::string v : {"0.28.8", "0.28.7", "0.28.8+rebuild", "0.29.0-rc.1" /* newer */}) {
    serve(manifestFor(v, sign(pkg, "version:" + v, key)), ScriptedReply::Text(pkg));
    auto check = updater_check(state, base::ojson::object());
    ASSERT_TRUE(check.ok) << v;
    EXPECT_EQ(check.value.is_null(), v != "0.29.0-rc.1") << v << ": " << check.value;
  }
  // An offer for an old version that reaches the download anyway (a replayed
  // manifest) is refused there too, before anything is fetched.
  auto offer = check_for_update(state.settings, base::Context::Background());
  // Two layers: the call succeeded, and it holds an offer. The loop ended on 0.29.0-rc.1, whose
  // manifest is still being served.
  ASSERT_TRUE(offer.ok() && *offer);
  UpdateOffer replayed = **offer;
  replayed.version = *parseReleaseVersion("0.28.0");
  // Signed again to match the changed version, so that neither the signature nor its comment can
  // be the reason for the refusal.
  replayed.package.signature = sign(pkg, "version:0.28.0", key);
  // An unchanged count afterwards proves that the version was compared before any request for the
  // package.
  const int fetched = host->count("/pkg.tar.gz");
  auto got = download_verified_update(state.settings, replayed, tmp / "downloads", base::Context::Background(), {});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "update: version 0.28.0 is not newer than the running 0.28.8");
  EXPECT_EQ(host->count("/pkg.tar.gz"), fetched);
}

TEST_F(SignedUpdate, AManifestThatIsNotValidGivesTheNoReleaseText) {
  const std::string sig = sign(packageBytes(), "version:0.29.0", key);
  base::ojson extra = base::ojson::parse(manifestFor("0.29.0", sig));
  extra["extra"] = true;
  base::ojson missing = base::ojson::parse(manifestFor("0.29.0", sig));
  missing.erase("notes");
  struct Case {
    std::string name;
    ScriptedReply reply;
  };
  // The last two cases carry otherwise valid manifests: one is refused for its http package URL
  // during the check itself, the other for its status, although the body would parse.
  const std::vector<Case> cases = {
      {"not JSON", ScriptedReply::Text("{\"version\":")},
      {"an HTML page with 200", ScriptedReply::Text("<!doctype html><html><body>Welcome</body></html>")},
      {"an extra key", ScriptedReply::Text(extra.dump())},
      {"a missing key", ScriptedReply::Text(missing.dump())},
      {"an http package URL", ScriptedReply::Text(manifestFor("0.29.0", sig, "http://127.0.0.1:1/pkg.tar.gz"))},
      {"an error status", ScriptedReply::Text(manifestFor("0.29.0", sig), 503)},
  };
  const auto before = testsupport::snapshotFolder(layout.dir);
  for (const auto& c : cases) {
    // No package route is needed, as the check fails before a package is asked for.
    host->route("/latest.json", c.reply);
    auto check = updater_check(state, base::ojson::object());
    ASSERT_FALSE(check.ok) << c.name;
    const std::string msg = check.value.get<std::string>();
    EXPECT_NE(msg.find("could not fetch a valid release json"), std::string::npos) << c.name << ": " << msg;
    EXPECT_EQ(testsupport::snapshotFolder(layout.dir), before);
  }
}

// Without a network no host answers: that is said as it is, not as "no
// release published". One host that answers is enough for the latter.
TEST_F(SignedUpdate, NoHostReachedIsNotTheNoReleaseText) {
  const testsupport::RefusingLoopbackPort refusing;
  const std::string closed = "https://" + refusing.address() + "/latest.json";
  // A 404 is still an answer, so this host counts as reached even though it has no manifest to
  // give.
  host->route("/latest.json", ScriptedReply::Text("not found", 404));
  struct Case {
    std::string name;
    std::vector<std::string> endpoints;
    std::string text, notText;
  };
  // Each case looks for one text and for the absence of the other, so a message holding both would
  // fail. The .invalid domain is reserved and never resolves.
  const std::vector<Case> cases = {
      {"nothing listens", {closed}, "could not reach the release servers", "could not fetch a valid release json"},
      {"no such host",
       {"https://release.invalid/latest.json", closed},
       "could not reach the release servers",
       "could not fetch a valid release json"},
      {"one host answers",
       {closed, host->url() + "/latest.json"},
       "could not fetch a valid release json",
       "could not reach the release servers"},
  };
  for (const auto& c : cases) {
    state.settings.endpoints = c.endpoints;
    auto check = updater_check(state, base::ojson::object());
    ASSERT_FALSE(check.ok) << c.name;
    const std::string msg = check.value.get<std::string>();
    EXPECT_NE(msg.find(c.text), std::string::npos) << c.name << ": " << msg;
    EXPECT_EQ(msg.find(c.notText), std::string::npos) << c.name << ": " << msg;
  }
}

TEST_F(SignedUpdate, TheSecondEndpointIsAskedWhenTheFirstFails) {
  const std::string pkg = packageBytes();
  serve(manifestFor("0.29.0", sign(pkg, "version:0.29.0", key)), ScriptedReply::Text(pkg));
  host->route("/first.json", ScriptedReply::Text("down", 500));
  state.settings.endpoints = {host->url() + "/first.json", host->url() + "/latest.json"};
  auto check = updater_check(state, base::ojson::object());
  ASSERT_TRUE(check.ok) << check.value;
  EXPECT_EQ(check.value["version"], "0.29.0");
  // The failing endpoint is asked once and not tried again before the next one.
  EXPECT_EQ(host->count("/first.json"), 1);

  // A released handle cannot be installed any more. The handle may come
  // back as a signed number.
  EXPECT_FALSE(resource_close(state, {{"rid", -1}}).ok);
  ASSERT_TRUE(resource_close(state, {{"rid", check.value["rid"].get<std::int64_t>()}}).ok);
  // The first close removed the handle, so closing it again is an error rather than a silent
  // success.
  EXPECT_FALSE(resource_close(state, {{"rid", check.value["rid"]}}).ok);
  Channel ch(1, [](std::uint64_t, std::uint64_t, const base::ojson&) {});
  auto install = updater_download_and_install(state, {{"rid", check.value["rid"]}}, ch);
  EXPECT_FALSE(install.ok);
  EXPECT_EQ(install.value, "Update package is unavailable.");
  // The unknown handle is refused before any download starts.
  EXPECT_EQ(host->count("/pkg.tar.gz"), 0);
}

TEST_F(SignedUpdate, OurVerifierAgreesWithMinisignOnTheSameFiles) {
  const fs::path file = tmp / "data.bin";
  // 3 << 20 is 3,145,728 bytes, and the tail makes it 3,145,732, so reading in power-of-two blocks
  // larger than four bytes ends with a short block.
  ASSERT_FALSE(base::writeFileAtomic(file, std::string(3 << 20, 'z') + "tail", {}));
  auto pk = base::minisign::parsePublicKey(key.publicKeyFileText);
  ASSERT_TRUE(pk.ok());
  for (bool legacy : {false, true}) {
    auto sig = base::minisign::parseSignature(testsupport::minisignSign(key, file, "c", legacy));
    ASSERT_TRUE(sig.ok());
    EXPECT_EQ(sig->prehashed, !legacy);
    // verifyFile returns an error value, so false means that the signature holds.
    EXPECT_FALSE(base::minisign::verifyFile(*pk, *sig, file)) << legacy;
    // A changed trusted comment breaks the global signature.
    auto swapped = *sig;
    // The file and its own signature are unchanged, so the error must come from the second
    // signature, which covers the trusted comment. The updater's version comparison rests on that
    // cover.
    swapped.trustedComment = "version:9.9.9";
    EXPECT_EQ(base::minisign::verifyFile(*pk, swapped, file).message(),
              "signature: trusted comment verification failed");
  }
}

}  // namespace
}  // namespace tollvane::desktop
