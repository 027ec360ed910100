// Temporary copies of secret-holding files that a writer killed between its
// copy and the rename left behind: the next write or removal of the file
// takes them away whatever their age, while a writer that still runs keeps
// its own.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "cli/app/launch_env.h"
#include "cli/internal/tools/deepseek_harness.h"
#include "sdk/config/config.h"
#include "temp_env.h"
#include "tests/support/temp_copy_writer.h"

namespace tollvane::cmd {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class SecretCopiesTest : public testing_env::TempConfigEnv {
 public:
  testing_env::FakeContext f{home_};
  void SetUp() override {
    TempConfigEnv::SetUp();
    f.env.put("DSH_HOME", dsh().string());
    fs::create_directories(configDir_);
    fs::create_directories(dsh());
    fs::create_directories(home_.home() / ".continue");
  }
  fs::path dsh() const { return home_.home() / ".dsh"; }
  fs::path dotenv() const { return home_.home() / ".continue" / ".env"; }
  config::Store sessionStore() const { return store(); }
  tools::LaunchEnv launch() const { return app::toolLaunchEnv(f.ctx); }
  base::Error saveSession() {
    config::Credentials c;
    c.APIBase = "https://a";
    c.AccessToken = "t-new";
    return store().Save(c);
  }
  base::Error prepareDeepSeek() {
    tools::Model m;
    m.ID = "deepseek-chat";
    m.SupportedEndpointTypes = {"openai"};
    return tools::prepareDeepSeekHarnessWithModels("https://relay", "sk-new", {m}, launch()).error();
  }
};

// Each secret file and the next write or removal of it that a killed writer's
// copy must not outlive; `before` puts the file in place first.
struct NextTouch {
  const char* what;
  std::function<fs::path(SecretCopiesTest&)> file;
  std::function<base::Error(SecretCopiesTest&)> before, touch;
};

std::vector<NextTouch> nextTouches() {
  auto credentials = [](SecretCopiesTest& t) { return *t.sessionStore().Dir() / "credentials.json"; };
  auto deepseek = [](SecretCopiesTest& t) { return t.dsh() / ".credentials.yaml"; };
  auto dotenv = [](SecretCopiesTest& t) { return t.dotenv(); };
  auto nothing = [](SecretCopiesTest&) { return base::Error(); };
  auto saveSession = [](SecretCopiesTest& t) { return t.saveSession(); };
  auto prepareDeepSeek = [](SecretCopiesTest& t) { return t.prepareDeepSeek(); };
  return {
      {"credentials.json, the next sign-in's save", credentials, nothing, saveSession},
      {"credentials.json, a sign-out", credentials, saveSession,
       [](SecretCopiesTest& t) { return t.sessionStore().Delete(); }},
      {"DeepSeek Harness credentials, the next launch's write", deepseek, nothing, prepareDeepSeek},
      {"DeepSeek Harness credentials, a sign-out's scrub", deepseek, prepareDeepSeek,
       [](SecretCopiesTest& t) { return tools::ScrubDeepSeekHarnessCredential(t.launch()); }},
      {"a key file written whole (Continue's .env), its next write", dotenv, nothing,
       [](SecretCopiesTest& t) {
         return base::writeFileAtomic(t.dotenv(), "TOLLVANE_RELAY_KEY=sk-new\n", {.mode = 0600, .sync = true});
       }},
  };
}

TEST_F(SecretCopiesTest, AKilledWritersCopyGoesAtTheNextWriteOrRemovalWhateverItsAge) {
  for (const NextTouch& row : nextTouches()) {
    SCOPED_TRACE(row.what);
    ASSERT_FALSE(row.before(*this));
    testsupport::TempCopyWriter writer(row.file(*this), "sk-relay-old");
    writer.kill();
    ASSERT_TRUE(fs::exists(writer.copy()));
    // Seconds old, as when the next sign-in follows a killed one at once.
    fs::last_write_time(writer.copy(), fs::file_time_type::clock::now());
    base::Error e = row.touch(*this);
    ASSERT_FALSE(e) << e.message();
    EXPECT_FALSE(fs::exists(writer.copy())) << "the killed writer's copy of the secret stayed";
  }
}

TEST_F(SecretCopiesTest, AWriterThatStillRunsKeepsItsCopy) {
  for (const NextTouch& row : nextTouches()) {
    SCOPED_TRACE(row.what);
    ASSERT_FALSE(row.before(*this));
    testsupport::TempCopyWriter writer(row.file(*this), "sk-relay-live");
    base::Error e = row.touch(*this);
    ASSERT_FALSE(e) << e.message();
    ASSERT_TRUE(fs::exists(writer.copy())) << "a running writer's copy was taken from under it";
    EXPECT_EQ(slurp(writer.copy()), "sk-relay-live");
  }
}

}  // namespace
}  // namespace tollvane::cmd
