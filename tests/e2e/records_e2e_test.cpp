// The built `tollvane` with its records in odd states: a FIFO where
// settings.json or credentials.json belongs makes no command wait, and a
// read-only configuration folder still lets the credentials be read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/platform/process.h"
#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A run that waits is killed after ten seconds; a command that answers at
// once needs far less.
tollvane::testsupport::ProgramRunner::Options quick() {
  tollvane::testsupport::ProgramRunner::Options o;
  o.deadline = 10s;
  return o;
}

TEST(RecordsE2E, AFifoWhereARecordBelongsHangsNoCommand) {
  struct Case {
    std::string record;
    std::vector<std::string> args;
    int status;
    std::string err;  // what standard error holds; "" for nothing
  };
  const Case cases[] = {
      {"settings.json", {"--version"}, 0, ""},
      {"settings.json", {"--help"}, 0, ""},
      {"settings.json", {"settings", "list"}, 1, "settings.json: not a regular file"},
      {"credentials.json", {"--version"}, 0, ""},
      {"credentials.json", {"--help"}, 0, ""},
      {"credentials.json", {"auth", "status"}, 1, "credentials.json: not a regular file"},
  };
  for (const auto& c : cases) {
    tollvane::testsupport::ProgramRunner runner(TOLLVANE_BIN, quick());
    fs::create_directories(runner.configDir());
    const fs::path record = runner.configDir() / c.record;
    ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
    auto r = runner.run(c.args);
    const std::string what = c.record + " with " + c.args[0];
    ASSERT_FALSE(r.timedOut) << what << ": waited on the FIFO";
    EXPECT_EQ(r.status.shellStatus(), c.status) << what << ": " << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "") << what;
    } else {
      EXPECT_NE(r.err.find(record.string()), std::string::npos) << what << ": " << r.err;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << what << ": " << r.err;
    }
  }
}

// Whether this process can make a folder read-only for the program: by its
// mode for an ordinary user, by a read-only bind mount in a mount namespace
// of its own for root, whom modes do not stop.
bool canMountReadOnly() {
  tollvane::platform::SpawnOptions opt;
  opt.argv = {"unshare", "-m", "sh", "-c", "mount -t tmpfs none /mnt && mount -o remount,ro /mnt"};
  opt.in = opt.out = opt.err = tollvane::platform::Stdio::Null;
  auto r = tollvane::platform::run(opt, 10s);
  return r.ok() && r->status.shellStatus() == 0;
}

TEST(RecordsE2E, AReadOnlyConfigurationFolderStillShowsTheSession) {
  tollvane::testsupport::ProgramRunner runner(TOLLVANE_BIN, quick());
  runner.writeConfig("credentials.json",
                     R"({"api_base":"https://api.example.com","access_token":"t","user_id":7,"username":"ann"})");
  const fs::path dir = runner.configDir();
  ASSERT_FALSE(fs::exists(dir / "credentials.lock"));
  tollvane::platform::SpawnOptions opt = runner.options({"auth", "status", "--format=json"});
  if (::geteuid() != 0) {
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  } else {
    if (!canMountReadOnly()) GTEST_SKIP() << "no read-only bind mount in a mount namespace here";
    std::vector<std::string> argv = {
        "unshare", "-m", "sh", "-c",
        "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" \"$1\" && shift && exec \"$@\"", "sh",
        dir.string()};
    argv.insert(argv.end(), opt.argv.begin(), opt.argv.end());
    opt.argv = argv;
  }
  auto r = runner.runWith(opt);
  fs::permissions(dir, fs::perms::owner_all);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  EXPECT_NE(r.out.find(R"("signed_in":true)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"("username":"ann")"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir / "credentials.lock")) << "the folder was not read-only after all";
}

}  // namespace
