// The built `tollvane` run as a real process: exit statuses, which stream gets
// what, and the console test with redirected standard streams.
#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "base/platform/process.h"

namespace {

namespace fs = std::filesystem;
using tollvane::platform::Env;

class EntryE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tv-e2e-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    fs::create_directories(root_ / "home");
    env_ = {{"PATH", "/usr/bin:/bin"},
            {"HOME", (root_ / "home").string()},
            {"XDG_CONFIG_HOME", (root_ / "xdg").string()},
            {"TOLLVANE_NO_UPDATE_CHECK", "1"}};
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  tollvane::platform::Captured run(std::vector<std::string> args) {
    tollvane::platform::SpawnOptions opt;
    opt.argv = {TOLLVANE_BIN};
    opt.argv.insert(opt.argv.end(), args.begin(), args.end());
    opt.env = env_;
    opt.in = tollvane::platform::Stdio::Null;  // like </dev/null
    auto r = tollvane::platform::run(opt, std::chrono::seconds(20));
    EXPECT_TRUE(r.ok()) << r.error().message();
    EXPECT_FALSE(r->timedOut);
    return *r;
  }
  fs::path root_;
  Env env_;
};

TEST_F(EntryE2E, NoWordsWithoutConsolePrintsUsageAndExits2) {
  auto r = run({});
  EXPECT_EQ(r.status.shellStatus(), 2);
  EXPECT_EQ(r.out.rfind("tollvane — the Tollvane CLI\n\nUSAGE\n", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fs::exists(root_ / "xdg")) << "no files written, no update check";
}

TEST_F(EntryE2E, UnknownCommandExits2WithUsageOnStderr) {
  auto r = run({"frobnicate"});
  EXPECT_EQ(r.status.shellStatus(), 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("unknown command \"frobnicate\"\n\ntollvane — the Tollvane CLI\n", 0), 0u) << r.err;
}

TEST_F(EntryE2E, VersionLine) {
  auto r = run({"-v"});
  EXPECT_EQ(r.status.shellStatus(), 0);
  EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(tollvane [0-9][^ ]* \(commit [0-9a-f]{12}(-dirty)?\)\n)")))
      << r.out;
}

TEST_F(EntryE2E, ErrorsExit1WithLocalisedLine) {
  auto r = run({"version", "extra"});
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_EQ(r.err, "Error: unknown version subcommand \"extra\" (try: update, uninstall)\n");
  env_.push_back({"LANG", "fr_FR.UTF-8"});
  r = run({"checkin"});
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_EQ(r.err, "Erreur: checkin : pas encore disponible dans cette version\n");
}

TEST_F(EntryE2E, HelpWordsExit0) {
  for (auto w : {"help", "--help", "-h"}) {
    auto r = run({w, "ignored"});
    EXPECT_EQ(r.status.shellStatus(), 0) << w;
    EXPECT_EQ(r.out.rfind("tollvane — the Tollvane CLI", 0), 0u);
  }
}

}  // namespace
