// What a candidate whose agent failed shows as the reason: the last lines
// the agent wrote, cleaned of terminal sequences and with secrets taken out
// as everywhere the app shows what a child process wrote.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tollvane::desktop::benchmark {

inline constexpr std::size_t kFailureLines = 6;
inline constexpr std::size_t kFailureLineCodePoints = 200;

// The last non-blank lines of the agent's standard error, or of its standard
// output when it wrote no error: at most kFailureLines, oldest first, each
// cut to kFailureLineCodePoints code points (with "…" where cut).
std::vector<std::string> agent_failure_lines(std::string_view errors, std::string_view output);

}  // namespace tollvane::desktop::benchmark
