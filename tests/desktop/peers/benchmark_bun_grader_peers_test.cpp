// The benchmark's bun row graded by the real bun from the npm registry: a
// project with a text lockfile is detected as bun's, its frozen install and
// its tests run, and a failing test fails the candidate.
#include <gtest/gtest.h>

#include "desktop/src/benchmark/candidate.h"
#include "tests/desktop/benchmark_fixtures.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/peers/npm_tools.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop::benchmark {
namespace {

TEST(BunGraderPeers, BunTestGradesABunProject) {
  std::string why;
  auto bun = tools::peers::npmPeerTool("bun", "bun", why);
  if (!bun) GTEST_SKIP() << why;
  testsupport::ScopedEnv path("PATH", bun->parent_path().string() + ":/usr/bin:/bin");

  testsupport::TempDir dir;
  // A dependency on a folder of the project itself gives bun a lockfile to
  // keep frozen without asking the registry.
  testing::writeFile(dir / "dep" / "package.json", R"({"name":"dep","version":"1.0.0"})");
  testing::writeFile(dir / "package.json",
                     R"({"name":"graded","version":"1.0.0","dependencies":{"dep":"file:./dep"}})");
  testing::writeFile(dir / "bun.lock", R"({
  "lockfileVersion": 1,
  "workspaces": {
    "": {
      "name": "graded",
      "dependencies": {
        "dep": "file:./dep",
      },
    },
  },
  "packages": {
    "dep": ["dep@file:dep", {}],
  }
}
)");
  const auto test = [&](int expected) {
    testing::writeFile(dir / "two.test.ts",
                       "import { expect, test } from \"bun:test\";\ntest(\"two\", () => { "
                       "expect(1 + 1).toBe(" +
                           std::to_string(expected) + "); });\n");
  };
  test(2);

  testing::CandidateSetup setup(120);
  const CandidateContext& ctx = setup.ctx;
  CandidateWorkspace ws{"codex", "m", dir.path(), dir / "task.txt", 0};

  auto grader = detect_grader(dir.path());
  ASSERT_TRUE(grader);
  EXPECT_EQ(grader->label, "bun install --frozen-lockfile && bun test");
  EXPECT_EQ(grade_candidate(ctx, ws, *grader, {}, {}), GradingResult::TestsPassed);
  test(3);
  EXPECT_EQ(grade_candidate(ctx, ws, *grader, {}, {}), GradingResult::TestsFailed);
}

}  // namespace
}  // namespace tollvane::desktop::benchmark
