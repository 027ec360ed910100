// The edge sub-commands that drive docker compose (start, update, stop, logs,
// status, models, remove) with a fake docker first on PATH: the exact command
// lines and working folder, the output lines, node.json, and what stays on
// disk when something fails.
#include <sys/stat.h>
#include <unistd.h>

#include "base/fs.h"
#include "edge_fixture.h"
#include "fake_bin.h"

namespace tollvane::cmd::edge {
namespace {

using testing_env::FakeBin;
using testing_env::FakeReply;

// Puts a fake docker in front of the edge commands and steers it with files in its folder. Tests
// run a command, then compare its output, the lines docker logged, the requests sent and the files
// left on disk.
class EdgeContainersTest : public testing_env::EdgeCommandTest {
 protected:
  // Held by pointer so that a test can drop the folder midway, which is how docker disappears from
  // the machine in the status test.
  std::unique_ptr<FakeBin> bin = std::make_unique<FakeBin>();

  void SetUp() override {
    EdgeCommandTest::SetUp();
    usePath(bin->path());
    // Logs "<working folder>|<words>"; fail-<compose sub-command> makes it
    // exit 4, no-compose makes the compose plugin missing.
    const std::string dir = (*bin / "").string();
    // The line is logged before anything can fail, so refused commands show up too. In "compose -p
    // <project> -f docker-compose.yml <sub>" the sub-command is the sixth word, hence $6. The
    // version check exits before that test and is controlled by no-compose alone.
    bin->add("docker", "echo \"$(pwd)|$*\" >> '" + dir + "argv.log'\n" +
                           "if [ \"$1 $2\" = 'compose version' ]; then\n"
                           "  [ -e '" +
                           dir +
                           "no-compose' ] && { echo 'docker: unknown command: docker compose' >&2; exit 1; }\n"
                           "  exit 0\nfi\n"
                           "[ -e \"" +
                           dir + "fail-$6\" ] && exit 4\nexit 0");
  }
  // Only the existence of the file matters. The failure lasts until the test removes the file, so
  // several switches can be on at once.
  void failOn(const std::string& sub) { ASSERT_FALSE(base::writeFileAtomic(*bin / ("fail-" + sub), "")); }
  fs::path nodeDir(std::int64_t id) const { return ws.nodeDir(id); }
  // The compose command lines docker got, "<folder>|<words>", without the version checks.
  std::vector<std::string> dockerRuns() {
    std::vector<std::string> out;
    auto log = base::readFile(*bin / "argv.log");
    // Reading empties the log, so each call returns just the commands since the previous call.
    // Some tests call this and drop the result to forget their preparation.
    fs::remove(*bin / "argv.log");
    // No log file means docker was not started at all since the last call, which is an empty list
    // and no failure.
    if (!log.ok()) return out;
    std::size_t start = 0;
    while (start < log->size()) {
      const std::size_t end = log->find('\n', start);
      // Each entry comes from echo and so ends in a newline; for "a\nb\n" the loop takes "a",
      // moves past the newline, takes "b" and stops at the end.
      std::string line = log->substr(start, end - start);
      start = end + 1;
      if (line.find("|compose version") == std::string::npos) out.push_back(line);
    }
    return out;
  }
  // weakly_canonical also accepts a path that no longer exists. The remove test needs that, as it
  // builds the expected line after the node's folder has been deleted.
  std::string composeLine(std::int64_t id, const std::string& words) {
    return fs::weakly_canonical(nodeDir(id)).string() + "|compose -p tollvane-edge-" + std::to_string(id) +
           " -f docker-compose.yml " + words;
  }
  // The service answers with a list, and the command has to find its node in it by id. A node with
  // another id is therefore the way to test a failed lookup.
  void serviceNode(const base::ojson& node) {
    svc.route("GET", "/api/seller/edge/nodes", FakeReply::Envelope({{"items", {node}}}));
  }
};

// Contains the node number, so it fits only the tests that start node 7.
const std::string kStarted =
    "\n✓ Started. Dashboard should show node #7 as 'online' within ~30s.\n"
    "  tollvane edge status   — check state\n"
    "  tollvane edge logs -f  — tail agent logs\n"
    "  tollvane edge models pull llama3.1:8b   — install a model\n";

TEST_F(EdgeContainersTest, StartWritesTheComposeFileAndBringsTheProjectUp) {
  // The copy is changed by hand further down and compared as a whole, which shows that start
  // changed the mode, gateway and agent image and left every other compared field alone.
  nodeMeta m = registered(7);
  ASSERT_FALSE(ws.setActiveNodeID(7));
  ASSERT_FALSE(run({"start", "--mode", "cpu", "--gateway", "wss://other", "--agent-image", "me/agent:1"}));
  const fs::path compose = nodeDir(7) / "docker-compose.yml";
  EXPECT_EQ(f->out.str(), "→ Mode: cpu (operator-set)\n→ Wrote " + compose.string() +
                              "\n→ docker compose pull\n→ docker compose up -d\n" + kStarted);
  // The order matters: images are pulled first, so a failed download is noticed before any
  // container is touched.
  EXPECT_EQ(dockerRuns(), (std::vector<std::string>{composeLine(7, "pull"), composeLine(7, "up -d --remove-orphans")}));
  const std::string yaml = *base::readFile(compose);
  EXPECT_NE(yaml.find("image: \"me/agent:1\""), std::string::npos);
  EXPECT_NE(yaml.find("TOLLVANE_GATEWAY: \"wss://other\""), std::string::npos);
  m.Mode = "cpu";
  m.Gateway = "wss://other";
  m.AgentImage = "me/agent:1";
  EXPECT_EQ(*ws.loadNodeMeta(7), m) << "what start used stays for later runs";

  // Without --mode the machine is probed again (no nvidia-smi, no rocminfo here).
  ASSERT_FALSE(run({"start", "--node", "7"}));
  // Takes the first line only. Its wording proves the new detection: a mode given by the operator
  // would have printed "(operator-set)", and the stored "cpu" is not simply reused, unlike in
  // update.
  EXPECT_EQ(f->out.str().substr(0, f->out.str().find('\n') + 1),
            "→ Mode: cpu (no GPU detected — chat throughput will be low; embeddings still work)\n");
  EXPECT_NE(base::readFile(compose)->find("image: \"me/agent:1\""), std::string::npos) << "the pinned image is kept";

  ASSERT_FALSE(run({"start", "--mode", "macos"}));
  EXPECT_NE(f->out.str().find("ℹ macOS mode assumes ollama is running natively on :11434. If you haven't:\n"
                              "  brew install ollama && brew services start ollama\n→ docker compose pull\n"),
            std::string::npos);
  // The two leading spaces look for the service key, so mentions of ollama elsewhere in the file,
  // such as in its URL, do not matter.
  EXPECT_EQ(base::readFile(compose)->find("  ollama:"), std::string::npos);
}

// The steps run as write compose file, pull, up, and store node.json last. A failure on the way
// leaves the old settings in node.json although the compose file is already the new one.
TEST_F(EdgeContainersTest, AFailingPullOrUpStoresNothing) {
  const nodeMeta m = registered(7);
  failOn("pull");
  EXPECT_EQ(run({"start", "--node", "7", "--mode", "nvidia"}).message(), "docker compose pull failed: exit status 4");
  EXPECT_TRUE(fs::exists(nodeDir(7) / "docker-compose.yml")) << "the new compose file stays";
  EXPECT_EQ(*ws.loadNodeMeta(7), m);
  // After a failed pull there is no attempt to bring the project up.
  EXPECT_EQ(dockerRuns(), (std::vector<std::string>{composeLine(7, "pull")}));
  // With the first switch gone the pull succeeds, so the same run gets as far as up and fails
  // there.
  fs::remove(*bin / "fail-pull");
  failOn("up");
  EXPECT_EQ(run({"update", "--node", "7"}).message(), "docker compose up failed: exit status 4");
}

TEST_F(EdgeContainersTest, UpdateUsesTheStoredModeOrDetectsOnce) {
  // No rocminfo exists here, so detection would say cpu. The rocm image found below can only come
  // from the stored mode, and the output has no "Mode" line.
  registered(7, "rocm");
  ASSERT_FALSE(run({"update", "--node", "7"}));
  EXPECT_EQ(f->out.str(),
            "→ docker compose pull (node #7)\n→ docker compose up -d\n"
            "✓ Updated. Run 'tollvane edge status' to check it picked up the new image.\n");
  EXPECT_EQ(dockerRuns(), (std::vector<std::string>{composeLine(7, "pull"), composeLine(7, "up -d --remove-orphans")}));
  EXPECT_NE(base::readFile(nodeDir(7) / "docker-compose.yml")->find("ollama/ollama:rocm"), std::string::npos);

  // This node has no stored mode, so update detects one and saves it, and the next update has a
  // mode to use.
  registered(8);
  ASSERT_FALSE(run({"update", "--node", "8"}));
  EXPECT_EQ(f->out.str().rfind("→ Mode: cpu (no GPU detected", 0), 0u);
  EXPECT_EQ(ws.loadNodeMeta(8)->Mode, "cpu");
}

TEST_F(EdgeContainersTest, StopLogsAndStatusOnANodeNeverStarted) {
  registered(7);
  ASSERT_FALSE(ws.setActiveNodeID(7));
  serviceNode({{"id", 7}, {"name", "box"}, {"status", "offline"}});
  const std::string note =
      "ℹ Node #7 hasn't been started yet (no compose file) — nothing running. Run 'tollvane edge start' first.\n";
  // A node without a compose file is no error for these commands: they print the note and succeed,
  // so stopping twice or too early does no harm.
  for (const app::Words& words : {app::Words{"stop"}, app::Words{"logs", "-f"}}) {
    ASSERT_FALSE(run(words));
    EXPECT_EQ(f->out.str(), note);
  }
  ASSERT_FALSE(run({"status"}));
  EXPECT_EQ(f->out.str(), "Node #7 — box\n  status:     offline\n" + note);
  // dockerRuns() leaves out version checks, so this says that no compose command ran, not that
  // docker was never asked.
  EXPECT_TRUE(dockerRuns().empty());
}

TEST_F(EdgeContainersTest, StopLogsAndStatusRunTheirComposeCommands) {
  registered(7);
  ASSERT_FALSE(ws.setActiveNodeID(7));
  ASSERT_FALSE(run({"start", "--mode", "cpu"}));
  // Forgets the pull and up of the start above.
  dockerRuns();

  ASSERT_FALSE(run({"stop"}));
  EXPECT_EQ(f->out.str(),
            "→ docker compose down (node #7)\n✓ Stopped. Run 'tollvane edge start' to bring it back online.\n");
  ASSERT_FALSE(run({"logs"}));
  ASSERT_FALSE(run({"logs", "--follow"}));
  ASSERT_FALSE(run({"logs", "-f", "--node=7"}));
  // Both spellings of the follow flag become -f for docker, and --node is used up by the command
  // itself and not passed on.
  EXPECT_EQ(dockerRuns(), (std::vector<std::string>{composeLine(7, "down"), composeLine(7, "logs"),
                                                    composeLine(7, "logs -f"), composeLine(7, "logs -f")}));

  // The name ends in the terminal sequence that clears the screen, and the expected output shows
  // plain "box". Text from the service must not be able to control the user's terminal.
  serviceNode({{"id", 7},
               {"name", "box\x1b[2J"},
               {"status", "online"},
               {"paused", true},
               {"last_seen_at", 1765700000 - 3700},
               {"agent_version", "1.2.3"},
               {"models", {"llama3.1:8b", "qwen"}},
               {"hardware", {{"gpu_model", "RTX 4090"}, {"gpu_count", 0}, {"vram_total_gb", 24}}},
               {"gpu_util_pct", 0},
               {"active_requests", 3},
               {"vram_used_gb", 10.25}});
  ASSERT_FALSE(run({"status"}));
  // 3700 seconds are one full hour and 100 seconds, printed as 1h. A GPU count of 0 is shown as
  // one, 10.25 is printed with one decimal as 10.2, and a load of 0 still appears because zero is
  // a real reading. The time goes through the same formatter as the command, so the time zone of
  // the machine does not matter.
  EXPECT_EQ(f->out.str(),
            "Node #7 — box\n"
            "  status:     online (paused by seller)\n"
            "  last seen:  " +
                base::formatRFC3339Local(std::chrono::system_clock::from_time_t(1765700000 - 3700)) +
                " (1h ago)\n"
                "  agent ver:  1.2.3\n"
                "  models:     llama3.1:8b, qwen\n"
                "  hardware:   RTX 4090 × 1 (24GB VRAM)\n"
                "  live:       GPU 0%, VRAM 10.2GB, 3 active req\n"
                "\nLocal containers (`docker compose ps`):\n");
  EXPECT_EQ(dockerRuns(), (std::vector<std::string>{composeLine(7, "ps")}));

  // The switches add up from here on, which is harmless because each command uses only its own
  // sub-command.
  failOn("down");
  EXPECT_EQ(run({"stop"}).message(), "docker compose down failed: exit status 4");
  failOn("ps");
  EXPECT_EQ(run({"status"}).message(), "docker compose ps failed: exit status 4");
  failOn("logs");
  EXPECT_EQ(run({"logs"}).message(), "exit status 4") << "docker's own result";
}

TEST_F(EdgeContainersTest, StatusWithoutDockerOrWithAnUnknownNode) {
  // The list holds only node 1, so the lookup of node 9 fails. Status reports this in its first
  // line, goes on with the local part and still succeeds.
  serviceNode({{"id", 1}, {"name", "other"}});
  ASSERT_FALSE(run({"status", "--node", "9"}));
  EXPECT_EQ(f->out.str(),
            "Node #9  (backend lookup failed: edge node 9 not found)\n"
            "ℹ Node #9 hasn't been started yet (no compose file) — nothing running. Run 'tollvane "
            "edge start' first.\n");
  // The scripts are removed together with their folder, and PATH then points to a folder that does
  // not exist.
  bin.reset();  // no docker on PATH at all
  usePath("/nonexistent");
  serviceNode({{"id", 9}, {"name", "n"}, {"status", "online"}, {"gpu_util_pct", 5}});
  ASSERT_FALSE(run({"status", "--node", "9"}));
  // Node 9 was never started either, yet the note about docker is printed, so docker is checked
  // before the compose file. Readings the service did not send are left out: only the GPU load
  // appears in the live line.
  EXPECT_EQ(f->out.str(),
            "Node #9 — n\n  status:     online\n  live:       GPU 5%\n"
            "\n(docker not available locally — skipping `docker compose ps`)\n");
}

TEST_F(EdgeContainersTest, DockerAndLocalDataAreRequired) {
  struct Case {
    app::Words words;
    std::string want;
  };
  const std::string noData = "no local data for node 7 — was 'tollvane edge register' run on a different machine?";
  // No node is registered at this point, so each command must stop at its own first check. "start
  // x" complains about the extra word although there is no active node either: the arguments are
  // checked first.
  for (const Case& c : std::vector<Case>{{{"start", "--node", "7"}, noData},
                                         {{"update", "--node", "7"}, noData},
                                         {{"stop", "--node", "7"}, noData},
                                         {{"logs", "--node", "7"}, noData},
                                         {{"models", "list", "--node", "7"}, noData},
                                         {{"start"}, "no active edge node — run 'tollvane edge register' first"},
                                         {{"start", "x"}, "unexpected positional arguments: [x]"}})
    EXPECT_EQ(run(c.words).message(), c.want);

  registered(7);
  // Two things are wrong in the next run, the missing plugin and the unknown mode, and the message
  // shows which one is looked at first.
  ASSERT_FALSE(base::writeFileAtomic(*bin / "no-compose", ""));
  EXPECT_EQ(run({"start", "--node", "7", "--mode", "bogus"}).message(),
            "docker compose v2 not available (exit status 1). Install the compose plugin — "
            "https://docs.docker.com/compose/install/.\ndocker: unknown command: docker compose")
      << "docker is checked before the mode";
  fs::remove(*bin / "no-compose");
  EXPECT_EQ(run({"start", "--node", "7", "--mode", "NVIDIA"}).message(),
            "--mode must be one of: auto, nvidia, rocm, macos, cpu");
  // Neither run got as far as a compose command.
  EXPECT_TRUE(dockerRuns().empty());
}

TEST_F(EdgeContainersTest, BrokenLocalFilesGiveTheirMessages) {
  fs::create_directories(roots / "config/tollvane/edge");
  ASSERT_FALSE(base::writeFileAtomic(roots / "config/tollvane/edge/active", "seven\n"));
  // The message repeats the content of the file as it is, including its newline.
  EXPECT_EQ(run({"stop"}).message(), "active node file is malformed: seven\n");

  registered(7);
  // The JSON breaks off after the first field. Only the start of the message is compared, since
  // the rest is the parser's own wording.
  ASSERT_FALSE(base::writeFileAtomic(nodeDir(7) / "node.json", "{\"node_id\": 7,"));
  EXPECT_EQ(run({"stop", "--node", "7"}).message().rfind("decode node.json: ", 0), 0u);

  fs::create_directories(ws.dataRoot());
  // With a plain file where the folder should be, node.json cannot be opened for a reason other
  // than "not found". The error must name node.json, which the usual "no local data" message does
  // not.
  ASSERT_FALSE(base::writeFileAtomic(nodeDir(8), "a file, not a folder"));
  base::Error err = run({"start", "--node", "8"});
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("node.json"), std::string::npos) << err.message();
  EXPECT_TRUE(dockerRuns().empty());
}

TEST_F(EdgeContainersTest, ModelsRunOllamaInTheContainer) {
  // Two nodes, with 5 active, so the folder and project in each logged line tell which node the
  // command chose. Neither was started: models passes the command to docker without asking for a
  // compose file.
  registered(3);
  registered(5);
  ASSERT_FALSE(ws.setActiveNodeID(5));
  struct Case {
    app::Words words;
    std::string line;
  };
  // For list, the flags end at the first other word: after "extra" the --node 3 is not read and
  // the active node 5 is used. Pull accepts --node before and after the model, and also as
  // --node=3.
  for (const Case& c : std::vector<Case>{
           {{"models", "list"}, composeLine(5, "exec -T ollama ollama list")},
           {{"models", "list", "extra", "--node", "3"}, composeLine(5, "exec -T ollama ollama list")},
           {{"models", "list", "--node", "3"}, composeLine(3, "exec -T ollama ollama list")},
           {{"models", "pull", "llama3.1:8b", "--node", "3"}, composeLine(3, "exec -T ollama ollama pull llama3.1:8b")},
           {{"models", "pull", "--node", "3", "llama3.1:8b"}, composeLine(3, "exec -T ollama ollama pull llama3.1:8b")},
           {{"models", "pull", "--node=3", "llama3.1:8b"}, composeLine(3, "exec -T ollama ollama pull llama3.1:8b")},
           {{"models", "rm", "qwen"}, composeLine(5, "exec -T ollama ollama rm qwen")},
       }) {
    ASSERT_FALSE(run(c.words)) << c.line;
    // -T tells compose not to allocate a terminal for the command in the container.
    EXPECT_EQ(dockerRuns(), (std::vector<std::string>{c.line}));
  }

  const std::string usage = "usage: tollvane edge models {list | pull <model> | rm <model>} [--node ID]";
  // Without a terminal there is no one to pick an action, so the usage text comes back as an
  // error. With "help" the same text is normal output and the command succeeds.
  EXPECT_EQ(run({"models"}).message(), usage);
  EXPECT_FALSE(run({"models", "help"}));
  EXPECT_EQ(f->out.str(), usage + "\n");
  EXPECT_EQ(run({"models", "pull"}).message(), "usage: tollvane edge models pull <model>");
  EXPECT_EQ(run({"models", "rm", "--node", "3"}).message(), "usage: tollvane edge models rm <model>");
  EXPECT_EQ(run({"models", "show"}).message(),
            "unknown 'edge models' subcommand \"show\" (expected: list | pull | rm)");

  // The stored mode decides here: a macos node has no ollama container to run the command in, so
  // the user is told the command for the host.
  registered(4, "macos");
  EXPECT_EQ(run({"models", "pull", "llama3.1:8b", "--node", "4"}).message(),
            "macOS mode uses native ollama (no container) — run 'ollama pull llama3.1:8b' directly on the host");
  // The loop above emptied the log after each case, so this covers all the refused calls since
  // then.
  EXPECT_TRUE(dockerRuns().empty());
}

TEST_F(EdgeContainersTest, ModelsOnATerminalAskForTheActionAndTheModel) {
  registered(5);
  ASSERT_FALSE(ws.setActiveNodeID(5));
  // Picks count from zero: 1 selects the second action, pull.
  edgeContext("", true).prompter.picks = {1};
  // The spaces around the typed name must be gone in the docker command below; otherwise they
  // would become part of the model name or of the argument list.
  f->prompter.lines = {std::string(" llama3.1:8b ")};
  ASSERT_FALSE(edge::Run(f->ctx, {"models"}));
  EXPECT_EQ(f->prompter.asked,
            (std::vector<std::string>{"edge models — pick an action: | list  — show models installed on the active "
                                      "node | pull  — download a model into ollama | rm    — remove a model from "
                                      "ollama",
                                      "Model (e.g. llama3.1:8b)"}));
  EXPECT_EQ(dockerRuns(), (std::vector<std::string>{composeLine(5, "exec -T ollama ollama pull llama3.1:8b")}));
  // A typed answer gets the same check as an argument, so something that looks like a flag is
  // refused as a model name.
  EXPECT_EQ(runWith({"models", "pull"}, {std::string("--node")}).message(), "usage: tollvane edge models pull <model>");
  // With no pick prepared the menu counts as cancelled, and that error reaches the caller
  // unchanged, so it can be recognised with base::is.
  EXPECT_TRUE(base::is(runWith({"models"}, {}), cliprompt::ErrPickCancelled));
}

const std::string kRemoved = "✓ Backend node row 7 deleted\n";

TEST_F(EdgeContainersTest, RemoveTakesTheProjectDownAndDeletesEverything) {
  registered(7);
  ASSERT_FALSE(ws.setActiveNodeID(7));
  ASSERT_FALSE(run({"start", "--mode", "cpu"}));
  // Both records are emptied here, so the comparisons below see only what remove itself does.
  dockerRuns();
  sent();
  svc.route("DELETE", "/api/seller/edge/nodes/7", FakeReply::Envelope(nullptr));
  ASSERT_FALSE(run({"remove", "-y"}));
  // The output shows the order: containers down, then the service row, then the local folder. The
  // folder goes last because it holds the compose file that down needs.
  EXPECT_EQ(f->out.str(), "→ docker compose down -v (node #7)\n" + kRemoved + "✓ Removed local workdir " +
                              nodeDir(7).string() + "\nDone.\n");
  // The -v also removes the volumes of the project, which a plain stop leaves in place.
  EXPECT_EQ(dockerRuns(), (std::vector<std::string>{composeLine(7, "down -v")}));
  EXPECT_EQ(sent(), (std::vector<std::string>{"DELETE /api/seller/edge/nodes/7"}));
  EXPECT_FALSE(fs::exists(nodeDir(7)));
  // A pointer to a deleted node would make later commands without --node look for a folder that is
  // gone.
  EXPECT_FALSE(fs::exists(ws.configRoot() / "active"));
}

TEST_F(EdgeContainersTest, RemoveAsksFirst) {
  registered(7);
  // The input is a bare newline. The question defaults to no, so pressing Enter aborts.
  edgeContext("\n", false);
  ASSERT_EQ(edge::Run(f->ctx, {"remove", "--node", "7"}).message(), "aborted");
  EXPECT_EQ(f->out.str(), "Local data for node #7 will be deleted AND the backend node row will be removed.\n");
  EXPECT_EQ(f->prompter.asked, (std::vector<std::string>{"Remove edge node #7? [y/N]"}));
  // The end of input at the question is kept apart from a "no": the caller gets ErrEOF and not
  // "aborted".
  edgeContext("", false).prompter.answers = {base::Result<bool>(base::Error(cliprompt::ErrEOF))};
  EXPECT_TRUE(base::is(edge::Run(f->ctx, {"remove", "--node", "7", "--keep-backend"}), cliprompt::ErrEOF));
  EXPECT_EQ(f->out.str(), "Local data for node #7 will be deleted; the backend node row will be kept.\n");
  EXPECT_TRUE(fs::exists(nodeDir(7) / "node.json"));
  // Neither attempt told the service anything, so the question comes before the first step that
  // deletes.
  EXPECT_TRUE(sent().empty());
}

TEST_F(EdgeContainersTest, RemoveKeepsTheFolderWhileContainersMayRun) {
  registered(7);
  ASSERT_FALSE(ws.setActiveNodeID(7));
  ASSERT_FALSE(run({"start", "--mode", "cpu"}));
  dockerRuns();
  sent();
  svc.route("DELETE", "/api/seller/edge/nodes/7", FakeReply::Envelope(nullptr));
  failOn("down");
  // The folder is quoted for the shell, and the project name is the one start used, so the printed
  // commands reach the same containers.
  const std::string stopBy = "The node's containers may still be running. Stop them with:\n  cd '" +
                             nodeDir(7).string() +
                             "'\n  docker compose -p tollvane-edge-7 -f docker-compose.yml down -v\n";
  EXPECT_EQ(run({"remove", "-y"}).message(),
            "node #7 was not removed: its containers could not be stopped (exit status 4) — run the commands above, "
            "or pass --force to remove it anyway");
  // The run ends after the failed down, before the request to the service and before any deletion,
  // so the same command can simply be repeated.
  EXPECT_EQ(f->out.str(), "→ docker compose down -v (node #7)\n" + stopBy);
  EXPECT_TRUE(fs::exists(nodeDir(7) / "node.json"));
  EXPECT_TRUE(fs::exists(ws.configRoot() / "active"));
  EXPECT_TRUE(sent().empty()) << "the service row stays too";

  // Docker being unavailable is treated like a failed down: a compose file exists, so containers
  // may be running that nobody could stop.
  ASSERT_FALSE(base::writeFileAtomic(*bin / "no-compose", ""));
  EXPECT_TRUE(run({"remove", "-y"}));
  EXPECT_EQ(f->out.str(), "(docker not available; skipping `docker compose down`)\n" + stopBy);
  EXPECT_TRUE(fs::exists(nodeDir(7) / "node.json"));
  fs::remove(*bin / "no-compose");

  // The switch for down is still on. With --force the failure becomes a warning, and the service
  // row and the folder are deleted all the same.
  ASSERT_FALSE(run({"remove", "-y", "--force"}));
  EXPECT_EQ(f->out.str(),
            "→ docker compose down -v (node #7)\n⚠ docker compose down failed (exit status 4) — "
            "continuing anyway\n" +
                kRemoved + "✓ Removed local workdir " + nodeDir(7).string() + "\nDone.\n");
  EXPECT_FALSE(fs::exists(nodeDir(7)));

  registered(9);  // never started: nothing can be running, docker or not
  ASSERT_FALSE(base::writeFileAtomic(*bin / "no-compose", ""));
  // Without a compose file the missing plugin does not block the removal, and --force is not
  // needed. --keep-backend still spares node.json below.
  ASSERT_FALSE(run({"remove", "--node", "9", "--yes", "--keep-backend"}));
  EXPECT_FALSE(fs::exists(nodeDir(9) / "data"));
  EXPECT_TRUE(fs::exists(nodeDir(9) / "node.json"));
}

// Here the folder survives with node.json, which holds the registration token, while everything
// start produced is deleted. No request may reach the service.
TEST_F(EdgeContainersTest, RemoveWithKeepBackendKeepsTheTokenAndTheRow) {
  registered(7);
  ASSERT_FALSE(ws.setActiveNodeID(7));
  ASSERT_FALSE(run({"start", "--mode", "cpu"}));
  sent();
  ASSERT_FALSE(run({"remove", "--keep-backend", "-y"}));
  EXPECT_EQ(f->out.str(), "→ docker compose down -v (node #7)\n✓ Kept local workdir " + nodeDir(7).string() +
                              " — registration token preserved for re-pointing; removed compose file + container "
                              "data\nDone.\n");
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(fs::exists(nodeDir(7) / "node.json"));
  EXPECT_FALSE(fs::exists(nodeDir(7) / "docker-compose.yml"));
  EXPECT_FALSE(fs::exists(nodeDir(7) / "data"));
  // The node is no longer the active one even though its folder stays, so later commands have to
  // name it with --node.
  EXPECT_FALSE(fs::exists(ws.configRoot() / "active"));
}

// The service is asked before local files are deleted. If it refuses, node.json and the active
// pointer remain and the removal can be tried again.
TEST_F(EdgeContainersTest, AFailedServiceDeletionKeepsEverything) {
  registered(7);
  ASSERT_FALSE(ws.setActiveNodeID(7));
  svc.route("DELETE", "/api/seller/edge/nodes/7", FakeReply::EnvelopeError("node busy"));
  EXPECT_EQ(run({"remove", "-y"}).message(), "delete backend node row: node busy");
  EXPECT_TRUE(fs::exists(nodeDir(7) / "node.json"));
  EXPECT_TRUE(fs::exists(ws.configRoot() / "active"));
}

// A file the ollama container left as root: made undeletable for this test.
bool makeUndeletable(const fs::path& file) {
  // Deleting a file needs write permission on its folder, not on the file, so 0500 on the parent
  // is enough for a normal user. Root ignores such bits and needs the immutable flag instead,
  // which not every file system supports; false then makes the test skip.
  if (::geteuid() != 0) return ::chmod(file.parent_path().c_str(), 0500) == 0;
  return std::system(("chattr +i '" + file.string() + "' 2>/dev/null").c_str()) == 0;
}
// Undoes exactly what makeUndeletable did for the same kind of user, so that the temporary folder
// can be cleaned up.
void makeDeletable(const fs::path& file) {
  if (::geteuid() != 0) ::chmod(file.parent_path().c_str(), 0700);
  else std::system(("chattr -i '" + file.string() + "' 2>/dev/null").c_str());
}

TEST_F(EdgeContainersTest, RootOwnedLeftoversGetAQuotedSudoHint) {
  registered(7);
  ASSERT_FALSE(run({"start", "--node", "7", "--mode", "cpu"}));
  svc.route("DELETE", "/api/seller/edge/nodes/7", FakeReply::Envelope(nullptr));
  const fs::path stuck = nodeDir(7) / "data" / "ollama" / "blob";
  fs::create_directories(stuck.parent_path());
  ASSERT_FALSE(base::writeFileAtomic(stuck, "model"));
  if (!makeUndeletable(stuck)) GTEST_SKIP() << "no way to make a file undeletable here";
  // The run with --keep-backend has to come first: it leaves node.json, which the full removal
  // needs to find the node.
  base::Error keep = run({"remove", "--node", "7", "-y", "--keep-backend"});
  const std::string keepOut = f->out.str();
  base::Error all = run({"remove", "--node", "7", "-y"});
  const std::string allOut = f->out.str();
  // Comes before any assertion, because a failed one would leave the test at once and the file
  // would stay undeletable. That is why both results and outputs are collected first.
  makeDeletable(stuck);
  // Leftover files are only a warning: both runs finish and report success.
  ASSERT_FALSE(keep);
  ASSERT_FALSE(all);
  const std::string data = (nodeDir(7) / "data").string(), dir = nodeDir(7).string();
  // The text is compared in two pieces because the system's reason stands between the brackets and
  // differs from case to case.
  EXPECT_NE(keepOut.find("⚠ kept local workdir " + dir +
                         " (registration token preserved for re-pointing), but "
                         "couldn't remove " +
                         data + " ("),
            std::string::npos)
      << keepOut;
  // Here the hint names only the data folder, since deleting the whole node folder would take the
  // preserved token with it.
  EXPECT_NE(keepOut.find(") — if it is root-owned by the ollama container, clear just that path with: sudo rm -rf '" +
                         data + "'\n"),
            std::string::npos)
      << keepOut;
  EXPECT_NE(allOut.find("⚠ couldn't remove local workdir " + dir + " ("), std::string::npos) << allOut;
  // After a full removal nothing in the folder is worth keeping, so the hint covers all of it, in
  // quotes so that a space in the path cannot split it.
  EXPECT_NE(allOut.find("Remove them with: sudo rm -rf '" + dir + "'\nDone.\n"), std::string::npos) << allOut;
}

}  // namespace
}  // namespace tollvane::cmd::edge
