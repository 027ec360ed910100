// `mcp install`, `mcp uninstall` and `mcp status` with fake client programs
// on the search path: the argument lists each client gets, the retry without
// --scope, "already exists", the not-registered texts, the probe states and
// its time limit.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/platform/process.h"
#include "cli/app/launch_env.h"
#include "cli/cmd/mcp/clients.h"
#include "cli/cmd/mcp/registration.h"
#include "cli/internal/style/style.h"
#include "temp_env.h"

namespace tollvane::cmd {
namespace {

namespace fs = std::filesystem;
using mcpclients::listOutputHasServer;
using mcpclients::lookupClient;
using mcpclients::Probe;
using mcpclients::probeClient;

// Each test writes small shell scripts under the names of the client programs and then runs the
// real install, uninstall or status code against them. The scripts add their arguments to one
// shared log, which shows what was run and in which order.
class MCPRegistrationTest : public testing_env::TempConfigEnv {
 public:
  // Refers to the temporary home held by the base class, which is constructed before this member
  // and outlives it.
  testing_env::FakeContext f{home_};
  fs::path bin, log;

  void SetUp() override {
    TempConfigEnv::SetUp();
    // The tests compare whole outputs, so colour codes would break them.
    style::SetColorEnabled(false);
    bin = home_.home() / "bin";
    log = home_.home() / "calls.log";
    // The folder must exist before client() writes into it: opening a file stream in a missing
    // folder fails without an exception.
    fs::create_directories(bin);
    // Only the fake clients can be found: no npm, no other folders.
    f.env.vars["PATH"] = bin.string();
    f.env.vars["HOME"] = home_.home().string();
  }

  // A fake client: logs its words, then runs `body` (POSIX shell builtins only).
  void client(const std::string& name, const std::string& body) {
    // The arguments are logged before the body runs, so a client that fails or hangs still leaves
    // its line. "$*" joins them with blanks, so the log doesn't show where one argument ends. The
    // stream is a temporary that closes at the end of this statement; Linux refuses to execute a
    // file still open for writing. Calling this again with the same name replaces the script.
    std::ofstream(bin / name) << "#!/bin/sh\nprintf '" << name << " %s\\n' \"$*\" >>'" << log.string() << "'\n"
                              << body << "\n";
    // A newly written file isn't executable, and the search would not take it for a program
    // without this.
    fs::permissions(bin / name, fs::perms::owner_all);
  }
  // The log grows over the whole test and covers the different clients, so later checks look for a
  // line in it instead of comparing all of it. A log that was never written reads as an empty
  // string.
  std::string calls() const {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The commands run inside the test process, so the running executable is the test binary, and
  // its full path is what a client should be given.
  std::string self() const { return platform::currentExecutable()->string(); }
};

TEST_F(MCPRegistrationTest, InstallRegistersTheRunningExecutable) {
  client("claude", "echo 'Added stdio MCP server tollvane'");
  // With no client named, install takes claude.
  ASSERT_FALSE(MCPInstall(f.ctx, {}));
  EXPECT_EQ(calls(), "claude mcp add --scope user tollvane " + self() + " mcp\n");
  // The client's own output comes first, unchanged, and the command's advice follows it.
  EXPECT_EQ(f.out.str(),
            "Added stdio MCP server tollvane\n"
            "Registered as `tollvane` in claude. Restart claude (or run\n`claude mcp list` to verify). Then try "
            "asking it\n\"what's my Tollvane balance?\" — the AI will invoke tollvane_status.\n");
  EXPECT_TRUE(f.prompter.asked.empty()) << "no launch offered off a terminal";
}

TEST_F(MCPRegistrationTest, RetriesOnceWithoutScope) {
  // The script rejects its arguments as long as --scope is among them, so the first run exits with
  // 1 and the second, without the option, prints ok.
  client("claude", "case \"$*\" in *--scope*) echo 'error: unknown option --scope' >&2; exit 1;; esac\necho ok");
  ASSERT_FALSE(MCPInstall(f.ctx, {"claude"}));
  // Comparing the whole log shows that there are exactly two runs and that the option is tried
  // first.
  EXPECT_EQ(calls(),
            "claude mcp add --scope user tollvane " + self() + " mcp\nclaude mcp add tollvane " + self() + " mcp\n");
  EXPECT_EQ(f.err.str(), "") << "the first run's complaint is dropped";
  // codex has no --scope: no retry, and its error output is shown.
  client("codex", "echo 'Error: unrecognized argument' >&2; exit 2");
  // The capital letter is deliberate: client names are matched in any letter case, and the error
  // uses the plain name.
  const base::Error err = MCPInstall(f.ctx, {"Codex"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "codex mcp add failed: exit status 2");
  EXPECT_EQ(f.err.str(), "Error: unrecognized argument\n");
  // Codex takes "--" between the server name and the command, which the other clients don't get.
  // The log still holds the claude runs from above, hence the search.
  EXPECT_NE(calls().find("codex mcp add tollvane -- " + self() + " mcp\n"), std::string::npos);
}

TEST_F(MCPRegistrationTest, AlreadyRegisteredStillOffersTheLaunch) {
  // The client reports a failure, but its text says the entry exists. That counts as success, and
  // the capitals show that the text is matched without regard to case.
  client("gemini", "echo 'MCP server \"tollvane\" ALREADY EXISTS in user settings' >&2; exit 1");
  // The launch is offered only at a terminal, so both the terminal and the answer have to be set
  // up before the install.
  f.setConsole(true);
  f.prompter.answers = {false};
  ASSERT_FALSE(MCPInstall(f.ctx, {"gemini"}));
  EXPECT_EQ(f.out.str(), "Already registered in gemini — nothing to do.\n\n");
  ASSERT_EQ(f.prompter.asked.size(), 1u);
  EXPECT_EQ(f.prompter.asked[0], "Launch gemini via Tollvane now? [Y/n]");
  // One single line means that the failed run was not repeated without --scope, and that the
  // declined offer started nothing.
  EXPECT_EQ(calls(), "gemini mcp add --scope user tollvane " + self() + " mcp\n");
}

TEST_F(MCPRegistrationTest, WordsAndMissingClients) {
  struct Case {
    app::Words words;
    std::string error;
  };
  // Moves the Codex settings folder, so the path printed in the hand-editing advice must follow
  // the variable and not a fixed location.
  f.env.set("CODEX_HOME", (home_.home() / "cx").string());
  // No script is written in this test, so a known client is reported as missing from the search
  // path. An unknown name or too many words is refused with its own message instead.
  const std::vector<Case> cases = {
      {{"foo"}, "unknown MCP client \"foo\" — supported: claude, codex, gemini, librefang"},
      {{"claude", "codex"}, "expected 1 positional argument(s), got 2"},
      {{"codex"},
       "`codex` CLI not found on PATH. Install Codex CLI: https://github.com/openai/codex#installing-and-running-codex-"
       "cli\n\nAlternatively, paste the following into " +
           (home_.home() / "cx" / "config.toml").string() +
           ":\n\n[mcp_servers.tollvane]\ncommand = \"tollvane\"\nargs = [\"mcp\"]"},
  };
  for (const auto& c : cases) {
    const base::Error err = MCPInstall(f.ctx, c.words);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.error);
  }
  EXPECT_EQ(MCPStatus(f.ctx, {"x"}).message(), "expected 0 positional argument(s), got 1");
  EXPECT_EQ(MCPUninstall(f.ctx, {"gemini"}).message(),
            "`gemini` CLI not found on PATH. If you registered tollvane by hand-editing the client's settings, remove "
            "the \"tollvane\" entry from the mcpServers object manually");
}

TEST_F(MCPRegistrationTest, LibreFangGetsPrintedInstructionsOnly) {
  // A terminal is set on purpose: without one the absence of a launch question would prove
  // nothing.
  f.setConsole(true);
  ASSERT_FALSE(MCPInstall(f.ctx, {"librefang"}));
  const std::string out = f.out.str();
  // Searching backwards from position 0 can match just at the start, so this is a test for how the
  // output begins.
  EXPECT_EQ(out.rfind("librefang registers MCP servers in its own config file; there is no add\ncommand that takes a "
                      "server command, so nothing is written for you.\n\nAdd this block to ~/.librefang/config.toml:"
                      "\n\n[[mcp_servers]]\nname = \"tollvane\"\n",
                      0),
            0u);
  // These fragments may stand anywhere in the printed block; neither their order nor the text
  // between them is fixed here.
  for (const char* p : {"mcp_servers = [\"tollvane\"]", "\"mcp_tollvane_tollvane_seller_add_*\"",
                        "\"mcp_tollvane_tollvane_edge_remove\"", "cache_approvals_per_session"})
    EXPECT_NE(out.find(p), std::string::npos) << p;
  EXPECT_TRUE(f.prompter.asked.empty());
  EXPECT_EQ(calls(), "");
  // Empties the install text, so the search below can find its line just in what uninstall prints.
  f.out.str("");
  ASSERT_FALSE(MCPUninstall(f.ctx, {"librefang"}));
  EXPECT_NE(f.out.str().find("  librefang mcp remove tollvane\n"), std::string::npos);
}

TEST_F(MCPRegistrationTest, UninstallOutcomes) {
  // The exit status is 1, yet the text says there was nothing to remove, so uninstall treats the
  // goal as reached and returns no error.
  client("claude", "echo 'No MCP server named \"tollvane\" found.' >&2; exit 1");
  ASSERT_FALSE(MCPUninstall(f.ctx, {}));
  EXPECT_EQ(f.out.str(), "`tollvane` was not registered in claude — nothing to do.\n");
  EXPECT_EQ(calls(), "claude mcp remove tollvane\n");
  client("gemini", "echo 'Server \"tollvane\" removed from user settings.'");
  f.out.str("");
  ASSERT_FALSE(MCPUninstall(f.ctx, {"gemini"}));
  EXPECT_EQ(f.out.str(),
            "Server \"tollvane\" removed from user settings.\nUnregistered `tollvane` from gemini. Restart gemini to "
            "drop the running server.\n");
  // Gemini is told the scope on removal, while claude above is not.
  EXPECT_NE(calls().find("gemini mcp remove --scope user tollvane\n"), std::string::npos);
  client("codex", "echo 'permission denied' >&2; exit 3");
  const base::Error err = MCPUninstall(f.ctx, {"codex"});
  EXPECT_EQ(err.message(), "codex mcp remove failed: exit status 3");
  // Any other failure keeps the client's exit status and passes on its complaint. As this compares
  // the whole error output, it also shows that claude's complaint from the first case was not
  // printed.
  EXPECT_EQ(f.err.str(), "permission denied\n");
}

TEST_F(MCPRegistrationTest, StatusProbesEachClient) {
  // Claude is asked about the one server by name, so a successful answer settles it. Codex is
  // asked for its full list, in which the name must then be found. The two clients without a
  // script come out as not installed.
  client("claude", "echo 'tollvane:'; echo '  Scope: User config'; echo '  Command: tollvane'");
  client("codex", "echo 'Name      Command'; echo 'other     x'");
  // One registered client is enough for status to succeed; with none it returns an error, as the
  // next test shows.
  ASSERT_FALSE(MCPStatus(f.ctx, {}));
  EXPECT_EQ(f.out.str(),
            "4 MCP client(s) known:\n\n"
            "   registered       claude     ~/.claude.json\n"
            "   not registered   codex      run 'tollvane mcp install codex'\n"
            "   not installed    gemini     Install Gemini CLI: https://github.com/google-gemini/gemini-cli#-"
            "installation\n"
            "   not installed    librefang  Install LibreFang: curl -fsSL https://librefang.ai/install.sh | sh\n"
            "\n1 of 4 registered.\n");
  EXPECT_NE(calls().find("claude mcp get tollvane\n"), std::string::npos);
  EXPECT_NE(calls().find("codex mcp list\n"), std::string::npos);
}

TEST_F(MCPRegistrationTest, ProbeFailuresAndTheTimeLimit) {
  // claude's targeted query: "No MCP server named" means not registered...
  client("claude", "echo 'No MCP server named tollvane found' >&2; exit 1");
  // "exec" lets sleep take the place of the shell, so stopping the process at the limit ends the
  // sleep itself and leaves no child behind. The full path is needed because the search path holds
  // just the fake clients.
  client("codex", "exec /bin/sleep 30");
  const auto limit = std::chrono::milliseconds(300);
  // A query that answers has a limit far above the moment it takes, which a
  // loaded machine can stretch; those that hang are cut at the short one.
  EXPECT_EQ(probeClient(f.processes, app::toolLaunchEnv(f.ctx), **lookupClient("claude"), std::chrono::seconds(10)),
            Probe::NotRegistered);
  // ...but a query stopped at the limit is a failed probe whatever it said.
  client("claude", "echo 'No MCP server named tollvane'; exec /bin/sleep 30");
  // The script prints the decisive "not registered" text and then hangs. The time limit wins over
  // the text, since output cut off midway can't be relied on.
  EXPECT_EQ(probeClient(f.processes, app::toolLaunchEnv(f.ctx), **lookupClient("claude"), limit), Probe::Failed);
  EXPECT_EQ(probeClient(f.processes, app::toolLaunchEnv(f.ctx), **lookupClient("codex"), limit), Probe::Failed);
  // The short limit is passed in, so the two hanging clients cost about 300 ms each at most, not
  // 30 seconds. A failed probe doesn't count as registered, hence the error.
  const base::Error err = MCPStatus(f.ctx, {}, MCPRegistrationOptions{.probeLimit = limit});
  EXPECT_EQ(err.message(), "no MCP client has tollvane registered");
  // The table is printed even though the command returns an error, and the row of a failed probe
  // ends with padding and no advice.
  EXPECT_NE(f.out.str().find("   probe failed     codex      \n"), std::string::npos) << f.out.str();
}

TEST(MCPListOutput, FindsTheServerName) {
  struct Case {
    std::string output;
    bool found;
  };
  // The name must be the first word of some line, after an optional mark such as a tick or a
  // coloured dot. It has to match as a whole and in its exact case: "tollvane-dev" and "Tollvane"
  // don't count, nor does a name that follows an ordinary word, as in "x tollvane".
  const std::vector<Case> cases = {
      {"tollvane: tollvane mcp - ✓ Connected\n", true},
      {"Name      Command\ntollvane  tollvane mcp\n", true},
      {"✓ tollvane: /usr/bin/tollvane mcp (stdio) - Connected\n", true},
      {"\x1b[32m●\x1b[0m tollvane (stdio)\n", true},
      {"tollvane-dev: x\n", false},
      {"Tollvane: x\n", false},
      {"Configured MCP servers:\n  other: y\n", false},
      {"x tollvane\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(listOutputHasServer(c.output, "tollvane"), c.found) << c.output;
}

}  // namespace
}  // namespace tollvane::cmd
