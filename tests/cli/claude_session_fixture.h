// What the tests of Claude Code's session files share: the session of the
// fixture transcripts, and where they are.
#pragma once

#include <filesystem>
#include <string>

namespace tollvane::cmd {

inline const std::string kFixtureSession = "0f8fad5b-d9cb-469f-a165-70867728950e";

inline std::filesystem::path claudeSessionFixture(const std::string& name) {
  return std::filesystem::path(TOLLVANE_SOURCE_DIR) / "tests/cli/fixtures/claude_sessions" / name;
}

}  // namespace tollvane::cmd
