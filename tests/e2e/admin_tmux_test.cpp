// `tollvane admin` on a real terminal (tmux) against the fake service: a
// table with wide characters and coloured labels lines up, a destructive
// action asks its question (and is refused without a terminal), and the
// menu console reaches its areas, collects inputs and returns on cancel.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/gofmt.h"
#include "sdk/config/config.h"
#include "tests/support/fake_service.h"
#include "tests/support/program_runner.h"
#include "tests/support/tmux_pane.h"

namespace {

namespace fs = std::filesystem;
using tollvane::base::ojson;
using tollvane::testsupport::FakeReply;

class AdminTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    // A terminal's environment without PATH: the program is named by its path.
    runner.setEnv("TERM", "xterm-256color").setEnv("TZ", "UTC").unsetEnv("PATH");
    runner.useInThisProcess();
    svc_.route("GET", "/api/status", FakeReply::Envelope({{"quota_per_unit", 500000}}));
    const ojson ann = {{"id", 3},     {"username", "ann"}, {"email", "ann@x"}, {"role", 10},
                       {"status", 1}, {"quota", 6250000},  {"used_quota", 0},  {"group", "default"}};
    const ojson wide = {{"id", 12},    {"username", "李小龙"}, {"email", "li@x"}, {"role", 100},
                        {"status", 2}, {"quota", 1000000000},  {"used_quota", 5}, {"group", "中文组"}};
    svc_.route("GET", "/api/user/", FakeReply::Envelope({{"items", ojson::array({ann, wide})}, {"total", 2}}));
    svc_.route("GET", "/api/user/3", FakeReply::Envelope(ann));
    svc_.route("DELETE", "/api/user/5", FakeReply::Envelope(nullptr));
    svc_.route("PUT", "/api/admin/abuse-report/5", FakeReply::Envelope(nullptr));
    tollvane::config::Credentials c;
    c.APIBase = svc_.url();
    c.AccessToken = "acc";
    c.UserID = 7;
    ASSERT_FALSE(tollvane::config::Store(runner.configDir()).Save(c));
  }
  // Starts `tollvane admin <args>` in a pane; the shell prints its status after it.
  void start(tollvane::testsupport::TmuxPane& pane, const std::string& args, const std::string& redirect = "") {
    pane.start(runner.commandLine("admin " + args) + redirect + "; echo EXIT=$?; read x", 120, 40);
  }
  tollvane::testsupport::ProgramRunner runner{TOLLVANE_BIN};
  tollvane::testsupport::FakeService& svc_ = runner.service();
};

// Display columns before `needle` on `line`.
std::size_t columnOf(const std::string& line, const std::string& needle) {
  const std::size_t at = line.find(needle);
  EXPECT_NE(at, std::string::npos) << needle << " in " << line;
  return at == std::string::npos ? 0 : tollvane::base::displayWidth(line.substr(0, at));
}

TEST_F(AdminTmux, WideCharactersAndColoursLineUp) {
  tollvane::testsupport::TmuxPane pane(runner.root());
  start(pane, "user list");
  ASSERT_TRUE(pane.waitFor("EXIT=0"));
  EXPECT_NE(pane.tmux({"capture-pane", "-p", "-e"}).find("\x1b["), std::string::npos) << "coloured labels";
  std::istringstream screen(pane.screen());
  std::string header, ann, li;
  for (std::string line; std::getline(screen, line);) {
    if (line.find("username") != std::string::npos) header = line;
    if (line.find("ann@x") != std::string::npos) ann = line;
    if (line.find("li@x") != std::string::npos) li = line;
  }
  ASSERT_FALSE(header.empty() || ann.empty() || li.empty()) << pane.screen();
  EXPECT_EQ(columnOf(header, "role"), columnOf(ann, "admin"));
  EXPECT_EQ(columnOf(header, "role"), columnOf(li, "root"));
  EXPECT_EQ(columnOf(header, "status"), columnOf(li, "disabled"));
  EXPECT_EQ(columnOf(header, "group"), columnOf(li, "中文组"));
  EXPECT_EQ(columnOf(ann, "ann@x"), columnOf(li, "li@x"));
  // Right-aligned amounts end in the same column.
  EXPECT_EQ(columnOf(ann, "$12.50") + 6, columnOf(li, "$2000.00") + 8);
}

TEST_F(AdminTmux, DestructiveActionAsksOnATerminalOnly) {
  tollvane::testsupport::TmuxPane pane(runner.root());
  start(pane, "user delete 5");
  ASSERT_TRUE(pane.waitFor("Delete user #5? This is destructive and irreversible."));
  ASSERT_TRUE(pane.waitForKeyReader());
  pane.keys({"Enter"});  // the default is No
  ASSERT_TRUE(pane.waitFor("EXIT=0"));
  EXPECT_NE(pane.screen().find("Canceled."), std::string::npos) << pane.screen();
  EXPECT_EQ(svc_.count("DELETE", "/api/user/5"), 0u);

  // Standard output not a terminal: refused before anything is sent.
  const fs::path out = runner.root() / "out.txt";
  start(pane, "user delete 5", " >" + out.string() + " 2>&1 </dev/null");
  ASSERT_TRUE(pane.waitFor("EXIT=1"));
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("Refusing to revoke without confirmation; pass -y to revoke non-interactively."),
            std::string::npos)
      << text;
  EXPECT_EQ(svc_.count("DELETE", "/api/user/5"), 0u);
}

TEST_F(AdminTmux, ConsoleReachesActionsAndCancelReturns) {
  tollvane::testsupport::TmuxPane pane(runner.root());
  start(pane, "");
  ASSERT_TRUE(pane.waitFor("admin — pick an area:"));
  ASSERT_TRUE(pane.waitForKeyReader());
  pane.keys({"Down", "Enter"});  // user
  ASSERT_TRUE(pane.waitFor("user — pick an action:"));
  pane.keys({"Down", "Down", "Enter"});  // show
  ASSERT_TRUE(pane.waitFor("ID:"));
  pane.keys({"3", "Enter"});
  ASSERT_TRUE(pane.waitFor("$12.50 used $0.00", std::chrono::seconds(10), 40));
  ASSERT_TRUE(pane.waitFor("user — pick an action:"));
  pane.keys({"Escape"});
  ASSERT_TRUE(pane.waitFor("admin — pick an area:"));

  pane.keys({"Down", "Down", "Down", "Down", "Enter"});  // abuse
  ASSERT_TRUE(pane.waitFor("abuse — pick an action:"));
  pane.keys({"Down", "Down", "Enter"});  // update
  ASSERT_TRUE(pane.waitFor("ID:"));
  pane.keys({"5", "Enter"});
  ASSERT_TRUE(pane.waitFor("Status:"));
  pane.keys({"closed", "Enter"});
  ASSERT_TRUE(pane.waitFor("Note (optional):"));
  pane.keys({"Escape"});  // cancel: nothing is sent, the abuse actions come back
  ASSERT_TRUE(pane.waitFor("abuse — pick an action:"));
  EXPECT_EQ(svc_.count("PUT", "/api/admin/abuse-report/5"), 0u);
  pane.keys({"Escape"});
  ASSERT_TRUE(pane.waitFor("admin — pick an area:"));
  pane.keys({"Escape"});
  ASSERT_TRUE(pane.waitFor("EXIT=0"));
  EXPECT_EQ(svc_.count("GET", "/api/user/3"), 1u);
}

}  // namespace
