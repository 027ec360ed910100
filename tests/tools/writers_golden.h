// Shared by the configuration-writer tests: the fixed launch models of the
// golden files, file reading, path normalisation and golden comparison.
// Set TOLLVANE_UPDATE_GOLDEN=1 to rewrite the golden files from the output.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/internal/tools/tool.h"
#include "tests/tools/tools_test_util.h"

namespace tollvane::tools::testing {

namespace fs = std::filesystem;

// The relay base every golden file is made with.
inline const std::string kGoldenBase = "http://127.0.0.1:18080";
inline const std::string kGoldenKey = "sk-relay-golden-0123456789";

// One Claude, one GPT and one Gemini model, as the relay offers them.
inline std::vector<Model> goldenModels() {
  Model claude;
  claude.ID = "claude-sonnet-4-5";
  claude.DisplayName = "Claude Sonnet 4.5";
  claude.OwnedBy = "anthropic";
  claude.SupportedEndpointTypes = {"anthropic", "openai"};
  claude.SupportsThinking = true;
  Model gpt;
  gpt.ID = "gpt-5.2";
  gpt.DisplayName = "GPT-5.2";
  gpt.OwnedBy = "openai";
  gpt.SupportedEndpointTypes = {"openai", "openai-response"};
  Model gemini;
  gemini.ID = "gemini-2.5-pro";
  gemini.DisplayName = "Gemini 2.5 Pro";
  gemini.OwnedBy = "google";
  gemini.SupportedEndpointTypes = {"gemini", "openai"};
  return {claude, gpt, gemini};
}

inline Model model(std::string id, std::vector<std::string> endpoints = {"openai"}, std::string display = "") {
  Model m;
  m.ID = std::move(id);
  m.DisplayName = std::move(display);
  m.SupportedEndpointTypes = std::move(endpoints);
  return m;
}

inline std::string readText(const fs::path& p) { return testutil::slurp(p); }

inline void writeText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Prepared homes left in <config dir>/sessions.
inline size_t preparedHomesIn(const fs::path& configDir) {
  size_t n = 0;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(configDir / "sessions", ec)) n += e.is_directory();
  return n;
}

inline unsigned fileMode(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Replaces every occurrence of `from` in text.
inline std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// Random parts of paths made stable: the temporary home becomes $HOME and a
// prepared home "<tool>-<digits>" becomes "<tool>-N".
inline std::string normalize(std::string text, const fs::path& home) {
  text = replaceAll(text, home.string(), "$HOME");
  static const std::regex prepared(R"((sessions/[a-z-]+?|tollvane-[a-z-]+?)-\d+)");
  return std::regex_replace(text, prepared, "$1-N");
}

inline void expectGolden(const std::string& relPath, const std::string& actual) {
  const fs::path golden = fs::path(TOLLVANE_SOURCE_DIR) / "tests/tools/golden" / relPath;
  if (const char* u = std::getenv("TOLLVANE_UPDATE_GOLDEN"); u && std::string(u) == "1") {
    writeText(golden, actual);
    return;
  }
  ASSERT_TRUE(fs::exists(golden)) << "missing golden file " << golden;
  EXPECT_EQ(readText(golden), actual) << "differs from " << golden;
}

}  // namespace tollvane::tools::testing
