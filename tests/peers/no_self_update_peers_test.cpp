// A tool that still runs `npm install --global` during a peers test installs
// into the test process's own folder, not onto the machine: with the
// environment this process hands down and with one a test builds itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/platform/process.h"
#include "tests/peers/no_self_update.h"
#include "tests/support/temp_dir.h"

namespace tollvane::tools::peers {
namespace {

using namespace std::chrono_literals;
using testsupport::TempDir;

const std::string kProbe = "tollvane-self-update-probe";

platform::Captured npm(const fs::path& program, std::vector<std::string> args,
                       const std::optional<platform::Env>& env) {
  platform::SpawnOptions opt;
  opt.argv = {program.string()};
  opt.argv.insert(opt.argv.end(), args.begin(), args.end());
  if (env) opt.env = *env;
  opt.in = platform::Stdio::Null;
  auto r = platform::run(opt, 240s);
  EXPECT_TRUE(r.ok()) << r.error().message();
  return r.ok() ? *r : platform::Captured{};
}

TEST(NoSelfUpdate, AGlobalNpmInstallLandsInTheTestsOwnPrefix) {
  const auto program = platform::lookPath("npm");
  if (!program) GTEST_SKIP() << "skipped: npm is not installed";

  // A package from a folder: npm installs it without the registry.
  TempDir pkg;
  ASSERT_FALSE(base::writeFileAtomic(
      pkg / "package.json",
      R"({"name": ")" + kProbe + R"(", "version": "1.0.0", "bin": {")" + kProbe + R"(": "probe.js"}})"));
  ASSERT_FALSE(base::writeFileAtomic(pkg / "probe.js", "#!/usr/bin/env node\n"));

  TempDir home;
  const std::string path = platform::getenv("PATH").value_or("/usr/bin:/bin");
  struct Case {
    const char* name;
    std::optional<platform::Env> env;  // nothing: this process's own
  };
  const Case cases[] = {
      {"this process's environment", std::nullopt},
      {"a test's own environment", toolEnv({{"PATH", path}, {"HOME", home.path().string()}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto installed = npm(*program,
                               {"install", "--global", "--offline", "--no-audit", "--no-fund", pkg.path().string()}, c.env);
    const auto found = NoSelfUpdate::get().globalInstalls();
    const bool machine = fs::exists(fs::path("/usr/bin") / kProbe) || fs::exists(fs::path("/usr/local/bin") / kProbe);
    // Gone again wherever it went, for the end-of-run check to find nothing.
    const auto removed = npm(*program, {"uninstall", "--global", "--offline", kProbe}, c.env);

    ASSERT_EQ(installed.status.code, 0) << installed.err;
    EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                            [](const std::string& p) { return fs::path(p).filename() == kProbe; }))
        << "not in the test process's own prefix";
    EXPECT_FALSE(machine) << "installed onto the machine";
    EXPECT_EQ(removed.status.code, 0) << removed.err;
    EXPECT_TRUE(NoSelfUpdate::get().globalInstalls().empty());
  }
}

}  // namespace
}  // namespace tollvane::tools::peers
