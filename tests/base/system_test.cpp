#include "base/platform/system.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/fs.h"
#include "tests/support/temp_dir.h"

namespace tollvane::platform {
namespace {

using namespace std::chrono_literals;
using base::Error;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// A fake system tool that records its arguments (one call after the other)
// and standard input, then leaves "<name>.done" as its last act.
void fakeTool(const TempDir& dir, const std::string& name, int status = 0) {
  std::string body = "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + (dir / (name + ".args")).string() + "'\ncat > '" +
                     (dir / (name + ".in")).string() + "'\n: > '" + (dir / (name + ".done")).string() + "'\nexit " +
                     std::to_string(status) + "\n";
  ASSERT_FALSE(base::writeFileAtomic(dir / name, body, {.mode = 0755}));
}

// openURL does not wait for the opener: wait for the fake's last act.
bool waitForFile(const std::filesystem::path& p) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!base::exists(p)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::string readOr(const std::filesystem::path& p, std::string fallback = "<missing>") {
  auto r = base::readFile(p);
  return r.ok() ? *r : fallback;
}

TEST(Clipboard, FirstToolOnPathGetsTheTextOnStdin) {
  struct Case {
    std::vector<std::string> present;
    std::string used, args;
  } cases[] = {
      {{"wl-copy", "xclip", "xsel"}, "wl-copy", ""},
      {{"xclip", "xsel"}, "xclip", "-selection\nclipboard\n"},
      {{"xsel"}, "xsel", "--clipboard\n--input\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& t : c.present) fakeTool(dir, t);
    ScopedEnv env("PATH", dir.path().string() + ":/usr/bin:/bin");
    ASSERT_FALSE(copyToClipboard("https://example.test/device?code=AB-CD\n")) << c.used;
    EXPECT_EQ(readOr(dir / (c.used + ".in")), "https://example.test/device?code=AB-CD\n");
    EXPECT_EQ(readOr(dir / (c.used + ".args")), c.args.empty() ? "\n" : c.args);
    for (const auto& t : c.present) {
      if (t != c.used) {
        EXPECT_FALSE(base::exists(dir / (t + ".in"))) << t;
      }
    }
  }
}

TEST(Clipboard, NoToolOrFailingToolIsAnError) {
  TempDir dir;
  {
    ScopedEnv env("PATH", dir.path().string());
    Error e = copyToClipboard("x");
    ASSERT_TRUE(e);
    EXPECT_NE(e.message().find("no clipboard tool"), std::string::npos) << e.message();
  }
  fakeTool(dir, "xclip", 1);
  ScopedEnv env("PATH", dir.path().string() + ":/usr/bin:/bin");
  Error e = copyToClipboard("x");
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "exit status 1");
}

TEST(OpenURL, StartsXdgOpenWithTheLinkAsItsOnlyArgument) {
  TempDir dir;
  fakeTool(dir, "xdg-open");
  ScopedEnv env("PATH", dir.path().string() + ":/usr/bin:/bin");
  ASSERT_FALSE(openURL("https://example.test/a?b=c&d=e"));
  ASSERT_TRUE(waitForFile(dir / "xdg-open.done"));
  EXPECT_EQ(readOr(dir / "xdg-open.args"), "https://example.test/a?b=c&d=e\n");
  EXPECT_EQ(readOr(dir / "xdg-open.in"), "");  // standard input is /dev/null
}

TEST(OpenURL, RefusesWhatXdgOpenWouldReadAsAnOption) {
  TempDir dir;
  fakeTool(dir, "xdg-open");
  ScopedEnv env("PATH", dir.path().string());
  EXPECT_TRUE(openURL("--manual"));
  EXPECT_TRUE(openURL(""));
  // A link opened after them is the only one the opener ever saw.
  ASSERT_FALSE(openURL("https://example.test/after"));
  ASSERT_TRUE(waitForFile(dir / "xdg-open.done"));
  EXPECT_EQ(readOr(dir / "xdg-open.args"), "https://example.test/after\n");
  ScopedEnv none("PATH", "/nonexistent");
  EXPECT_TRUE(openURL("https://example.test"));  // no opener: start error
}

TEST(HomeDir, HomeVariableElseAccountDatabase) {
  {
    ScopedEnv env("HOME", "/tmp/some-home");
    EXPECT_EQ(homeDir(), "/tmp/some-home");
  }
  passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  for (std::optional<std::string> v : {std::optional<std::string>(""), std::optional<std::string>()}) {
    ScopedEnv env("HOME", v);
    EXPECT_EQ(homeDir(), pw->pw_dir);
  }
}

// A command's or a launch's own HOME wins; without one (or an empty one),
// this process's home.
TEST(HomeDir, OwnVariableElseThisProcessHome) {
  ScopedEnv env("HOME", "/tmp/process-home");
  EXPECT_EQ(homeDirFrom(std::string("/tmp/own-home")), "/tmp/own-home");
  for (std::optional<std::string> v : {std::optional<std::string>(""), std::optional<std::string>()})
    EXPECT_EQ(homeDirFrom(v), "/tmp/process-home");
}

}  // namespace
}  // namespace tollvane::platform
