// `tollvane edge` dispatch and the sub-commands that talk only to the service
// and the workspace (register, list, rename, pause, resume): the exact
// requests, the output lines, node.json and the active pointer.
#include <sys/stat.h>

#include "base/flags.h"
#include "base/fs.h"
#include "cli/internal/cliout/human.h"
#include "edge_fixture.h"

namespace tollvane::cmd::edge {
namespace {

using testing_env::FakeReply;

class EdgeNodesTest : public testing_env::EdgeCommandTest {
 protected:
  void registration(std::int64_t id, const base::ojson& workloads = nullptr) {
    base::ojson node = {{"id", id}, {"name", "box\x1b[31m"}};
    if (!workloads.is_null()) node["workloads"] = workloads;
    svc.route("POST", "/api/seller/edge/nodes",
              FakeReply::Envelope({{"node", node}, {"registration_token", "reg-secret-1"}}));
  }
};

TEST_F(EdgeNodesTest, DispatchAndUsage) {
  EXPECT_EQ(run({}).message(), "missing subcommand (try 'tollvane edge help')");
  EXPECT_EQ(f->out.str().rfind("tollvane edge — ", 0), 0u);
  EXPECT_NE(f->out.str().find("  list   (alias: ls)\n"), std::string::npos);
  for (const char* help : {"help", "--help", "-h"}) {
    EXPECT_FALSE(run({help}));
    EXPECT_NE(f->out.str().find("REQUIREMENTS"), std::string::npos);
  }
  EXPECT_EQ(run({"Start"}).message(), "unknown 'edge' subcommand \"Start\"");
  EXPECT_NE(f->out.str().find("SUBCOMMANDS"), std::string::npos);
  EXPECT_TRUE(sent().empty());
}

TEST_F(EdgeNodesTest, WorkloadsAndDurations) {
  EXPECT_EQ(*parseWorkloadsFlag("Chat, , CODING"), (std::vector<std::string>{"chat", "coding"}));
  EXPECT_EQ(*parseWorkloadsFlag("chat,chat"), (std::vector<std::string>{"chat", "chat"}));
  EXPECT_TRUE(parseWorkloadsFlag(" , ,")->empty());
  EXPECT_TRUE(parseWorkloadsFlag("  ")->empty());
  EXPECT_EQ(parseWorkloadsFlag("chat,gpu").error().message(),
            "--workloads contains unknown value \"gpu\" (allowed: chat, coding, image, video, audio, render, "
            "embedding)");

  using namespace std::chrono;
  struct Case {
    nanoseconds span;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{{milliseconds(59900), "59s"},
                                         {seconds(60), "1m"},
                                         {minutes(61), "1h"},
                                         {hours(23) + minutes(59), "23h"},
                                         {hours(47), "1d"},
                                         {hours(49), "2d"},
                                         {seconds(-5), "0s"}})
    EXPECT_EQ(cliout::humanDuration(duration_cast<seconds>(c.span)), c.want) << c.want;
}

TEST_F(EdgeNodesTest, RegisterSavesTheTokenAndSetsTheActiveNode) {
  registration(12, {"chat", "coding"});
  ASSERT_FALSE(run({"register", "--name", "  box ", "--country", "jp", "--workloads", "Chat,coding"}));
  EXPECT_EQ(lastBody(), R"({"name":"box","location":{"country_iso2":"JP"},"workloads":["chat","coding"]})");
  EXPECT_EQ(sent(), (std::vector<std::string>{"POST /api/seller/edge/nodes"}));
  const fs::path meta = roots / "data/tollvane/edge/12/node.json";
  EXPECT_EQ(f->out.str(), "✓ Registered node #12 (box)\n✓ Token + metadata saved to " + meta.string() +
                              "\n✓ Set as active node\n\nNext: tollvane edge start\n");
  EXPECT_EQ(f->out.str().find("reg-secret-1"), std::string::npos) << "the token is never shown on success";
  const std::string gateway = "ws" + svc.url().substr(4);
  EXPECT_EQ(*base::readFile(meta),
            "{\n  \"node_id\": 12,\n  \"node_name\": \"box\\u001b[31m\",\n"
            "  \"registration_token\": \"reg-secret-1\",\n  \"gateway\": \"" +
                gateway + "\",\n  \"workloads\": [\n    \"chat\",\n    \"coding\"\n  ]\n}");
  EXPECT_EQ(*base::readFile(roots / "config/tollvane/edge/active"), "12\n");

  struct Case {
    app::Words words;
    std::string body;
  };
  registration(13);
  for (const Case& c : std::vector<Case>{
           {{"register", "--name=n", "--region", "us-west"}, R"({"name":"n","location":{"region":"us-west"}})"},
           {{"register", "--name", "n", "--country", "usa", "--region", "West"},
            R"({"name":"n","location":{"country_iso2":"USA","region":"West"}})"},
           {{"register", "--name", "n", "--workloads", " , "}, R"({"name":"n"})"},
       }) {
    ASSERT_FALSE(run(c.words));
    EXPECT_EQ(lastBody(), c.body);
  }
  EXPECT_EQ(base::readFile(roots / "data/tollvane/edge/13/node.json")->find("workloads"), std::string::npos);
}

TEST_F(EdgeNodesTest, RegisterChecksBeforeAnyRequest) {
  struct Case {
    app::Words words;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {{"register"}, "--name is required (e.g. --name 'rtx-4090-tokyo')"},
           {{"register", "--name", "   "}, "--name is required (e.g. --name 'rtx-4090-tokyo')"},
           {{"register", "--name", "n", "--workloads", "gpu"},
            "--workloads contains unknown value \"gpu\" (allowed: chat, coding, image, video, audio, render, "
            "embedding)"},
           {{"register", "--workloads", "gpu"},
            "--workloads contains unknown value \"gpu\" (allowed: chat, coding, image, video, audio, render, "
            "embedding)"},
           {{"register", "--name", "n", "extra"}, "unexpected positional arguments: [extra]"},
           {{"register", "--bogus"}, "flag provided but not defined: -bogus"},
       })
    EXPECT_EQ(run(c.words).message(), c.want);
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(base::is(run({"register", "-h"}), base::ErrHelp));
  EXPECT_NE(f->err.str().find("Required."), std::string::npos);

  signOut();
  EXPECT_EQ(run({"register"}).message(), "--name is required (e.g. --name 'rtx-4090-tokyo')") << "the name comes first";
  EXPECT_EQ(run({"register", "--name", "n"}).message(), "not logged in — run 'tollvane auth login' first");
}

TEST_F(EdgeNodesTest, RegisterAsksForTheNameOnATerminal) {
  registration(4);
  ASSERT_FALSE(runWith({"register"}, {std::string("  tty-box  ")}));
  EXPECT_EQ(f->prompter.asked, (std::vector<std::string>{"Node name (e.g. rtx-4090-tokyo)"}));
  EXPECT_EQ(lastBody(), R"({"name":"tty-box"})");
  EXPECT_TRUE(base::is(runWith({"register"}, {}), cliprompt::ErrPickCancelled));
}

TEST_F(EdgeNodesTest, AttachToChannelIsCheckedAgainstTheUsersNodes) {
  svc.route(
      "GET", "/api/seller/edge/nodes",
      FakeReply::Envelope({{"items", {{{"id", 1}, {"channel_id", 7}}, {{"id", 2}, {"channel_id", 3}}, {{"id", 5}}}}}));
  EXPECT_EQ(run({"register", "--name", "n", "--attach-to-channel", "42"}).message(),
            "--attach-to-channel=42 is not one of your edge channels (owned: 3, 7). Run 'tollvane edge list' to see "
            "node→channel mapping.");
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/seller/edge/nodes"}));

  registration(9);
  ASSERT_FALSE(run({"register", "--name", "n", "--attach-to-channel", "3"}));
  EXPECT_EQ(lastBody(), R"({"name":"n","attach_to_channel_id":3})");

  for (const FakeReply& list : {FakeReply::Envelope({{"items", {{{"id", 1}}}}}), FakeReply::Text("down", 500)}) {
    svc.route("GET", "/api/seller/edge/nodes", list);
    ASSERT_FALSE(run({"register", "--name", "n", "--attach-to-channel", "42"}));
    EXPECT_EQ(lastBody(), R"({"name":"n","attach_to_channel_id":42})") << "the service decides";
  }
}

TEST_F(EdgeNodesTest, ALocalFailureAfterRegistrationShowsTheTokenOnce) {
  registration(21);
  fs::create_directories(roots / "data/tollvane/edge");
  ASSERT_FALSE(base::writeFileAtomic(roots / "data/tollvane/edge/21", "a file where the node folder belongs"));
  base::Error err = run({"register", "--name", "n"});
  ASSERT_TRUE(err);
  const std::string path = (roots / "data/tollvane/edge/21/node.json").string();
  EXPECT_EQ(f->out.str(),
            "\n⚠ Node #21 was created on the backend, but writing node.json failed.\n"
            "This is the ONLY time the one-time registration token is shown — copy it now; it cannot be retrieved "
            "later:\n\n  Gateway:  ws" +
                svc.url().substr(4) +
                "\n  Token:    reg-secret-1\n\n"
                "To recover, create " +
                path +
                " by hand (file mode 0600) as JSON with keys node_id, node_name, registration_token (the token "
                "above), gateway (the URL above) and workloads, then run 'tollvane edge start'.\n");
  EXPECT_FALSE(fs::exists(roots / "config/tollvane/edge/active"));
}

TEST_F(EdgeNodesTest, ServiceFailuresPassUpUnchanged) {
  svc.route("POST", "/api/seller/edge/nodes", FakeReply::EnvelopeError("name taken"));
  EXPECT_EQ(run({"register", "--name", "n"}).message(), "name taken");
  EXPECT_FALSE(fs::exists(roots / "data/tollvane/edge")) << "nothing is written locally";
  svc.route("GET", "/api/seller/edge/nodes", FakeReply::JSON({{"message", "expired"}}, 401));
  EXPECT_EQ(run({"list"}).message(), "tollvane api 401: expired") << "no session-expired text in edge";
}

TEST_F(EdgeNodesTest, ListShowsTheNodesAndTheActiveMark) {
  svc.route("GET", "/api/seller/edge/nodes", FakeReply::Envelope({{"items", base::ojson::array()}}));
  ASSERT_FALSE(run({"ls"}));
  EXPECT_EQ(f->out.str(), "api_base:   " + svc.url() +
                              "\nuser:       id=7\n\nNo edge nodes registered.\n"
                              "Run 'tollvane edge register --name <node-name>' to create one.\n");

  auto c = *store().Load();
  c.Username = "ali\x1b[2Jce";
  ASSERT_FALSE(store().Save(c));
  ASSERT_FALSE(ws.setActiveNodeID(2));
  svc.route("GET", "/api/seller/edge/nodes",
            FakeReply::Envelope({{"items",
                                  {{{"id", 1}, {"name", "a"}, {"status", "offline"}},
                                   {{"id", 2},
                                    {"name", "b\x1b[1m"},
                                    {"status", "online"},
                                    {"paused", true},
                                    {"channel_id", 40},
                                    {"last_seen_at", 1765700000 - 125},
                                    {"models", {"llama3.1:8b", "qwen"}},
                                    {"workloads", {"chat", "embedding"}}}}}}));
  ASSERT_FALSE(run({"list"}));
  EXPECT_EQ(f->out.str(), "api_base:   " + svc.url() +
                              "\nuser:       alice (id=7)\n\n"
                              "  #1 a\n"
                              "  status:     offline\n"
                              "\n"
                              "* #2 b\n"
                              "  status:     online (paused by seller)\n"
                              "  channel:    40\n"
                              "  last seen:  2m ago\n"
                              "  models:     llama3.1:8b, qwen\n"
                              "  workloads:  chat, embedding\n"
                              "\n'*' marks the active node (used by start/stop/status/logs by default).\n");
  EXPECT_EQ(run({"list", "x"}).message(), "unexpected positional arguments: [x]");
}

TEST_F(EdgeNodesTest, RenameSendsOnlyWhatChangesAndKeepsNodeJSONInStep) {
  svc.route("PUT", "/api/seller/edge/nodes/5", FakeReply::Envelope(nullptr));
  ASSERT_FALSE(ws.saveNodeMeta(5, nodeMeta{.NodeID = 5, .NodeName = "old", .RegistrationToken = "t", .Gateway = "g"}));
  struct Case {
    app::Words words;
    std::string body;
  };
  for (const Case& c : std::vector<Case>{
           {{"rename", "--node", "5", "--clear-location"}, R"({"location":{}})"},
           {{"rename", "--node=5", "--region", "eu"}, R"({"location":{"region":"eu"}})"},
           {{"rename", "-node", "5", "--country", "de", "--workloads", "coding"},
            R"({"location":{"country_iso2":"DE"},"workloads":["coding"]})"},
           {{"rename", "--node", "5", "--name", " new "}, R"({"name":"new"})"},
       }) {
    ASSERT_FALSE(run(c.words));
    EXPECT_EQ(lastBody(), c.body);
    EXPECT_EQ(sent(), (std::vector<std::string>{"PUT /api/seller/edge/nodes/5"}));
    EXPECT_EQ(f->out.str(), "✓ Renamed node #5. The paired channel name will reflect on the next dashboard refresh.\n");
  }
  auto meta = *ws.loadNodeMeta(5);
  EXPECT_EQ(meta.NodeName, "new");
  EXPECT_EQ(meta.Workloads, (std::vector<std::string>{"coding"}));

  svc.route("PUT", "/api/seller/edge/nodes/8", FakeReply::Envelope(nullptr));
  ASSERT_FALSE(run({"rename", "--node", "8", "--name", "elsewhere"})) << "a node registered on another machine";
  EXPECT_FALSE(fs::exists(ws.nodeDir(8)));
  sent();

  for (const Case& c : std::vector<Case>{
           {{"rename"}, "pass at least one of --name / --country / --region / --clear-location — nothing to update"},
           {{"rename", "--workloads", ",,"},
            "pass at least one of --name / --country / --region / --clear-location — nothing to update"},
           {{"rename", "--clear-location", "--region", "x"},
            "--clear-location is mutually exclusive with --country / --region"},
           {{"rename", "--name", "x"}, "no active edge node — run 'tollvane edge register' first"},
       })
    EXPECT_EQ(run(c.words).message(), c.body);
  EXPECT_TRUE(sent().empty());
}

TEST_F(EdgeNodesTest, PauseAndResume) {
  ASSERT_FALSE(ws.setActiveNodeID(3));
  svc.route("PATCH", "/api/seller/edge/nodes/3/status", FakeReply::Envelope(nullptr));
  svc.route("PATCH", "/api/seller/edge/nodes/9/status", FakeReply::Envelope(nullptr));
  ASSERT_FALSE(run({"pause"}));
  EXPECT_EQ(lastBody(), R"({"action":"disable"})");
  EXPECT_EQ(sent(), (std::vector<std::string>{"PATCH /api/seller/edge/nodes/3/status"}));
  EXPECT_EQ(f->out.str(), "✓ Paused node #3. Buyer traffic will stop routing here until 'tollvane edge resume'.\n");
  ASSERT_FALSE(run({"resume", "--node", "9"}));
  EXPECT_EQ(lastBody(), R"({"action":"enable"})");
  EXPECT_EQ(f->out.str(), "✓ Resumed node #9. Channel rejoins rotation as soon as the agent's next heartbeat lands.\n");
  EXPECT_EQ(run({"pause", "x"}).message(), "unexpected positional arguments: [x]");
  EXPECT_TRUE(base::is(run({"resume", "--help"}), base::ErrHelp));
  EXPECT_NE(f->err.str().find("edge resume"), std::string::npos);
}

}  // namespace
}  // namespace tollvane::cmd::edge
