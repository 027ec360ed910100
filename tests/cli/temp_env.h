// The entry run in-process needs a temporary HOME and a clean locale
// environment; the current language is reset afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cli/app/entry.h"
#include "cli/internal/i18n/i18n.h"
#include "fake_context.h"
#include "tests/support/temp_dir.h"

namespace tollvane::testing_env {

// What one in-process run of the entry gave: exit status and both streams.
struct Outcome {
  int status;
  std::string out, err;
};

// Runs the entry over the test doubles; `console` marks both streams as consoles.
inline Outcome runEntry(const app::Words& args, const std::string& input = "", bool console = false) {
  FakeContext f(input, console);
  const int status = app::Main(f.ctx, args);
  return {status, f.out.str(), f.err.str()};
}

class TempConfigEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"TOLLVANE_LANG", "LC_ALL", "LC_MESSAGES", "LANG", "NO_COLOR"}) env_.set(v, std::nullopt);
    configDir_ = home_.configDir();
  }
  void TearDown() override { i18n::SetLanguage("en"); }
  void writeConfigFile(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(configDir_);
    std::ofstream(configDir_ / name) << text;
  }

  testsupport::TempHome home_;
  testsupport::ScopedEnv env_;
  std::filesystem::path configDir_;
};

}  // namespace tollvane::testing_env
