// Shared by the tests of the OpenAI-style tool writers (Qwen, Kimi, Pi, Cline,
// Continue, Copilot, Crush, Droid, Forge, Kilo, LLxprt, OpenClaw, Vibe): a
// temporary home, the model variables cleared, and golden comparison of the
// variables a preparation returns.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "cli/internal/tools/tool.h"
#include "cli/internal/tools/writers.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tools_test_util.h"
#include "tests/tools/writers_golden.h"

namespace tollvane::tools::testing {

// Changes the working directory for the scope (the Qwen workspace check
// reads the current directory).
class ScopedCwd {
 public:
  explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() {
    std::error_code ec;
    fs::current_path(old_, ec);
  }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  fs::path old_;
};

// A launch's variables, set one by one (nullopt takes one out).
class LaunchVars {
 public:
  LaunchVars& set(const std::string& name, std::optional<std::string> value) {
    testsupport::putVar(vars_, name, std::move(value));
    return *this;
  }
  // The launch on `home`, with these variables over its own.
  LaunchEnv launch(const testsupport::TempHome& home) const { return homeEnv(home, vars_); }
  // The same on another configuration folder.
  LaunchEnv launch(const testsupport::TempHome& home, config::Store store) const {
    return homeEnv(home, vars_, std::move(store));
  }

 private:
  std::map<std::string, std::string> vars_;
};

class WriterTest : public ::testing::Test {
 protected:
  // The launch on the test home, with the variables the test set and no
  // others.
  LaunchEnv launch() const { return env_.launch(home_); }

  std::string norm(const std::string& s) const { return normalize(s, home_.home()); }

  // The variables one per line, NAME=value in name order, paths normalised.
  std::string envText(const EnvMap& env) const {
    std::string out;
    for (const auto& [k, v] : env) out += k + "=" + v + "\n";
    return norm(out);
  }

  fs::path sessions() const { return home_.configDir() / "sessions"; }

  // Prepared homes left in the root (condemned ones not counted).
  size_t preparedHomes() const {
    size_t n = 0;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(sessions(), ec)) {
      n += e.is_directory() && e.path().filename().string().rfind(".reaping-", 0) != 0;
    }
    return n;
  }

  // The prepared home named by the marker: inside the root, owner-only.
  fs::path preparedHome(const EnvMap& env) const {
    auto it = env.find(kPreparedHomeMarker);
    if (it == env.end()) {
      ADD_FAILURE() << "no prepared home marker";
      return {};
    }
    fs::path home = it->second;
    EXPECT_EQ(home.parent_path(), sessions());
    EXPECT_EQ(fileMode(home), 0700u);
    return home;
  }

  // The file's text, after checking it is owner-only.
  std::string ownerOnlyText(const fs::path& p) const {
    EXPECT_EQ(fileMode(p), 0600u) << p;
    return readText(p);
  }

  // Each chosen model (nullopt: variable unset) refuses the preparation with
  // the given message and leaves no prepared home behind.
  struct Refusal {
    std::optional<std::string> chosen;
    std::string want;
  };
  void expectRefusals(const std::string& modelEnv, const PrepareModelsFn& prepare, std::initializer_list<Refusal> cases,
                      const std::vector<Model>& models = goldenModels()) {
    for (const auto& c : cases) {
      env_.set(modelEnv, c.chosen);
      auto env = prepare(kGoldenBase, kGoldenKey, models, launch());
      ASSERT_FALSE(env.ok()) << c.chosen.value_or("(unset)");
      EXPECT_EQ(env.error().message(), c.want);
      EXPECT_EQ(preparedHomes(), 0u);
    }
  }

  testsupport::TempHome home_;
  LaunchVars env_;
};

}  // namespace tollvane::tools::testing
