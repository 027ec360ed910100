// The reviewed benchmark harnesses: the AI coding tools the desktop app's
// benchmark may run, in catalogue order, with their tool names.
#pragma once

#include <array>
#include <string_view>

namespace tollvane::cmd {

struct BenchmarkHarness {
  std::string_view id;
  std::string_view tool;
};

inline constexpr std::array<BenchmarkHarness, 20> kBenchmarkHarnesses = {{
    {"claude", "claude"},
    {"codex", "codex"},
    {"opencode", "opencode"},
    {"aider", "aider"},
    {"goose", "goose"},
    {"crush", "crush"},
    {"cline", "cline"},
    {"openclaw", "openclaw"},
    {"continue", "continue"},
    {"kilo", "kilo"},
    {"pi", "pi"},
    {"vibe", "vibe"},
    {"copilot", "copilot"},
    {"droid", "droid"},
    {"openhands", "openhands"},
    {"forge", "forge"},
    {"grok", "grok"},
    {"qwen_code", "qwen-code"},
    {"kimi_code", "kimi-code"},
    {"hermes", "hermes"},
}};

}  // namespace tollvane::cmd
