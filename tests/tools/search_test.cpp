#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "base/error.h"
#include "base/fs.h"
#include "cli/internal/tools/install.h"
#include "cli/internal/tools/search.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tools_test_util.h"

namespace tollvane::tools {
namespace fs = std::filesystem;
namespace {

using testsupport::TempHome;
using testutil::writeScript;

// A launch with the home folder and these variables alone: no npm or Node
// version manager variable unless the test sets it.
LaunchEnv launchIn(const TempHome& home, std::map<std::string, std::string> vars) {
  vars.emplace("HOME", home.home().string());
  return launchEnvOf(std::move(vars));
}

TEST(WindowsExecExts, Table) {
  struct Case {
    std::string name, pathext;
    std::vector<std::string> want;
  } cases[] = {
      {"claude", "", {".COM", ".EXE", ".BAT", ".CMD"}},
      {"uv.exe", "", {"", ".COM", ".EXE", ".BAT", ".CMD"}},
      {"claude", ".EXE; ;CMD", {".EXE", ".CMD"}},
      {".hidden", ".exe", {"", ".exe"}},
      {"dir.d\\tool", ".EXE", {".EXE"}},
  };
  for (const auto& c : cases) EXPECT_EQ(windowsExecExts(c.name, c.pathext), c.want) << c.name;
}

TEST(FindExecutable, NeedsAnExecutableFileHere) {
  testsupport::TempDir dir;
  writeScript(dir.path(), "tool", "exit 0");
  std::ofstream(dir / "plain") << "x";
  fs::create_directory(dir / "folder");
  EXPECT_EQ(findExecutable(dir.path().string(), "tool", "linux"), (dir / "tool").string());
  EXPECT_EQ(findExecutable(dir.path().string(), "plain", "linux"), "");
  EXPECT_EQ(findExecutable(dir.path().string(), "folder", "linux"), "");
  EXPECT_EQ(findExecutable("", "tool", "linux"), "");
  EXPECT_EQ(findExecutable(dir.path().string(), "", "linux"), "");
}

TEST(FindExecutable, WindowsTriesPathextSuffixesAndNeverTheBareName) {
  testsupport::TempDir dir;
  std::ofstream(dir / "claude") << "bare";
  std::ofstream(dir / "claude.CMD") << "@echo off";  // no permission bit needed there
  std::ofstream(dir / "uv.exe") << "x";
  const std::string pathext = ".EXE;.CMD";
  EXPECT_EQ(findExecutable(dir.path().string(), "claude", "windows", pathext), (dir / "claude.CMD").string());
  EXPECT_EQ(findExecutable(dir.path().string(), "uv.exe", "windows", pathext), (dir / "uv.exe").string());
  fs::create_directory(dir / "tool.EXE");
  EXPECT_EQ(findExecutable(dir.path().string(), "tool", "windows", pathext), "");
}

TEST(SafeRelativeDirs, DropsAbsoluteAndClimbingEntries) {
  auto dirs = safeRelativeDirs("/home/u", {".local/bin", "/usr/bin", "../other/bin", "", "a/../../x", "./b/./c"});
  EXPECT_EQ(dirs, (std::vector<std::string>{"/home/u/.local/bin", "/home/u/b/c"}));
  EXPECT_FALSE(isSubpath("/home/u", "/home/u"));
  EXPECT_FALSE(isSubpath("/home/u", "/home"));
  EXPECT_FALSE(isSubpath("/home/u", "/home/u2"));
  EXPECT_TRUE(isSubpath("/home/u", "/home/u/..x"));
}

TEST(CmuxGrokWrapper, OnlyGrokInsideCmuxApp) {
  Tool grok = *Find("grok");
  EXPECT_TRUE(isCmuxGrokWrapper(grok, "/Applications/cmux.app/Contents/Resources/bin/grok"));
  EXPECT_FALSE(isCmuxGrokWrapper(grok, "/Applications/cmux.app/Contents/Resources/bin/grok.exe"));
  EXPECT_FALSE(isCmuxGrokWrapper(grok, "/Applications/Cmux.app/Contents/Resources/bin/grok"));
  EXPECT_FALSE(isCmuxGrokWrapper(*Find("codex"), "/Applications/cmux.app/Contents/Resources/bin/grok"));
}

TEST(FindToolOnPath, GrokSkipsTheCmuxWrapper) {
  testsupport::TempDir dir;
  fs::path wrapperDir = dir / "cmux.app/Contents/Resources/bin";
  writeScript(wrapperDir, "grok", "exit 0");
  fs::path real = writeScript(dir / "real", "grok", "exit 0");
  const LaunchEnv launch = launchEnvOf({{"PATH", wrapperDir.string() + ":" + (dir / "real").string()}});
  EXPECT_EQ(findToolOnPath(*Find("grok"), launch), real.string());
  EXPECT_EQ(findToolOnPath(*Find("grok"), launchEnvOf({})), "") << "the launch's PATH, not this process's";
}

TEST(NpmEnvBinDirs, OrderAndVoltaOnce) {
  TempHome home;
  const LaunchEnv launch = launchIn(home, {{"NVM_BIN", "/nvm/bin"},
                                           {"VOLTA_HOME", (home.home() / ".volta").string()},
                                           {"NPM_CONFIG_PREFIX", "/npm-prefix"},
                                           {"PREFIX", "/ignored"},
                                           {"APPDATA", "/appdata"}});
  auto h = home.home().string();
  std::vector<std::string> want = {
      "/nvm/bin",      h + "/.volta/bin",        "/npm-prefix/bin",   h + "/.npm-global",   h + "/.npm-packages",
      h + "/.bun/bin", h + "/.local/share/pnpm", h + "/Library/pnpm", h + "/.nodenv/shims", "/appdata/npm"};
  EXPECT_EQ(npmEnvBinDirs(launch), want);
}

TEST(ResolveExecDirs, VendorToolSearchesOnlyItsOwnFolders) {
  TempHome home;
  testsupport::TempDir bin;
  const LaunchEnv launch = launchIn(home, {{"PATH", bin.path().string()}});
  ExecSearch r = resolveExecDirs(Find("claude"), launch);
  EXPECT_TRUE(base::is(r.err, base::ErrNotExist));
  EXPECT_EQ(r.dirs, (std::vector<std::string>{(home.home() / ".local/bin").string()}));

  fs::path exe = writeScript(home.home() / ".local/bin", "claude", "exit 0");
  r = resolveExecDirs(Find("claude"), launch);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.path, exe.string());
  EXPECT_TRUE(IsInstalled(Find("claude"), launch));
  EXPECT_FALSE(IsInstalled(nullptr, launch));
  // Another home: the launch's HOME decides.
  TempHome other;
  EXPECT_FALSE(IsInstalled(Find("claude"), launchIn(other, {{"PATH", bin.path().string()}})));
}

TEST(ResolveExecDirs, NpmToolListEndsWithNpmGlobalBin) {
  TempHome home;
  testsupport::TempDir bin;
  fs::path prefix = bin / "prefix";
  writeScript(bin.path(), "npm", "echo '  " + prefix.string() + "  '");
  const LaunchEnv launch = launchIn(home, {{"PATH", bin.path().string()}});
  ExecSearch r = resolveExecDirs(Find("codex"), launch);
  ASSERT_TRUE(r.err);
  ASSERT_FALSE(r.dirs.empty());
  EXPECT_EQ(r.dirs.back(), (prefix / "bin").string());
  EXPECT_EQ(r.dirs.front(), (home.home() / ".npm-global").string());

  fs::path exe = writeScript(prefix / "bin", "codex", "exit 0");
  auto found = ResolveExec(Find("codex"), launch);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, exe.string());
}

// Whether a run would ask npm decides whether the question is started early;
// however many searches then need it, npm is asked once.
TEST(PrefetchNpmPrefix, StartsOnlyWhenASearchWillAskNpmAndAsksOnce) {
  TempHome home;
  testsupport::TempDir bin;
  const fs::path prefix = bin / "prefix", asked = bin / "asked";
  writeScript(bin.path(), "npm", "echo once >>'" + asked.string() + "'; echo '" + prefix.string() + "'");
  const LaunchEnv launch = launchIn(home, {{"PATH", bin.path().string()}});

  EXPECT_FALSE(prefetchNpmPrefix({}, launch)) << "nothing to find";
  EXPECT_FALSE(prefetchNpmPrefix({Find("claude")}, launch)) << "a vendor-installed tool never asks npm";
  writeScript(bin.path(), "codex", "exit 0");
  EXPECT_FALSE(prefetchNpmPrefix({Find("codex")}, launch)) << "found on PATH before npm is needed";
  EXPECT_FALSE(fs::exists(asked));

  fs::remove(bin / "codex");
  const fs::path gemini = writeScript(prefix / "bin", "gemini", "exit 0");
  EXPECT_TRUE(prefetchNpmPrefix({Find("claude"), Find("codex"), Find("gemini")}, launch));
  ExecSearch codex = resolveExecDirs(Find("codex"), launch);
  EXPECT_TRUE(codex.err);
  EXPECT_EQ(codex.dirs.back(), (prefix / "bin").string());
  auto found = ResolveExec(Find("gemini"), launch);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, gemini.string());
  EXPECT_EQ(testutil::slurp(asked), "once\n");

  // A launch with another PATH gets an answer of its own.
  testsupport::TempDir otherBin;
  const fs::path otherPrefix = otherBin / "prefix";
  writeScript(otherBin.path(), "npm", "echo '" + otherPrefix.string() + "'");
  const LaunchEnv other = launchIn(home, {{"PATH", otherBin.path().string()}});
  EXPECT_EQ(resolveExecDirs(Find("gemini"), other).dirs.back(), (otherPrefix / "bin").string());
  EXPECT_EQ(testutil::slurp(asked), "once\n");
}

// The early question runs beside the caller: npm here answers only after the
// caller has gone on and released it, and its answer is still the one used.
TEST(PrefetchNpmPrefix, TheCallerGoesOnWhileNpmIsAsked) {
  TempHome home;
  testsupport::TempDir bin;
  const fs::path prefix = bin / "prefix", gate = bin / "gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  writeScript(bin.path(), "npm", "read go <'" + gate.string() + "'; echo '" + prefix.string() + "'");
  const fs::path codex = writeScript(prefix / "bin", "codex", "exit 0");
  const LaunchEnv launch = launchIn(home, {{"PATH", bin.path().string()}});

  ASSERT_TRUE(prefetchNpmPrefix({Find("codex")}, launch));
  // Opening the gate for writing returns once npm has opened it to read,
  // which a question asked only later would never do.
  auto released = std::async(std::launch::async, [&] { std::ofstream(gate) << "go\n"; });
  if (released.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "npm was not being asked while the caller went on";
    const int reader = ::open(gate.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer through
    released.wait();
    ::close(reader);
  }
  auto found = ResolveExec(Find("codex"), launch);
  ASSERT_TRUE(found.ok()) << found.error().message();
  EXPECT_EQ(*found, codex.string());
}

TEST(LookupExecName, SearchesNpmFoldersForUnknownNames) {
  TempHome home;
  testsupport::TempDir bin, nvm;
  const LaunchEnv launch = launchIn(home, {{"PATH", bin.path().string()}, {"NVM_BIN", nvm.path().string()}});
  EXPECT_FALSE(LookupExecName("code", launch).found);
  fs::path exe = writeScript(nvm.path(), "code", "exit 0");
  ExecLookup r = LookupExecName("code", launch);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.path, exe.string());
  auto path = platform::getEnv(r.env, "PATH");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, bin.path().string() + ":" + nvm.path().string());

  fs::path onPath = writeScript(bin.path(), "code", "exit 0");
  r = LookupExecName("code", launch);
  EXPECT_EQ(r.path, onPath.string());
  EXPECT_TRUE(r.env.empty());
}

}  // namespace
}  // namespace tollvane::tools
