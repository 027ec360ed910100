// `tollvane artifacts share | update | delete` against a loopback HTTPS fake
// of the artifact service with a test certificate authority: the exact
// requests and headers, the file checks, the size limit, redirects refused,
// the service's replies and the word rules.
#include <fstream>

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "base/crypto.h"
#include "cli/cmd/artifacts/artifacts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_certs.h"

namespace tollvane::testing_env {
namespace {

namespace fs = std::filesystem;
using base::ojson;

// The page ID is twelve characters and includes both "_" and "-", so a URL check that accepted
// only letters and digits would fail these tests. The word test below shortens and lengthens this
// ID by one character to pin the length.
const std::string kPage = "https://artifacts.test/AbCdEf012_-x";

// Fixture with two separate fakes. `share` plays the artifact service over HTTPS, while the
// inherited `svc` stands for the account API and should see no artifact traffic. The certificates
// are made once per suite, but the server, the scratch directory and the stored credentials are
// set up again for each test.
class ArtifactsCommandTest : public AccountCommandTest {
 protected:
  // Static because the certificates serve the whole suite. The directory has to outlive every
  // test's server and is deleted only in TearDownTestSuite.
  static inline testsupport::TempDir* pkiDir = nullptr;
  static inline testsupport::TestPKI pki;
  static void SetUpTestSuite() {
    pkiDir = new testsupport::TempDir();
    pki = testsupport::makeTestPKI(pkiDir->path(), {"localhost"});
  }
  static void TearDownTestSuite() {
    delete pkiDir;
    pkiDir = nullptr;
  }

  std::unique_ptr<testsupport::FakeService> share;
  testsupport::TempDir files;

  void SetUp() override {
    AccountCommandTest::SetUp();
    // Stops here if certificate creation produced nothing, so a test doesn't go on to fail later
    // with a confusing TLS error.
    ASSERT_FALSE(pki.rootCert.empty());
    share = std::make_unique<testsupport::FakeService>(
        testsupport::FakeService::Options{.certFile = pki.chainCert, .keyFile = pki.leafKey, .defaults = false});
    // Tests start from an account on the official global API base, since sharing is refused for
    // other bases. Tests that need another account call signInAt again, which replaces the saved
    // credentials.
    signInAt(std::string(deployment::kGlobalAPIBase));
  }
  // Save returns an error that is false on success. ASSERT_FALSE inside a helper returns only from
  // the helper, so a failed save marks the test as failed but the caller keeps running.
  void signInAt(const std::string& base, const std::string& token = "acc", std::int64_t user = 7) {
    config::Credentials c;
    c.APIBase = base;
    c.AccessToken = token;
    c.UserID = user;
    ASSERT_FALSE(store().Save(c));
  }
  // Requests go to the loopback server, but page URLs are checked against the host
  // "artifacts.test". The two differ, so a test can tell the address that is contacted from the
  // address that is printed. The root certificate lets the client accept the test server.
  cmd::artifacts::Service service() const { return {share->url(), "artifacts.test", pki.rootCert}; }

  struct Outcome {
    std::string out;
    base::Error error;
    // Success gives an empty string, so comparing with an expected message also fails when the
    // command unexpectedly succeeds.
    std::string message() const { return error ? error.message() : ""; }
  };
  // Takes a new context for each run, so output captured from one command doesn't mix with the
  // next.
  Outcome run(const app::Words& w, std::stop_token stop = {}) {
    auto& c = fresh();
    base::Error e = cmd::artifacts::runWith(c.ctx, w, service(), stop);
    return {c.out.str(), e};
  }
  // Creates parent directories because some names contain a subdirectory. Binary mode keeps the
  // byte count exact for the size tests, and the temporary stream is closed at the end of its
  // statement, so the content is on disk before the path is returned.
  std::string file(const std::string& name, const std::string& content) {
    fs::path p = files.path() / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  // Defaults to 201, the status that share requires. An update needs 200, so its tests pass the
  // status explicitly.
  static FakeReply published(const std::string& url = kPage, const std::string& expires = "2026-01-01T00:00:00Z",
                             int status = 201) {
    return FakeReply::JSON({{"url", url}, {"expires_at", expires}}, status);
  }
};

TEST_F(ArtifactsCommandTest, ShareStreamsTheFileWithItsHeaders) {
  const std::string html = "<html><body>report</body></html>";
  // The space, the non-ASCII letter and the upper-case extension are deliberate: the extension
  // check must ignore case, and the name must survive the trip through a header.
  const std::string path = file("sub dir/Report ü.HTM", html);
  share->route("POST", "/api/artifacts", published());
  Outcome o = run({"share", path});
  ASSERT_FALSE(o.error) << o.message();
  EXPECT_EQ(o.out, kPage + "\n");
  auto r = share->lastRequest();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->method + " " + r->target, "POST /api/artifacts");
  EXPECT_EQ(r->header("Authorization"), "Bearer acc");
  EXPECT_EQ(r->header("Tollvane-User-Id"), "7");
  EXPECT_EQ(r->header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(r->header("X-Tollvane-Auth-Origin"), "https://api.tollvane.ai");
  // "Report ü.HTM" is 13 bytes in UTF-8, as ü takes two. That encodes to 18 Base64 characters,
  // with the two "=" signs left off. The directory "sub dir" must not appear in it.
  EXPECT_EQ(r->header("X-Artifact-Filename"), "UmVwb3J0IMO8LkhUTQ") << "the base name, URL-safe Base64 unpadded";
  EXPECT_EQ(r->header("Content-Length"), std::to_string(html.size()));
  EXPECT_EQ(r->body, html);
  ASSERT_EQ(f->clients.plainClients.size(), 1u);
  EXPECT_FALSE(f->clients.plainClients[0].followRedirects);
  EXPECT_EQ(f->clients.plainClients[0].timeout, std::chrono::seconds(120));

  // The flag is also accepted after the file name; the update test puts it before the URL.
  Outcome json = run({"share", path, "--json"});
  EXPECT_EQ(json.out, R"({"url":")" + kPage +
                          R"(","expires_at":"2026-01-01T00:00:00Z"})"
                          "\n");
  EXPECT_TRUE(svc.requests().empty()) << "nothing goes to the API service";
}

TEST_F(ArtifactsCommandTest, UpdateAndDeleteNameThePageById) {
  const std::string path = file("r.html", "<p>v2</p>");
  // The expiry carries a +01:00 offset, and the JSON output must repeat it unchanged instead of
  // converting it to UTC.
  share->route("PUT", "/api/artifacts/AbCdEf012_-x", published(kPage, "2026-02-01T10:00:00+01:00", 200));
  Outcome up = run({"update", "--json", kPage, path});
  ASSERT_FALSE(up.error) << up.message();
  EXPECT_EQ(up.out, R"({"url":")" + kPage +
                        R"(","expires_at":"2026-02-01T10:00:00+01:00"})"
                        "\n");
  EXPECT_EQ(share->lastRequest()->body, "<p>v2</p>");

  // The ID in this reply is well formed but belongs to another page, so it passes the URL check
  // and must be caught by comparing it with the ID in the command.
  share->route("PUT", "/api/artifacts/AbCdEf012_-x",
               published("https://artifacts.test/ZZZZZZZZZZZZ", "2026-01-01T00:00:00Z", 200));
  EXPECT_EQ(run({"update", kPage, path}).message(),
            "artifact service returned URL for ZZZZZZZZZZZZ, expected AbCdEf012_-x");

  // The reply has no body, so what delete prints must come from the URL given on the command line.
  share->route("DELETE", "/api/artifacts/AbCdEf012_-x", FakeReply::Text("", 204));
  share->clearRequests();
  EXPECT_EQ(run({"delete", kPage}).out, "deleted " + kPage + "\n");
  auto r = share->lastRequest();
  EXPECT_EQ(r->method + " " + r->target, "DELETE /api/artifacts/AbCdEf012_-x");
  EXPECT_EQ(r->header("Authorization"), "Bearer acc");
  EXPECT_EQ(r->header("X-Tollvane-Auth-Origin"), "https://api.tollvane.ai");
  // A delete sends no file, so the headers that describe one must be absent.
  EXPECT_FALSE(r->headers.has("Content-Type"));
  EXPECT_FALSE(r->headers.has("X-Artifact-Filename"));
  EXPECT_EQ(run({"delete", kPage, "--json"}).out, R"({"url":")" + kPage +
                                                      R"(","deleted":true})"
                                                      "\n");
}

// The limit is 5 * 1024 * 1024 = 5242880 bytes and is inclusive. One byte more is refused before
// any request is sent.
TEST_F(ArtifactsCommandTest, TheSizeLimitIsExact) {
  const std::string atLimit = file("big.html", std::string(5242880, 'a'));
  share->route("POST", "/api/artifacts", published());
  ASSERT_FALSE(run({"share", atLimit}).error);
  EXPECT_EQ(share->lastRequest()->body.size(), 5242880u);
  share->clearRequests();
  const std::string over = file("bigger.html", std::string(5242881, 'a'));
  EXPECT_EQ(run({"share", over}).message(), "artifact is 5242881 bytes; maximum is 5242880 bytes");
  EXPECT_TRUE(share->requests().empty());
}

// The hooks change the file at fixed points inside readArtifact, which makes these races
// repeatable. The steps build on each other, as each one leaves `path` in the state that the next
// one starts from.
TEST_F(ArtifactsCommandTest, AFileThatChangesIsRefused) {
  const std::string path = file("r.html", "<p>one</p>");
  const std::string other = file("other.html", "<p>other</p>");
  // The replacement is itself a regular file, so checking the type of the opened file isn't
  // enough. The refusal depends on noticing that the opened file isn't the one that was looked up.
  cmd::artifacts::ReadHooks swap{.afterLookup = [&] { fs::rename(other, path); }};
  EXPECT_EQ(cmd::artifacts::readArtifact(path, swap).error().message(), "artifact must be a regular file");

  // After the rename, `path` holds the 12 bytes of "<p>other</p>", and the append makes it 16.
  // Returning either the old or the longer content would be wrong, so the read must fail.
  cmd::artifacts::ReadHooks grow{.afterOpen = [&] { std::ofstream(path, std::ios::app) << "more"; }};
  EXPECT_EQ(cmd::artifacts::readArtifact(path, grow).error().message(),
            "read artifact: the file changed while it was read");
  // Cuts the 16 bytes down to 2 once the file is open, so the read ends early.
  cmd::artifacts::ReadHooks shrink{.afterOpen = [&] { fs::resize_file(path, 2); }};
  EXPECT_EQ(cmd::artifacts::readArtifact(path, shrink).error().message(),
            "read artifact: the file changed while it was read");
  // With no hook the file stays still, and the two bytes left by the shrink step are read
  // normally. This shows that the errors above came from the changes and not from the file itself.
  EXPECT_EQ(*cmd::artifacts::readArtifact(path), "<p");
}

TEST_F(ArtifactsCommandTest, RedirectsAreRefusedAndRejectionsExplained) {
  const std::string path = file("r.html", "x");
  struct Case {
    FakeReply reply;
    std::string want;
  };
  FakeReply redirect = FakeReply::Text("", 302);
  redirect.headers = {{"Location", "/elsewhere"}};
  // A JSON "error" text is shown with its terminal escape sequences removed, so "token
  // \x1b[31mexpired" becomes "token expired". An empty error or a body that isn't JSON falls back
  // to the status code. Even a 201 is refused if the body can't be decoded, lacks the expiry, or
  // has a page URL with the wrong scheme or host.
  for (const Case& c : std::vector<Case>{
           {redirect, "artifact service returned HTTP 302"},
           {FakeReply::JSON({{"error", "token \x1b[31mexpired"}}, 401),
            "artifact service rejected the request: token expired"},
           {FakeReply::JSON({{"error", ""}}, 403), "artifact service returned HTTP 403"},
           {FakeReply::Text("<html>bad gateway</html>", 502), "artifact service returned HTTP 502"},
           {published(kPage, "2026-01-01T00:00:00Z", 200), "artifact service returned HTTP 200"},
           {FakeReply::Text("<html>ok</html>", 201), "decode artifact response: "},
           {FakeReply::Text(R"({"url":")", 201), "decode artifact response: "},
           {FakeReply::JSON({{"url", kPage}}, 201), "artifact service returned an incomplete response"},
           {published("http://artifacts.test/AbCdEf012_-x"), "artifact service returned an invalid public URL"},
           {published("https://evil.test/AbCdEf012_-x"), "artifact service returned an invalid public URL"},
           {published(kPage, "tomorrow"), "artifact service returned an invalid expiration time"},
       }) {
    share->route("POST", "/api/artifacts", c.reply);
    share->clearRequests();
    Outcome o = run({"share", path});
    // rfind(want, 0) == 0 is a prefix test. It is needed because the decode errors go on with
    // parser details that the test doesn't fix.
    EXPECT_EQ(o.message().rfind(c.want, 0), 0u) << o.message();
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(share->requests().size(), 1u) << "a redirect is never followed";
  }
  // An interrupt cancels the request.
  share->route("POST", "/api/artifacts", published());
  // The stop is requested before the command starts, so the result doesn't depend on timing. The
  // route would answer successfully, which leaves the stop as the cause of the error.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(run({"share", path}, stop.get_token()).message().rfind("publish artifact: ", 0), 0u);
}

TEST_F(ArtifactsCommandTest, WordsFilesAndURLsAreCheckedFirst) {
  EXPECT_EQ(run({}).out,
            "usage: tollvane artifacts share [--json] <file.html> | tollvane artifacts update [--json] "
            "<url> <file.html> | tollvane artifacts delete [--json] <url>\n");
  EXPECT_FALSE(run({"help"}).error);
  // A directory with an .html name passes the extension check and so reaches the regular-file
  // check. With a trailing slash it already fails on the extension.
  fs::create_directories(files.path() / "d.html");
  const std::string usage = i18n::T("artifacts.usage");
  struct Case {
    app::Words words;
    std::string want;
  };
  // The subcommand must be the first word, and "help" works only on its own. Flags don't count as
  // operands, so "delete --json" still lacks its URL. A page URL may carry no port, user, query,
  // fragment or percent escape, even when the port is the default 443. In the last row r.html was
  // never created, so the URL must be checked before the file.
  for (const Case& c : std::vector<Case>{
           {{"help", "share"}, "unknown artifacts subcommand \"help\" (try: share, update, delete)"},
           {{"--json", "share", "a.html"}, "unknown artifacts subcommand \"--json\" (try: share, update, delete)"},
           {{"share"}, usage},
           {{"share", "a.html", "b.html"}, usage},
           {{"update", kPage}, usage},
           {{"delete", "--json"}, usage},
           {{"share", file("notes.txt", "x")}, "artifact must be an .html or .htm file"},
           {{"share", file("a.html.txt", "x")}, "artifact must be an .html or .htm file"},
           {{"share", (files.path() / "d.html").string() + "/"}, "artifact must be an .html or .htm file"},
           {{"share", (files.path() / "d.html").string()}, "artifact must be a regular file"},
           {{"delete", "http://artifacts.test/AbCdEf012_-x"}, "invalid artifact URL"},
           {{"delete", "https://other.test/AbCdEf012_-x"}, "invalid artifact URL"},
           {{"delete", "https://artifacts.test:443/AbCdEf012_-x"}, "invalid artifact URL"},
           {{"delete", kPage + "?a=1"}, "invalid artifact URL"},
           {{"delete", kPage + "#top"}, "invalid artifact URL"},
           {{"delete", "https://me@artifacts.test/AbCdEf012_-x"}, "invalid artifact URL"},
           {{"delete", "https://artifacts.test/AbCdEf012_-"}, "invalid artifact URL"},
           {{"delete", "https://artifacts.test/AbCdEf012_-xy"}, "invalid artifact URL"},
           {{"update", "https://artifacts.test/AbCdEf012%2Dx", "r.html"}, "invalid artifact URL"},
       }) {
    EXPECT_EQ(run(c.words).message(), c.want) << ::testing::PrintToString(c.words);
  }
  EXPECT_EQ(run({"share", (files.path() / "missing.html").string()}).message().rfind("stat artifact: ", 0), 0u);
  EXPECT_TRUE(share->requests().empty());
}

TEST_F(ArtifactsCommandTest, OnlyOfficialAccountsMayShare) {
  const std::string path = file("r.html", "x");
  share->route("POST", "/api/artifacts", published());
  // A valid token isn't enough: the account's API base is the loopback fake, which is not an
  // official address.
  signInAt(svc.url());
  EXPECT_EQ(run({"share", path}).message(),
            "hosted artifact sharing requires an account signed in through api.tollvane.ai or api.cn.tollvane.ai");
  // A token of spaces only counts as signed out, and so does user ID 0 below.
  signInAt(std::string(deployment::kGlobalAPIBase), "  ");
  EXPECT_EQ(run({"delete", kPage}).message(), "not logged in");
  signInAt(std::string(deployment::kGlobalAPIBase), "acc", 0);
  EXPECT_EQ(run({"share", path}).message(), "not logged in");
  EXPECT_TRUE(share->requests().empty());

  signInAt(std::string(deployment::kGlobalAPIBase));
  // The account still has the global API base, but the origin header follows the gateway region in
  // the settings and changes to the cn address.
  config::Settings s;
  s.GatewayRegion = "cn";
  ASSERT_FALSE(store().SaveSettings(s));
  ASSERT_FALSE(run({"share", path}).error);
  EXPECT_EQ(share->lastRequest()->header("X-Tollvane-Auth-Origin"), "https://api.cn.tollvane.ai");

  signOut();
  EXPECT_EQ(run({"delete", "not a url"}).message(), "not logged in") << "the credentials are read first";
}

}  // namespace
}  // namespace tollvane::testing_env
