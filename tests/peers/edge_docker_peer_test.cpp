// The real docker program, where it is installed without its compose plugin:
// the docker check names the missing plugin and shows docker's own words.
#include <gtest/gtest.h>

#include "base/platform/process.h"
#include "cli/wiring/real_context.h"
#include "cli/cmd/edge/compose.h"

namespace tollvane::cmd::edge {
namespace {

TEST(EdgeRealDocker, WithoutTheComposePluginTheCheckSaysSo) {
  if (!platform::lookPath("docker")) GTEST_SKIP() << "docker is not installed here";
  platform::SpawnOptions o;
  o.argv = {"docker", "compose", "version"};
  o.in = platform::Stdio::Null;
  auto probe = platform::run(o);
  ASSERT_TRUE(probe.ok());
  if (probe->status.exited() && probe->status.code == 0) GTEST_SKIP() << "docker here has its compose plugin";

  app::SystemProcesses procs;
  app::ProcessEnvironment env;  // the real docker, found on this process's PATH
  base::Error err = ensureDocker(procs, env);
  ASSERT_TRUE(err);
  const std::string head = "docker compose v2 not available (exit status " + std::to_string(probe->status.code) +
                           "). Install the compose plugin — https://docs.docker.com/compose/install/.\n";
  EXPECT_EQ(err.message().substr(0, head.size()), head);
  EXPECT_NE(err.message().find("compose", head.size()), std::string::npos) << "docker's own words follow";
}

}  // namespace
}  // namespace tollvane::cmd::edge
