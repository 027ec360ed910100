// `proxy start` with a listen address that is not loopback, watched by strace
// inside a network namespace of its own (unshare): the refusal comes before
// the program opens any network socket. The namespace has no route anywhere,
// so even a faulty build could send nothing off this machine.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/platform/process.h"
#include "tests/support/temp_dir.h"

namespace tollvane {
namespace {

bool runs(const std::vector<std::string>& argv) {
  platform::SpawnOptions opt;
  opt.argv = argv;
  opt.in = platform::Stdio::Null;
  opt.out = platform::Stdio::Null;
  opt.err = platform::Stdio::Null;
  auto res = platform::run(opt, std::chrono::seconds(20));
  return res && res->status.exited() && res->status.code == 0;
}

TEST(ProxyListenPeers, ANonLoopbackAddressIsRefusedBeforeAnySocketIsOpened) {
  if (!runs({"unshare", "-rn", "true"})) GTEST_SKIP() << "no user and network namespaces here (unshare -rn)";
  if (!runs({"unshare", "-rn", "strace", "-o", "/dev/null", "true"})) GTEST_SKIP() << "strace cannot trace here";
  testsupport::TempDir tmp;
  const std::string trace = (tmp.path() / "trace").string();
  for (const std::string listen : {"192.168.1.1:18810", "0.0.0.0:18810", "example.com:18810"}) {
    platform::SpawnOptions opt;
    opt.argv = {"unshare", "-rn", "strace",     "-f",    "-qq",   "-e",       "trace=socket,connect",
                "-o",      trace, TOLLVANE_BIN, "proxy", "start", "--listen", listen};
    opt.env = platform::Env{{"PATH", "/usr/bin:/bin"},
                            {"HOME", (tmp.path() / "home").string()},
                            {"XDG_CONFIG_HOME", (tmp.path() / "xdg").string()},
                            {"TOLLVANE_NO_UPDATE_CHECK", "1"}};
    opt.in = platform::Stdio::Null;
    auto res = platform::run(opt, std::chrono::seconds(30));
    ASSERT_TRUE(res.ok()) << res.error().message();
    EXPECT_NE(res->status.code, 0) << listen;
    EXPECT_NE(res->err.find("refusing to bind \"" + listen + "\""), std::string::npos) << listen << ": " << res->err;
    EXPECT_EQ(res->err.find("held by another process"), std::string::npos) << res->err;
    std::stringstream seen;
    seen << std::ifstream(trace).rdbuf();
    EXPECT_EQ(seen.str().find("AF_INET"), std::string::npos) << listen << " opened a network socket:\n" << seen.str();
    EXPECT_EQ(seen.str().find("connect("), std::string::npos) << listen << " connected somewhere:\n" << seen.str();
  }
}

}  // namespace
}  // namespace tollvane
