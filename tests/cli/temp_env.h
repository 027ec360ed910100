// A temporary HOME / XDG_CONFIG_HOME and a clean locale environment for
// tests that run the entry in-process; everything is restored afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli/internal/i18n/i18n.h"

namespace tollvane::testing_env {

class TempConfigEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tv-cli-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "TOLLVANE_LANG", "LC_ALL", "LC_MESSAGES", "LANG", "NO_COLOR"}) {
      const char* cur = ::getenv(v);
      saved_.emplace_back(v, cur ? std::optional<std::string>(cur) : std::nullopt);
      ::unsetenv(v);
    }
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "xdg").c_str(), 1);
    configDir_ = root_ / "xdg" / "tollvane";
  }
  void TearDown() override {
    i18n::SetLanguage("en");
    for (auto& [k, v] : saved_) {
      if (v) ::setenv(k.c_str(), v->c_str(), 1);
      else ::unsetenv(k.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  void writeConfigFile(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(configDir_);
    std::ofstream(configDir_ / name) << text;
  }

  std::filesystem::path root_, configDir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tollvane::testing_env
