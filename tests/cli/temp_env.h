// The entry run in-process, on a temporary home of the test's; the current
// language is reset afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cli/wiring/entry.h"
#include "cli/internal/i18n/i18n.h"
#include "fake_context.h"
#include "tests/support/temp_dir.h"

namespace tollvane::testing_env {

// What one in-process run of the entry gave: exit status and both streams.
struct Outcome {
  int status;
  std::string out, err;
};

// Runs the entry over the test doubles on `home` (a fresh one when none is
// given); `console` marks both streams as consoles.
inline Outcome runEntryIn(const testsupport::TempHome* home, const app::Words& args, const std::string& input = "",
                          bool console = false) {
  auto f = home ? std::make_unique<FakeContext>(*home, input, console) : std::make_unique<FakeContext>(input, console);
  const int status = app::Main(f->ctx, args);
  return {status, f->out.str(), f->err.str()};
}
inline Outcome runEntry(const app::Words& args, const std::string& input = "", bool console = false) {
  return runEntryIn(nullptr, args, input, console);
}

class TempConfigEnv : public ::testing::Test {
 protected:
  void TearDown() override { i18n::SetLanguage("en"); }
  void writeConfigFile(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(configDir_);
    std::ofstream(configDir_ / name) << text;
  }
  // The entry on the fixture's home.
  Outcome runEntry(const app::Words& args, const std::string& input = "", bool console = false) {
    return runEntryIn(&home_, args, input, console);
  }
  config::Store store() const { return home_.store(); }

  testsupport::TempHome home_;
  const std::filesystem::path configDir_ = home_.configDir();
};

}  // namespace tollvane::testing_env
