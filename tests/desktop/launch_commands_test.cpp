// The launch commands and what they are built from: the POSIX launcher and
// the wrapper that keeps a failed command's terminal open, under the real
// /bin/sh, project folders with real git, the tool names, the
// session count, the diagnosis agent search, and the command bodies with a
// scripted sidecar, a recording starter and a fake folder picker.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/platform/process.h"
#include "desktop/src/launch/commands.h"
#include "desktop/src/launch/diagnosis.h"
#include "desktop/src/launch/project_dir.h"
#include "desktop/src/launch/quoting.h"
#include "desktop/src/launch/sessions.h"
#include "desktop/src/launch/terminal_launch.h"
#include "tests/desktop/launch_fakes.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/support/wait_until.h"

namespace tollvane::desktop::launch {
namespace {

using testing::LaunchMachine;
using P = TargetPlatform;

std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Runs a program to its end with null streams; its exit code.
int runQuiet(std::vector<std::string> argv, std::optional<fs::path> cwd = std::nullopt) {
  platform::SpawnOptions opt;
  opt.argv = std::move(argv);
  opt.cwd = std::move(cwd);
  opt.in = opt.out = opt.err = platform::Stdio::Null;
  auto child = platform::spawn(opt);
  if (!child) return -1;
  auto st = child->wait();
  return st ? st->shellStatus() : -1;
}

TEST(PosixLauncher, RealShellHandsTheProgramExactlyItsWords) {
  testing::TargetMachine m;
  // The program writes its folder and each argument, NUL-ended, to a file.
  auto out = m / "argv.bin";
  auto program =
      m.file("bin/rec ord", "#!/bin/sh\npwd > '" + (m / "cwd.txt").string() +
                                "'\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + out.string() + "'\n");
  auto dir = m.folder("it's a \"dir\" $HOME `id`\n\u00e9");
  const std::vector<std::string> words = {program.string(),
                                          "plain",
                                          "",
                                          "two words",
                                          "it's",
                                          "\"double\"",
                                          "$HOME ${PATH} $(touch pwned)",
                                          "`touch pwned2`",
                                          "line\nbreak",
                                          "tab\there",
                                          "back\\slash",
                                          "\u4e2d\u6587 \u00e9 \U0001F600",
                                          "'\"'\"'",
                                          ";|&<>*?[]~#!"};
  auto text = posix_launcher_text(dir.string(), words);
  ASSERT_TRUE(text) << codeOf(text);
  auto launcher = m.file("tollvane-connect-abcdef.command", *text);
  ASSERT_EQ(runQuiet({"/bin/sh", launcher.string()}, m.root()), 0);
  std::string expected;
  for (std::size_t i = 1; i < words.size(); ++i) expected += words[i] + '\0';
  EXPECT_EQ(readAll(out), expected);
  EXPECT_EQ(readAll(m / "cwd.txt"), dir.string() + "\n");
  EXPECT_FALSE(fs::exists(launcher));  // it deleted itself
  EXPECT_FALSE(fs::exists(m / "pwned"));
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_FALSE(fs::exists(dir / "pwned2"));
}

// The words of a Linux launch pass through the wrapper's /bin/sh exactly,
// and a command that succeeds ends it without waiting for anything.
TEST(HoldOnFailure, RealShellHandsTheProgramExactlyItsWords) {
  testing::TargetMachine m;
  auto out = m / "argv.bin";
  auto program =
      m.file("bin/rec ord", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + out.string() + "'\n");
  const std::vector<std::string> words = {program.string(),
                                          "plain",
                                          "",
                                          "two words",
                                          "it's",
                                          "\"double\"",
                                          "$HOME ${PATH} $(touch pwned)",
                                          "`touch pwned2`",
                                          "line\nbreak",
                                          "tab\there",
                                          "back\\slash",
                                          "\u4e2d\u6587 \u00e9 \U0001F600",
                                          "'\"'\"'",
                                          ";|&<>*?[]~#!",
                                          "-c",
                                          "\"$@\"",
                                          "status=1"};
  auto wrapped = hold_on_failure(words);
  // Standard input stays open and unread: a success must not wait on it.
  platform::SpawnOptions opt;
  opt.argv = wrapped;
  opt.cwd = m.root();
  opt.in = platform::Stdio::Pipe;
  opt.out = opt.err = platform::Stdio::Null;
  auto child = platform::spawn(opt);
  ASSERT_TRUE(child);
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->shellStatus(), 0);
  std::string expected;
  for (std::size_t i = 1; i < words.size(); ++i) expected += words[i] + '\0';
  EXPECT_EQ(readAll(out), expected);
  EXPECT_FALSE(fs::exists(m / "pwned"));
  EXPECT_FALSE(fs::exists(m / "pwned2"));
}

// A command that fails leaves what it printed on screen and waits for Enter
// before the window may close, then ends with the command's own status.
TEST(HoldOnFailure, AFailureWaitsForEnterAndKeepsItsStatus) {
  testing::TargetMachine m;
  struct Case {
    std::string name, script;
    int status;
  };
  const std::vector<Case> cases = {
      {"an error exit", "echo 'the service could not be reached' >&2\nexit 3\n", 3},
      {"ended by a signal", "echo 'going down' >&2\nkill -TERM $$\n", 128 + 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto program = m.file("bin/tool", "#!/bin/sh\n" + c.script);
    const auto shown = m / "shown.txt";
    platform::SpawnOptions opt;
    opt.argv = hold_on_failure({program.string(), "use", "claude"});
    opt.in = platform::Stdio::Pipe;
    opt.appendOutput = shown;
    fs::remove(shown);
    auto child = platform::spawn(opt);
    ASSERT_TRUE(child);
    // The prompt is the last thing it writes before it waits.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (readAll(shown).find("Press Enter") == std::string::npos && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string text = readAll(shown);
    EXPECT_NE(text.find(c.name == "an error exit" ? "the service could not be reached" : "going down"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[tool ended with status " + std::to_string(c.status) + ". Press Enter to close this window.]"),
              std::string::npos)
        << text;
    auto running = child->tryWait();
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->has_value()) << "the window would have closed without Enter";
    ASSERT_EQ(::write(child->stdinFd(), "\n", 1), 1);
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->shellStatus(), c.status);
  }
}

TEST(PosixLauncher, MissingFolderStopsBeforeTheProgram) {
  testing::TargetMachine m;
  auto marker = m / "ran";
  auto program = m.file("bin/p", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  auto launcher =
      m.file("l.command", *posix_launcher_text((m / "gone").string(), std::vector<std::string>{program.string()}));
  EXPECT_EQ(runQuiet({"/bin/sh", launcher.string()}), 1);
  EXPECT_FALSE(fs::exists(marker));
}

TEST(ProjectFolder, StripVerbatimPrefix) {
  struct Case {
    std::string in, out;
  };
  for (const auto& c : std::vector<Case>{{"\\\\?\\UNC\\server\\share\\proj", "\\\\server\\share\\proj"},
                                         {"\\\\?\\C:\\Work\\app", "C:\\Work\\app"},
                                         {"\\\\?\\unc\\server", "unc\\server"},
                                         {"C:\\Work", "C:\\Work"},
                                         {"\\\\server\\share", "\\\\server\\share"},
                                         {"/home/u/p", "/home/u/p"},
                                         {"", ""}})
    EXPECT_EQ(strip_verbatim_prefix(c.in), c.out) << c.in;
}

TEST(ProjectFolder, InspectWithRealGit) {
  testing::TargetMachine m;
  auto repo = m.folder("repo");
  ASSERT_EQ(runQuiet({"git", "init", "-q", repo.string()}), 0);
  ASSERT_EQ(runQuiet({"git", "-C", repo.string(), "-c", "user.email=t@e", "-c", "user.name=t", "commit", "-q",
                      "--allow-empty", "-m", "first"}),
            0);
  auto worktree = m / "linked";
  ASSERT_EQ(runQuiet({"git", "-C", repo.string(), "worktree", "add", "-q", worktree.string()}), 0);
  ASSERT_TRUE(fs::is_regular_file(worktree / ".git"));
  auto deep = m.folder("repo/src/a/b");
  auto outside = m.folder("plain/dir");
  fs::create_directory_symlink(deep, m / "link");
  struct Case {
    fs::path given;
    fs::path path;
    std::string name;
    bool git;
  };
  const auto c = [](const fs::path& p) { return fs::canonical(p); };
  for (const auto& k : std::vector<Case>{{repo, c(repo), "repo", true},
                                         {worktree, c(worktree), "linked", true},
                                         {deep, c(deep), "b", true},
                                         {outside, c(outside), "dir", false},
                                         {m / "link", c(deep), "b", true},
                                         {m / "plain" / ".." / "repo", c(repo), "repo", true}}) {
    auto info = inspect_project_dir(k.given);
    ASSERT_TRUE(info) << k.given;
    EXPECT_EQ(info->toJSON().dump(),
              base::ojson({{"path", k.path.string()}, {"name", k.name}, {"is_git", k.git}}).dump());
  }
  EXPECT_EQ(inspect_project_dir(repo)->toJSON().begin().key(), "path");
  for (const auto& bad : {fs::path("/"), m / "missing", m.file("plain/file.txt")}) {
    auto r = inspect_project_dir(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(codeOf(r), "invalid_request");
  }
  // A repository's own data is no project: its .git folder, what lies in
  // it, and a link to it are refused with a code the page says in words.
  fs::create_directory_symlink(repo / ".git", m / "git-link");
  for (const auto& bad : {repo / ".git", repo / ".git" / "refs", m / "git-link"}) {
    auto r = inspect_project_dir(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(codeOf(r), "project_in_git_folder");
  }
}

TEST(ProjectFolder, ResolveWorkingDirectory) {
  LaunchMachine m;
  auto dir = m.folder("work dir");
  m.cwd = dir;
  auto host = m.launchHost();
  EXPECT_EQ(resolve_working_directory(host, std::nullopt), fs::canonical(dir));
  EXPECT_EQ(resolve_working_directory(host, (m / "work dir").string()), fs::canonical(dir));
  EXPECT_FALSE(resolve_working_directory(host, "   "));
  EXPECT_FALSE(resolve_working_directory(host, ""));
  EXPECT_FALSE(resolve_working_directory(host, m.file("f").string()));
  EXPECT_FALSE(resolve_working_directory(host, (m / "missing").string()));
  // Given text is taken as it stands, untrimmed.
  EXPECT_FALSE(resolve_working_directory(host, " " + dir.string()));
}

TEST(CliTools, SidecarNamesAndInstallArguments) {
  for (std::size_t i = 0; i < targets::kCliToolNames.size(); ++i) {
    std::string expected(targets::kCliToolNames[i]);
    for (auto& ch : expected)
      if (ch == '_') ch = '-';
    EXPECT_EQ(sidecar_tool_name(static_cast<CliTool>(i)), expected);
    EXPECT_EQ(read_cli_tool(targets::kCliToolNames[i]), static_cast<CliTool>(i));
    // Every tool's target is a catalogue row.
    EXPECT_NE(targets::find_target(cli_tool_target_id(static_cast<CliTool>(i))), nullptr) << expected;
  }
  EXPECT_EQ(install_tool_args(CliTool::QwenCode), (std::vector<std::string>{"desktop-install-tool", "qwen-code"}));
  EXPECT_EQ(sidecar_tool_name(CliTool::PiWeb), "pi-web");
  EXPECT_EQ(sidecar_tool_name(CliTool::DeepseekHarness), "deepseek-harness");
  EXPECT_EQ(sidecar_tool_name(CliTool::Claude), "claude");
  for (auto bad : {"qwen-code", "Claude", "", "vim"}) EXPECT_FALSE(read_cli_tool(bad)) << bad;
}

TEST(CliTools, InstallFolderIsTheProfileElseTheCurrentFolder) {
  LaunchMachine m;
  auto home = m.folder("home");
  m.cwd = m.folder("cwd");
  EXPECT_EQ(*install_working_directory(m.launchHost()), fs::canonical(*m.cwd));
  m.env["HOME"] = home.string();
  EXPECT_EQ(*install_working_directory(m.launchHost()), fs::canonical(home));
  m.platform = P::Windows;  // there the profile is USERPROFILE
  EXPECT_EQ(*install_working_directory(m.launchHost()), fs::canonical(*m.cwd));
  for (const auto& bad : {m.file("profile-file").string(), (m / "missing").string(), std::string()}) {
    m.env["USERPROFILE"] = bad;
    auto r = install_working_directory(m.launchHost());
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(codeOf(r), "invalid_request");
  }
}

struct Sessions : ::testing::Test {
  testing::TargetMachine m;
  fs::path sidecar = m.file("app/tollvane-sidecar");
  fs::path other = m.file("elsewhere/tollvane-sidecar");
  std::vector<testing::RunningProcess> procs;
  int nextPid = 100;

  void run(const fs::path& exe, std::vector<std::string> args) {
    args.insert(args.begin(), exe.string());
    procs.push_back({nextPid++, exe, std::move(args)});
  }
  std::string count() { return count_cli_sessions(testing::tableOf(procs), fs::canonical(sidecar)).dump(); }
};

TEST_F(Sessions, CountsExactlyTheUseRunsOfTheSidecar) {
  run(sidecar, {"use", "claude", "--group", "auto"});
  run(sidecar, {"use", "codex", "--group", "auto"});
  run(sidecar, {"use", "claude", "--group", "auto"});
  run(sidecar, {"use", "claude", "--group", "auto", "--model"});  // six words
  run(sidecar, {"use", "claude", "--group", "manual"});
  run(sidecar, {"use", "pi-web", "--group", "auto"});  // web agents are not counted
  run(sidecar, {"use", "deepseek-harness", "--group", "auto"});
  run(sidecar, {"use", "vibe", "--group", "auto"});
  run(sidecar, {"use", "qwen_code", "--group", "auto"});
  run(sidecar, {"use", "bad\xff", "--group", "auto"});
  run(other, {"use", "codex", "--group", "auto"});  // same name, other folder
  procs.push_back({999, std::nullopt, {"x", "use", "codex", "--group", "auto"}});
  EXPECT_EQ(count(), R"([{"target_id":"claude_code","count":2},{"target_id":"codex_cli","count":1},)"
                     R"({"target_id":"vibe_cli","count":1}])");
}

TEST_F(Sessions, SidecarReachedThroughALinkCounts) {
  fs::create_symlink(sidecar, m / "link");
  run(m / "link", {"use", "kimi-code", "--group", "auto"});
  EXPECT_EQ(count(), R"([{"target_id":"kimi_code","count":1}])");
}

TEST_F(Sessions, LibrefangIsMarkedOnce) {
  for (int i = 0; i < 3; ++i) run(sidecar, {"use", "librefang", "--group", "auto"});
  run(sidecar, {"use", "aider", "--group", "auto"});
  EXPECT_EQ(count(), R"([{"target_id":"aider","count":1},{"target_id":"librefang","count":1}])");
}

TEST(LibrefangDaemon, StartIsTheFirstWordThatIsNoOption) {
  struct Case {
    std::string exe;
    std::vector<std::string> argv;
    bool daemon;
  };
  for (const auto& c : std::vector<Case>{
           {"/o/LibreFang.exe", {"x", "--config", "c.toml", "start"}, true},
           {"/o/librefang", {"x", "start"}, true},
           {"/o/librefang", {"x", "-v", "--quiet", "start", "now"}, true},
           {"/o/LIBREFANG.bin", {"x", "start"}, true},
           {"/o/LibreFang.exe", {"x", "--config", "c.toml", "status"}, false},
           {"/o/librefang", {"x", "--config", "start"}, false},
           {"/o/librefang", {"x"}, false},
           {"/o/librefang", {"x", "--", "start"}, true},
           {"/o/librefang", {"x", "Start"}, false},
           {"/o/librefang-daemon", {"x", "start"}, false},
       })
    EXPECT_EQ(is_librefang_daemon(c.exe, c.argv), c.daemon) << c.exe << " " << c.argv.back();
}

TEST_F(Sessions, DaemonMarksLibrefangAndTheCommandNeedsTheSidecar) {
  run(m.file("lf/LibreFang.exe"), {"--config", "c.toml", "start"});
  EXPECT_EQ(count(), R"([{"target_id":"librefang","count":1}])");
  LaunchMachine lm;
  auto r = active_cli_sessions(lm.launchHost(), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(codeOf(r), "sidecar_missing");
  r = active_cli_sessions(lm.launchHost(), lm / "no-such-sidecar");
  ASSERT_FALSE(r);
  EXPECT_EQ(codeOf(r), "sidecar_missing");
  EXPECT_EQ(active_cli_sessions(lm.launchHost(), sidecar)->dump(), "[]");
}

#ifdef TOLLVANE_LAUNCH_IDLE
// Real processes: copies of an idle program named like the sidecar, found in
// the system's process table.
TEST(SessionsLive, CountsRunningProcessesOfTheSidecar) {
  testing::TargetMachine m;
  auto sidecar = m / "app" / "tollvane-sidecar";
  fs::create_directories(sidecar.parent_path());
  fs::copy_file(TOLLVANE_LAUNCH_IDLE, sidecar);
  std::vector<platform::Child> children;
  for (auto tool : {"claude", "claude", "codex"}) {
    platform::SpawnOptions opt;
    opt.argv = {sidecar.string(), "use", tool, "--group", "auto"};
    opt.in = opt.out = opt.err = platform::Stdio::Null;
    auto c = platform::spawn(opt);
    ASSERT_TRUE(c);
    children.push_back(std::move(*c));
  }
  auto host = launch::system_launch_host();
  std::string got;
  // The children may take a moment to show their command lines, a long one
  // on a loaded machine.
  testsupport::waitUntil(
      [&] {
        got = active_cli_sessions(host, sidecar)->dump();
        return got.find("codex") != std::string::npos && got.find("\"count\":2") != std::string::npos;
      },
      std::chrono::seconds(20));
  EXPECT_EQ(got, R"([{"target_id":"claude_code","count":2},{"target_id":"codex_cli","count":1}])");
  for (auto& c : children) {
    (void)c.kill();
    (void)c.wait();
  }
}
#endif

TEST(DiagnosisAgent, SearchOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> files;  // created under the tree
    std::string found;               // relative path, or "" for none
    DiagnosticAgentKind kind = DiagnosticAgentKind::Agent;
  };
  const std::vector<Case> cases = {
      {"agent row first", {"p1/codex", "p2/agent"}, "p2/agent", DiagnosticAgentKind::Agent},
      {"codex only under LOCALAPPDATA", {"local/npm/codex.cmd"}, "local/npm/codex.cmd", DiagnosticAgentKind::Codex},
      {"codex only in npm's roaming folder",
       {"roaming/npm/codex.cmd"},
       "roaming/npm/codex.cmd",
       DiagnosticAgentKind::Codex},
      {"every folder for a name before the next name",
       {"p1/claude.exe", "p2/claude"},
       "p2/claude",
       DiagnosticAgentKind::Claude},
      {"PATH before the profile", {"home/.local/bin/roo", "p2/roo.cmd"}, "p2/roo.cmd", DiagnosticAgentKind::Roo},
      {"profile paths", {"home/.volta/bin/kimi"}, "home/.volta/bin/kimi", DiagnosticAgentKind::Kimi},
      {"opencode", {"home/.opencode/bin/opencode"}, "home/.opencode/bin/opencode", DiagnosticAgentKind::Opencode},
      {"nothing", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TargetMachine m;
    m.platform = P::Windows;
    m.folder("p1/codex.exe");  // a folder is never an agent
    for (const auto& f : c.files) m.file(f);
    m.env["PATH"] = (m / "p1").string() + ";" + (m / "p2").string();
    m.env["USERPROFILE"] = (m / "home").string();
    m.env["LOCALAPPDATA"] = (m / "local").string();
    m.env["APPDATA"] = (m / "roaming").string();
    auto agent = find_diagnostic_agent(collect_launch_environment(m.host()));
    if (c.found.empty()) {
      EXPECT_FALSE(agent);
      continue;
    }
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->path, fs::canonical(m / c.found));
    EXPECT_EQ(agent->kind, c.kind);
  }
}

TEST(DiagnosisAgent, EmptyProfileFormsNoCandidates) {
  testing::TargetMachine m;
  m.platform = P::Windows;
  m.file(".local/bin/agent");
  m.env["USERPROFILE"] = "";
  auto env = collect_launch_environment(m.host());
  EXPECT_FALSE(env.user_profile);
  EXPECT_TRUE(env.search_dirs.empty());
  EXPECT_FALSE(find_diagnostic_agent(env));
}

TEST(DiagnosisAgent, PromptAndCommandLines) {
  const std::string tail =
      " Start with read-only checks of installation, environment, and supported configuration files. Never print, "
      "copy, or expose API keys, tokens, or credentials. Do not edit private databases, browser storage, or "
      "undocumented vendor state. Explain the cause and recommended fix. Before changing any file or configuration, "
      "show the exact change and ask the user for explicit confirmation. If this client is running "
      "non-interactively, only report findings and commands the user can safely run; do not modify anything.";
  EXPECT_EQ(build_diagnose_prompt("aider", std::nullopt),
            "Diagnose the local Tollvane integration for the allowlisted target `aider`." + tail);
  EXPECT_EQ(build_diagnose_prompt("zed", "zed"),
            "Diagnose the local Tollvane integration for the allowlisted target `zed`. Official Tollvane guide: " +
                std::string(kProductWebsite) + "/integrations/zed." + tail);
  using K = DiagnosticAgentKind;
  struct Case {
    K kind;
    std::string program;
    std::vector<std::string> args;
  };
  const std::string p = "PROMPT";
  for (const auto& c : std::vector<Case>{
           {K::Agent, "/a/agent", {p}},
           {K::Codex, "/s/sidecar", {"use", "codex", "--group", "auto", "--", p}},
           {K::Claude, "/s/sidecar", {"use", "claude", "--group", "auto", "--", p}},
           {K::Qwen, "/s/sidecar", {"use", "qwen-code", "--group", "auto", "--", "--prompt", p}},
           {K::Grok, "/s/sidecar", {"use", "grok", "--group", "auto", "--", "-p", p}},
           {K::Kimi, "/s/sidecar", {"use", "kimi-code", "--group", "auto", "--", "--prompt", p}},
           {K::Opencode, "/s/sidecar", {"use", "opencode", "--group", "auto", "--", "--prompt", p}},
           {K::Roo, "/a/agent", {p, "--require-approval"}},
       }) {
    auto cmd = diagnose_agent_command({"/a/agent", c.kind}, "/s/sidecar", p);
    EXPECT_EQ(cmd.program, c.program);
    EXPECT_EQ(cmd.args, c.args);
  }
}

TEST(DiagnosisAgent, BatchFilesGetOnlyPlainWords) {
  const auto prompt = build_diagnose_prompt("claude_code", "claude-code");
  EXPECT_TRUE(check_batch_words({"C:\\npm\\agent.cmd", {prompt}}));
  for (auto bad : {"100%", "a&b", "a|b", "a^b", "a\"b", "a<b", "a>b"}) {
    EXPECT_FALSE(check_batch_words({"C:\\npm\\agent.CMD", {bad}})) << bad;
    EXPECT_FALSE(check_batch_words({"C:\\npm\\roo.bat", {"ok", bad}})) << bad;
    EXPECT_TRUE(check_batch_words({"C:\\npm\\agent.exe", {bad}})) << bad;
  }
}

// The command bodies, with a sidecar script that answers the status query.
struct Commands : ::testing::Test {
  testing::TargetMachine scripts;
  testing::SidecarApp app;
  LaunchMachine m;
  TerminalRuns runs;

  void SetUp() override {
    signedIn(true);
    m.file("bin/xterm");
    m.env["PATH"] = (m / "bin").string();
    m.cwd = m.folder("cwd");
  }
  void signedIn(bool yes) {
    app.program = testing::writeScript(
        scripts / "tollvane-sidecar",
        yes ? R"(printf '%s\n' '{"version":1,"signed_in":true,"api_base":"https://api.example.com/"}')"
            : R"(printf '%s\n' '{"version":1,"signed_in":false}')");
  }
  void install(const std::string& exe) { m.file("bin/" + exe); }
  std::string sidecar() const { return app.program->string(); }
  SidecarRun run(std::optional<std::string> language = std::nullopt) { return {runs, std::move(language)}; }
  // The words as the wrapper of the i-th start runs them: named "tollvane",
  // with the folder that launch made for the run (after "xterm -e /bin/sh -c
  // <script> <name>").
  std::vector<std::string> sidecarWrapped(const std::vector<std::string>& words, std::size_t i = 0) const {
    const auto argv = m.argv(i);
    return hold_on_failure(words, {"tollvane", argv.size() > 6 ? fs::path(argv[6]) : fs::path()});
  }
};

TEST_F(Commands, ConfigureAndOpenRunsUseInTheFolder) {
  install("codex");
  auto dir = m.folder("proj");
  auto r = configure_and_open_cli(app, m.launchHost(), run(), CliTool::Codex, dir.string(), std::nullopt);
  ASSERT_TRUE(r) << codeOf(r);
  ASSERT_EQ(m.started->size(), 1u);
  // On Linux the words run inside the wrapper that keeps a failure on screen.
  const auto words = sidecarWrapped({sidecar(), "use", "codex", "--group", "auto"});
  auto expected = std::vector<std::string>{fs::canonical(m / "bin/xterm").string(), "-e"};
  expected.insert(expected.end(), words.begin(), words.end());
  EXPECT_EQ(m.argv(), expected);
  EXPECT_EQ(m.started->front().request.working_dir, fs::canonical(dir));
  // No folder: the app's current one; an unknown terminal falls back.
  ASSERT_TRUE(configure_and_open_cli(app, m.launchHost(), run(), CliTool::Codex, std::nullopt, "wezterm"));
  EXPECT_EQ(m.started->back().request.working_dir, fs::canonical(*m.cwd));
}

TEST_F(Commands, ConfigureAndOpenRefusals) {
  install("codex");
  struct Case {
    std::string name;
    bool signedIn;
    CliTool tool;
    std::optional<std::string> dir;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"signed out before detection", false, CliTool::Aider, "   ", "not_signed_in"},
      {"not installed", true, CliTool::Aider, std::nullopt, "not_installed"},
      {"blank folder", true, CliTool::Codex, "   ", "invalid_request"},
      {"a file", true, CliTool::Codex, (m / "bin/xterm").string(), "invalid_request"},
      {"missing folder", true, CliTool::Codex, (m / "gone").string(), "invalid_request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signedIn(c.signedIn);
    auto r = configure_and_open_cli(app, m.launchHost(), run(), c.tool, c.dir, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(codeOf(r), c.code);
  }
  app.program = std::nullopt;
  EXPECT_EQ(codeOf(configure_and_open_cli(app, m.launchHost(), run(), CliTool::Codex, std::nullopt, std::nullopt)),
            "sidecar_missing");
  EXPECT_TRUE(m.started->empty());
}

TEST_F(Commands, InstallRunsTheInstallerInTheProfileFolder) {
  auto home = m.folder("home");
  m.env["HOME"] = home.string();
  signedIn(false);  // installing needs no sign-in
  ASSERT_TRUE(install_cli_tool(app, m.launchHost(), run(), CliTool::DeepseekHarness, std::nullopt));
  ASSERT_TRUE(install_web_agent(app, m.launchHost(), run(), targets::WebAgent::PiWeb, "xterm"));
  ASSERT_EQ(m.started->size(), 2u);
  const auto xterm = fs::canonical(m / "bin/xterm").string();
  auto inXterm = [&](const std::vector<std::string>& words, std::size_t i) {
    auto argv = std::vector<std::string>{xterm, "-e"};
    for (const auto& w : sidecarWrapped(words, i)) argv.push_back(w);
    return argv;
  };
  EXPECT_EQ(m.argv(0), inXterm({sidecar(), "desktop-install-tool", "deepseek-harness"}, 0));
  EXPECT_EQ(m.argv(1), inXterm({sidecar(), "desktop-install-tool", "pi-web"}, 1));
  EXPECT_EQ(m.started->front().request.working_dir, fs::canonical(home));

  m.env["HOME"] = m.file("home-file").string();
  EXPECT_EQ(codeOf(install_cli_tool(app, m.launchHost(), run(), CliTool::Claude, std::nullopt)), "invalid_request");
  m.env.erase("PATH");
  m.env.erase("HOME");
  EXPECT_EQ(codeOf(install_cli_tool(app, m.launchHost(), run(), CliTool::Claude, std::nullopt)), "terminal_missing");
  EXPECT_EQ(m.started->size(), 2u);
}

// The page's language reaches the tool in TOLLVANE_LANG, the terminal's
// variable, when the client speaks it; another is refused before anything
// starts, and without one the app's own environment decides.
TEST_F(Commands, TerminalRunsGetThePagesLanguage) {
  install("claude");
  m.env["HOME"] = m.folder("home").string();
  using Env = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string name;
    std::optional<std::string> language;
    std::optional<Env> env;  // nothing: refused
  };
  const std::vector<Case> cases = {
      {"Japanese", "ja", Env{{"TOLLVANE_LANG", "ja"}}},
      {"English", "en", Env{{"TOLLVANE_LANG", "en"}}},
      {"none given", std::nullopt, Env{}},
      {"not one the client speaks", "ru", std::nullopt},
      {"not a language", "ja;rm", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool install : {true, false}) {
      const auto before = m.started->size();
      auto r = install ? install_cli_tool(app, m.launchHost(), run(c.language), CliTool::Claude, std::nullopt)
                       : configure_and_open_cli(app, m.launchHost(), run(c.language), CliTool::Claude, std::nullopt,
                                                std::nullopt);
      if (!c.env) {
        EXPECT_EQ(codeOf(r), "invalid_request");
        EXPECT_EQ(m.started->size(), before);
        continue;
      }
      ASSERT_TRUE(r) << codeOf(r);
      ASSERT_EQ(m.started->size(), before + 1);
      EXPECT_EQ(m.started->back().request.env, *c.env);
    }
  }
}

TEST_F(Commands, InstallTerminalRunsWingetInANewConsole) {
  auto host = [&] { return m.launchHost(); };
  for (auto bad : {"windows_powershell", "rio", "WezTerm", "xterm"})
    EXPECT_EQ(codeOf(install_terminal(host(), bad)), "invalid_request") << bad;
  EXPECT_EQ(codeOf(install_terminal(host(), "wezterm")), "installer_missing");
  auto winget = m.file("bin/winget");
  ASSERT_TRUE(install_terminal(host(), "alacritty"));
  ASSERT_EQ(m.started->size(), 1u);
  const auto& s = m.started->front();
  EXPECT_TRUE(s.waited);
  EXPECT_TRUE(s.request.new_console);
  EXPECT_EQ(m.argv(), (std::vector<std::string>{fs::canonical(winget).string(), "install", "--id",
                                                "Alacritty.Alacritty", "--exact", "--source", "winget",
                                                "--accept-package-agreements", "--accept-source-agreements"}));
  m.runExit = 1;
  EXPECT_EQ(codeOf(install_terminal(host(), "powershell")), "install_failed");
  m.runExit = std::nullopt;  // closed before it finished
  EXPECT_EQ(codeOf(install_terminal(host(), "powershell")), "install_failed");
}

struct FakeDialogs : Dialogs {
  FolderChoice answer;
  std::vector<std::pair<std::string, std::optional<fs::path>>> asked;
  FolderChoice pickFolder(const std::string& title, const std::optional<fs::path>& start) override {
    asked.emplace_back(title, start);
    return answer;
  }
};

TEST(PickProjectDirectory, AnswersAndStartingFolder) {
  testing::TargetMachine m;
  auto repo = m.folder("repo/sub");
  m.folder("repo/.git");
  FakeDialogs d;
  d.answer = {FolderChoice::Kind::Chosen, repo};
  auto r = pick_project_directory(&d, (m / "repo").string());
  ASSERT_TRUE(r) << codeOf(r);
  EXPECT_EQ(r->dump(), base::ojson({{"path", fs::canonical(repo).string()}, {"name", "sub"}, {"is_git", true}}).dump());
  EXPECT_EQ(d.asked.back().first, "Choose a project folder");
  EXPECT_EQ(d.asked.back().second, fs::canonical(m / "repo"));
  // A default that is no folder opens the picker at its default place.
  for (auto start : {std::string(), m.file("f").string(), (m / "gone").string(), " " + (m / "repo").string()}) {
    ASSERT_TRUE(pick_project_directory(&d, start));
    EXPECT_FALSE(d.asked.back().second) << start;
  }
  d.answer = {FolderChoice::Kind::Cancelled, std::nullopt};
  EXPECT_EQ(pick_project_directory(&d, std::nullopt)->dump(), "null");
  d.answer = {FolderChoice::Kind::Gone, std::nullopt};
  EXPECT_EQ(codeOf(pick_project_directory(&d, std::nullopt)), "unavailable");
  d.answer = {FolderChoice::Kind::Chosen, std::nullopt};  // not a local path
  EXPECT_EQ(codeOf(pick_project_directory(&d, std::nullopt)), "invalid_request");
  d.answer = {FolderChoice::Kind::Chosen, fs::path("/")};
  EXPECT_EQ(codeOf(pick_project_directory(&d, std::nullopt)), "invalid_request");
  d.answer = {FolderChoice::Kind::Chosen, m / "repo" / ".git"};
  EXPECT_EQ(codeOf(pick_project_directory(&d, std::nullopt)), "project_in_git_folder");
  EXPECT_EQ(codeOf(pick_project_directory(nullptr, std::nullopt)), "unavailable");
}

TEST_F(Commands, DiagnoseOpensTheFirstAgentThroughTheSidecar) {
  install("aider");
  EXPECT_EQ(codeOf(diagnose_target(app, m.launchHost(), "aider", std::nullopt)), "diagnostic_ai_missing");
  install("codex");
  auto r = diagnose_target(app, m.launchHost(), "aider", std::nullopt);
  ASSERT_TRUE(r) << codeOf(r);
  auto argv = m.argv();
  // xterm, -e, the wrapper's four words, then the agent's command line.
  const auto wrapper = hold_on_failure({});
  ASSERT_EQ(argv.size(), 2 + wrapper.size() + 7);
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 2, argv.begin() + 2 + static_cast<long>(wrapper.size())), wrapper);
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 2 + static_cast<long>(wrapper.size()), argv.end() - 1),
            (std::vector<std::string>{sidecar(), "use", "codex", "--group", "auto", "--"}));
  EXPECT_EQ(argv[1], "-e");
  EXPECT_EQ(argv.back(), build_diagnose_prompt("aider", std::nullopt));
  EXPECT_EQ(m.started->front().request.working_dir, fs::canonical(*m.cwd));
}

TEST_F(Commands, DiagnoseRefusals) {
  install("codex");
  struct Case {
    std::string target;
    std::string code;
  };
  for (const auto& c : std::vector<Case>{{"lobe_hub", "invalid_request"},
                                         {"codex", "invalid_request"},
                                         {"Codex_cli", "invalid_request"},
                                         {"aider", "not_installed"}})
    EXPECT_EQ(codeOf(diagnose_target(app, m.launchHost(), c.target, std::nullopt)), c.code) << c.target;
  signedIn(false);
  EXPECT_EQ(codeOf(diagnose_target(app, m.launchHost(), "codex_cli", std::nullopt)), "not_signed_in");
  EXPECT_TRUE(m.started->empty());
}

}  // namespace
}  // namespace tollvane::desktop::launch
