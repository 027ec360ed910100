// The edge node workspace: the two roots from the environment, the active
// node pointer in every form, node.json's exact text and lenient reading, a
// save that fails leaving the old file, and the gateway address of a base.
#include "cli/cmd/edge/workspace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "base/fs.h"
#include "tests/cli/fake_context.h"
#include "tests/support/temp_dir.h"

namespace tollvane::cmd::edge {
namespace {

using testsupport::TempDir;

void writeText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

unsigned modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(EdgeWorkspace, RootsFollowTheXDGFoldersOrTheHome) {
  testing_env::FakeEnvironment env;
  env.vars = {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/x/data"}, {"XDG_CONFIG_HOME", ""}};
  auto ws = Workspace::FromEnv(env);
  ASSERT_TRUE(ws.ok());
  EXPECT_EQ(ws->dataRoot(), fs::path("/x/data/tollvane/edge"));
  EXPECT_EQ(ws->configRoot(), fs::path("/home/u/.config/tollvane/edge"));  // set but empty counts as unset
  EXPECT_EQ(ws->nodeDir(12), fs::path("/x/data/tollvane/edge/12"));
  env.vars = {{"HOME", "/home/u"}};
  EXPECT_EQ(Workspace::FromEnv(env)->dataRoot(), fs::path("/home/u/.local/share/tollvane/edge"));
}

TEST(EdgeWorkspace, TheActiveNodeIsReadStrictly) {
  TempDir dir;
  Workspace ws(dir / "data", dir / "config");
  auto none = ws.activeNodeID();
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(base::is(none.error(), noActiveNodeErr));
  EXPECT_EQ(none.error().message(), "no active edge node — run 'tollvane edge register' first");
  EXPECT_EQ(*ws.selectNode(5), 5) << "--node needs no active file";

  struct Case {
    std::string content;
    std::int64_t id;  // 0: malformed
  };
  for (const Case& c :
       std::vector<Case>{{" 12 \n", 12}, {"7", 7}, {"0\n", 0}, {"-3\n", 0}, {"", 0}, {"abc\n", 0}, {"12x\n", 0}}) {
    writeText(dir / "config" / "active", c.content);
    auto got = ws.selectNode(0);
    if (c.id) {
      ASSERT_TRUE(got.ok()) << c.content;
      EXPECT_EQ(*got, c.id);
    } else {
      ASSERT_FALSE(got.ok()) << c.content;
      EXPECT_EQ(got.error().message(), "active node file is malformed: " + c.content);
    }
  }
}

TEST(EdgeWorkspace, SettingAndClearingTheActiveNode) {
  TempDir dir;
  Workspace ws(dir / "data", dir / "config" / "edge");
  ASSERT_FALSE(ws.setActiveNodeID(7));
  const fs::path active = dir / "config" / "edge" / "active";
  EXPECT_EQ(*base::readFile(active), "7\n");
  EXPECT_EQ(modeOf(active), 0600u);
  EXPECT_EQ(modeOf(dir / "config" / "edge"), 0700u);

  EXPECT_FALSE(ws.clearActiveNodeID(4));
  EXPECT_TRUE(fs::exists(active)) << "another node's pointer stays";
  writeText(active, "letters\n");
  EXPECT_FALSE(ws.clearActiveNodeID(4));
  EXPECT_TRUE(fs::exists(active));
  writeText(active, " 7\n");
  EXPECT_FALSE(ws.clearActiveNodeID(7));
  EXPECT_FALSE(fs::exists(active));
  EXPECT_FALSE(ws.clearActiveNodeID(7)) << "no file is success";
}

TEST(EdgeWorkspace, NodeMetaIsWrittenWholeOwnerOnlyAndReadLeniently) {
  TempDir dir;
  Workspace ws(dir / "data", dir / "config");
  nodeMeta m{.NodeID = 12, .NodeName = "box", .RegistrationToken = "reg-secret", .Gateway = "wss://g.example"};
  ASSERT_FALSE(ws.saveNodeMeta(12, m));
  const fs::path file = dir / "data" / "12" / "node.json";
  EXPECT_EQ(*base::readFile(file),
            "{\n  \"node_id\": 12,\n  \"node_name\": \"box\",\n  \"registration_token\": \"reg-secret\",\n"
            "  \"gateway\": \"wss://g.example\"\n}");
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(dir / "data" / "12"), 0700u);
  EXPECT_EQ(*ws.loadNodeMeta(12), m);

  m.Mode = "cpu";
  m.Workloads = {"chat", "coding"};
  m.OllamaImage = "ollama/ollama:0.5";
  ASSERT_FALSE(ws.saveNodeMeta(12, m));
  EXPECT_EQ(*ws.loadNodeMeta(12), m);
  EXPECT_NE(base::readFile(file)->find("\"workloads\": [\n    \"chat\",\n    \"coding\"\n  ]"), std::string::npos);

  writeText(file, R"({"node_id":12,"extra":{"a":1},"gateway":"g"})");
  auto lenient = ws.loadNodeMeta(12);
  ASSERT_TRUE(lenient.ok());
  EXPECT_EQ(lenient->Gateway, "g");
  EXPECT_EQ(lenient->NodeName, "");

  writeText(file, R"({"node_id":"twelve"})");
  auto bad = ws.loadNodeMeta(12);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message().rfind("decode node.json: ", 0), 0u) << bad.error().message();

  auto missing = ws.loadNodeMeta(99);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "no local data for node 99 — was 'tollvane edge register' run on a different machine?");
}

TEST(EdgeWorkspace, AFailedSaveKeepsThePreviousFile) {
  TempDir dir;
  Workspace ws(dir / "data", dir / "config");
  nodeMeta m{.NodeID = 3, .NodeName = "old", .RegistrationToken = "t", .Gateway = "g"};
  ASSERT_FALSE(ws.saveNodeMeta(3, m));
  const std::string before = *base::readFile(dir / "data" / "3" / "node.json");
  ::chmod((dir / "data" / "3").c_str(), 0500);  // no new temporary file can be made
  m.NodeName = "new";
  base::Error err = ws.saveNodeMeta(3, m);
  ::chmod((dir / "data" / "3").c_str(), 0700);
  if (::geteuid() != 0) {
    EXPECT_TRUE(err);
    EXPECT_EQ(*base::readFile(dir / "data" / "3" / "node.json"), before);
  }
  std::size_t files = 0;
  for (auto& e : fs::directory_iterator(dir / "data" / "3")) files += e.is_regular_file();
  EXPECT_EQ(files, 1u) << "no temporary file is left";
}

// A writer killed with SIGKILL at any moment of a save leaves node.json whole:
// the old record or the new one, never a mix or a cut.
TEST(EdgeWorkspace, KillDuringASaveLeavesTheOldOrTheNewFile) {
  using namespace std::chrono;
  TempDir dir;
  Workspace ws(dir / "data", dir / "config");
  const nodeMeta a{.NodeID = 3, .NodeName = std::string(256 * 1024, 'a'), .RegistrationToken = "t", .Gateway = "g"};
  nodeMeta b = a;
  b.NodeName.assign(256 * 1024, 'b');
  ASSERT_FALSE(ws.saveNodeMeta(3, a));
  const fs::path file = dir / "data" / "3" / "node.json";
  for (int round = 0; round < 8; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child saves until it is killed; the parent checks the file.
      for (int i = 0;; ++i) (void)ws.saveNodeMeta(3, i % 2 ? a : b);
    }
    // Let it replace the file a few times (each save renames a new inode in).
    struct stat st {};
    ::stat(file.c_str(), &st);
    ino_t last = st.st_ino;
    int replaced = 0;
    const auto guard = steady_clock::now() + seconds(30);
    while (replaced < 3 + round && steady_clock::now() < guard) {
      if (::stat(file.c_str(), &st) == 0 && st.st_ino != last) {
        last = st.st_ino;
        ++replaced;
      }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_GE(replaced, 3) << "the writer never got going";
    auto got = ws.loadNodeMeta(3);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_TRUE(*got == a || *got == b) << "round " << round;
    EXPECT_EQ(modeOf(file), 0600u);
  }
}

TEST(EdgeWorkspace, GatewayAddressFromTheAPIBase) {
  struct Case {
    std::string base, want;
  };
  for (const Case& c : std::vector<Case>{
           {"https://api.tollvane.ai/", "wss://api.tollvane.ai"},
           {"http://127.0.0.1:8080/base/", "ws://127.0.0.1:8080/base"},
           {"HTTPS://api.example///", "wss://api.example"},
           {"ftp://files.example/x/", "ftp://files.example/x"},
           {"https://api.example/p/?q=1#f", "wss://api.example/p?q=1#f"},
           {"not a url", "not a url"},
           {"/relative/only", "/relative/only"},
       }) {
    EXPECT_EQ(gatewayURLFromAPIBase(c.base), c.want) << c.base;
  }
}

}  // namespace
}  // namespace tollvane::cmd::edge
