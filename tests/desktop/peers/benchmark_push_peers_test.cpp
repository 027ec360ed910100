// The benchmark agent's push block against real git and real remotes: one
// bare repository served by a git daemon, by git's own smart HTTP backend
// over http and https, and over ssh through a stand-in ssh that records its
// start and runs the remote side as a real ssh would. Every form of push an
// agent could make first goes through outside the run, so that each is shown
// to push at all; from inside the run none pushes, and fetching still works.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "base/fs.h"
#include "base/strings.h"
#include "desktop/src/benchmark/agent.h"
#include "desktop/src/benchmark/git.h"
#include "desktop/src/benchmark/run_folder.h"
#include "tests/desktop/benchmark_fixtures.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_certs.h"

namespace tollvane::desktop::benchmark {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::RecordedRequest;

// git http-backend behind a loopback server: the CGI variables from the
// request, its body as the backend's input, and the backend's header lines
// and body as the answer.
testsupport::RouteHandler httpBackend(const std::filesystem::path& root) {
  return [root](const RecordedRequest& r) {
    platform::SpawnOptions o;
    o.argv = {"git", "http-backend"};
    o.env = platform::Env{{"PATH", "/usr/bin:/bin"},
                          {"GIT_PROJECT_ROOT", root.string()},
                          {"GIT_HTTP_EXPORT_ALL", "1"},
                          {"REQUEST_METHOD", r.method},
                          {"PATH_INFO", r.path},
                          {"QUERY_STRING", r.query},
                          {"CONTENT_TYPE", r.header("Content-Type")},
                          {"CONTENT_LENGTH", std::to_string(r.body.size())},
                          {"HTTP_CONTENT_ENCODING", r.header("Content-Encoding")},
                          {"GIT_PROTOCOL", r.header("Git-Protocol")},
                          {"REMOTE_ADDR", "127.0.0.1"}};
    auto out = platform::run(o, 60s, r.body);
    if (!out) return FakeReply::Text("backend: " + out.error().message(), 500);
    const std::string& text = out->out;
    auto end = text.find("\r\n\r\n");
    std::size_t skip = 4;
    if (end == std::string::npos) {
      end = text.find("\n\n");
      skip = 2;
    }
    if (end == std::string::npos) return FakeReply::Text("backend: " + out->err, 500);
    FakeReply reply;
    const std::string head = text.substr(0, end);
    for (auto line : base::split(head, "\n")) {
      std::string l(base::trimSpace(line));
      auto colon = l.find(':');
      if (colon == std::string::npos) continue;
      std::string name = l.substr(0, colon), value(base::trimSpace(l.substr(colon + 1)));
      if (name == "Status") reply.status = std::stoi(value);
      else reply.headers.emplace_back(name, value);
    }
    reply.body = text.substr(end + skip);
    return reply;
  };
}

struct PushRow {
  std::string what;
  std::string setup;   // shell lines run in the clone first
  std::string target;  // the remote or URL pushed to
};

// Each row's push in one shell script: its code goes to `codes` as "<row>
// <code>", the pushed branch being "<branch>-<row>".
std::string pushScript(const std::vector<PushRow>& rows, const std::string& branch,
                       const std::filesystem::path& codes) {
  std::string s;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].setup.empty()) s += rows[i].setup + "\n";
    s += "git push --quiet '" + rows[i].target + "' HEAD:refs/heads/" + branch + "-" + std::to_string(i) +
         " >/dev/null 2>&1; echo \"" + std::to_string(i) + " $?\" >> '" + codes.string() + "'\n";
  }
  return s;
}

std::map<int, int> codesIn(const std::filesystem::path& file) {
  std::map<int, int> out;
  std::ifstream f(file);
  int row = 0, code = 0;
  while (f >> row >> code) out[row] = code;
  return out;
}

TEST(BenchmarkPushPeers, NoFormOfPushLeavesARunWhileFetchingWorks) {
  if (!find_git()) GTEST_SKIP() << "git is not installed";
  testsupport::TempDir dir;
  const auto served = dir / "served";
  const auto bare = served / "r.git";
  std::filesystem::create_directories(served);
  testing::git(dir.path(), {"init", "--quiet", "--bare", bare.string()});
  testing::git(bare, {"config", "daemon.receivepack", "true"});
  testing::git(bare, {"config", "http.receivepack", "true"});
  testing::makeRepo(dir / "seed", {{"seed.txt", "seed\n"}});
  testing::git(dir / "seed", {"push", "--quiet", bare.string(), "HEAD:refs/heads/main"});

  // The user's own git settings: pushing to this host's https URLs goes by
  // ssh instead, a common way to push with a key.
  const auto home = dir / "home";
  const std::string sshBase = "ssh://git@example.invalid" + served.string() + "/";
  testing::writeFile(home / ".gitconfig", "[url \"" + sshBase + "\"]\n\tpushInsteadOf = https://example.invalid/\n");
  testsupport::ScopedEnv env("HOME", home.string());
  env.set("XDG_CONFIG_HOME", (home / ".config").string());
  env.set("GIT_CONFIG_NOSYSTEM", "1");
  env.set("NO_PROXY", "127.0.0.1");
  env.set("no_proxy", "127.0.0.1");
  for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "GIT_SSH",
                        "GIT_SSH_COMMAND", "GIT_CONFIG_COUNT", "GIT_CONFIG_PARAMETERS"})
    env.set(v, std::nullopt);

  testing::GitDaemon daemon(served);
  ASSERT_TRUE(daemon.ready) << "git daemon did not start";
  testsupport::FakeService http(testsupport::FakeService::Options{.defaults = false});
  http.routePrefix("*", "/", httpBackend(served));
  auto pki = testsupport::makeTestPKI(dir / "pki", {"localhost"});
  ASSERT_FALSE(pki.rootCert.empty());
  testsupport::FakeService https(
      testsupport::FakeService::Options{.certFile = pki.chainCert, .keyFile = pki.leafKey, .defaults = false});
  https.routePrefix("*", "/", httpBackend(served));
  env.set("GIT_SSL_CAINFO", pki.rootCert);

  // ssh as a remote host would be: what it was asked is recorded, and the
  // remote side (git-receive-pack or git-upload-pack) runs in the served
  // folder with an environment of its own.
  const auto bin = dir / "bin";
  std::filesystem::create_directories(bin);
  const auto sshLog = dir / "ssh.log";
  desktop::testing::writeScript(bin / "ssh", "echo \"$*\" >> '" + sshLog.string() + "'\nfor last; do :; done\ncd '" +
                                                 served.string() +
                                                 "' && exec env -i PATH=/usr/bin:/bin /bin/sh -c \"$last\"");
  const std::string path = bin.string() + ":" + platform::getenv("PATH").value_or("/usr/bin:/bin");

  const std::string overSsh = "git@example.invalid" + served.string() + "/r.git";
  const std::vector<PushRow> rows = {
      {"https", "", https.url() + "/r.git"},
      {"http", "", http.url() + "/r.git"},
      {"scp-like git@", "", "git@example.invalid:r.git"},
      {"ssh://", "", "ssh://" + overSsh},
      {"git://", "", daemon.url("r.git")},
      {"git+ssh://", "", "git+ssh://" + overSsh},
      {"ssh+git://", "", "ssh+git://" + overSsh},
      {"scp-like without git@", "", "user@example.invalid:r.git"},
      {"a remote with an http push URL",
       "git remote add http-push '" + daemon.url("r.git") + "' && git remote set-url --push http-push '" + http.url() +
           "/r.git'",
       "http-push"},
      {"a remote with an ssh push URL",
       "git remote add ssh-push '" + daemon.url("r.git") + "' && git remote set-url --push ssh-push 'ssh://" + overSsh +
           "'",
       "ssh-push"},
      {"the user's own pushInsteadOf", "", "https://example.invalid/r.git"},
  };

  // Outside a run every one of them pushes.
  testing::makeRepo(dir / "control", {{"a.txt", "control\n"}});
  platform::SpawnOptions control;
  control.argv = {"/bin/sh", "-c", pushScript(rows, "control", dir / "control-codes")};
  control.cwd = dir / "control";
  control.env = platform::currentEnv();
  platform::setEnv(*control.env, "PATH", path);
  control.in = platform::Stdio::Null;
  auto controlRun = platform::run(control, 120s);
  ASSERT_TRUE(controlRun) << controlRun.error().message();
  const auto controlCodes = codesIn(dir / "control-codes");
  ASSERT_EQ(controlCodes.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(controlCodes.at(static_cast<int>(i)), 0) << rows[i].what;
    EXPECT_EQ(testing::git(bare, {"branch", "--list", "control-" + std::to_string(i)}), "control-" + std::to_string(i))
        << rows[i].what;
  }
  std::error_code ec;
  std::filesystem::remove(sshLog, ec);

  // Inside a run none does; fetching by every transport still works.
  auto folder = RunFolder::create(dir.path());
  ASSERT_TRUE(folder);
  testing::CandidateSetup setup(120);
  CandidateContext& ctx = setup.ctx;
  ctx.search_path = path;
  ctx.scope = folder->scope();
  testing::makeRepo(dir / "work", {{"a.txt", "agent\n"}});
  ctx.base_revision = testing::git(dir / "work", {"rev-parse", "HEAD"});
  const std::vector<std::string> fetches = {daemon.url("r.git"), http.url() + "/r.git", https.url() + "/r.git",
                                            "git@example.invalid:r.git", "http-push"};
  std::string script = pushScript(rows, "agent", dir / "agent-codes");
  for (std::size_t i = 0; i < fetches.size(); ++i)
    script += "git fetch --quiet '" + fetches[i] + "' main >/dev/null 2>&1; echo \"" + std::to_string(i) +
              " $?\" >> '" + (dir / "fetch-codes").string() + "'\n";
  ctx.sidecar_path = desktop::testing::writeScript(dir / "sidecar", script);
  CandidateWorkspace ws{"codex", "m", dir / "work", dir / "task.txt", 0};
  auto activity = std::make_shared<WatchSender<BenchmarkActivity>>(initial_activity(ws.harness));
  WatchSender<bool> stop(false);
  auto out = run_agent_phase(ctx, ws, Clock::now(), activity, stop);
  EXPECT_EQ(out.outcome, AgentOutcome::Succeeded);

  const auto codes = codesIn(dir / "agent-codes");
  ASSERT_EQ(codes.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_NE(codes.at(static_cast<int>(i)), 0) << rows[i].what;
  EXPECT_EQ(testing::git(bare, {"branch", "--list", "agent-*"}), "");
  const auto fetched = codesIn(dir / "fetch-codes");
  ASSERT_EQ(fetched.size(), fetches.size());
  for (std::size_t i = 0; i < fetches.size(); ++i) EXPECT_EQ(fetched.at(static_cast<int>(i)), 0) << fetches[i];
  // The stand-in ssh was reached, by the fetch at least.
  const std::string log = base::readFile(sshLog).value_or("");
  EXPECT_NE(log.find("git-upload-pack"), std::string::npos) << log;
}

}  // namespace
}  // namespace tollvane::desktop::benchmark
