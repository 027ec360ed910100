/*
 * Turns what a failed agent wrote into the few lines shown as the reason. The text is read from
 * its end, line by line; each line is stripped of terminal sequences, redacted, trimmed and cut,
 * and blank results are dropped. Standard error is tried first, standard output second.
 */
#include "desktop/src/benchmark/agent_failure.h"

#include <algorithm>

#include "base/gofmt.h"
#include "base/strings.h"
#include "desktop/src/redact/redact.h"

namespace tollvane::desktop::benchmark {

namespace {

// Colours and cursor moves (CSI) and window titles (OSC) that a tool writes
// for a terminal; the rest of the line stays.
std::string withoutTerminalSequences(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\x1b' || i + 1 >= line.size()) {
      out.push_back(line[i]);
      continue;
    }
    if (line[i + 1] == '[') {
      // Ends on the sequence's final byte, which the loop's own step then passes. An unterminated
      // sequence swallows the rest of the line.
      std::size_t j = i + 2;
      while (j < line.size() && !(line[j] >= 0x40 && line[j] <= 0x7e)) ++j;
      i = j;
    } else if (line[i + 1] == ']') {
      std::size_t j = i + 2;
      while (j < line.size() && line[j] != '\x07' && !(line[j] == '\x1b' && j + 1 < line.size() && line[j + 1] == '\\'))
        ++j;
      i = (j < line.size() && line[j] == '\x1b') ? j + 1 : j;
    } else {
      ++i;
    }
  }
  return out;
}

// One line as shown, or empty for a blank one.
std::string shownLine(std::string_view line) {
  // Redaction must see the whole line: after the cut, a secret crossing the limit would be only a
  // fragment that may no longer be recognised.
  std::string text = base::trimSpace(redact_all(withoutTerminalSequences(line)));
  std::size_t points = 0, i = 0;
  while (i < text.size() && points < kFailureLineCodePoints) {
    i += base::decodeRune(text, i).size;
    ++points;
  }
  if (i < text.size()) {
    text.resize(i);
    text += "…";
  }
  return text;
}

std::vector<std::string> lastLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t end = text.size();
  // `end` is exclusive. Blank lines use up none of the limit: "a\n\nb\n" gives "b", then "a",
  // reversed below.
  while (end > 0 && lines.size() < kFailureLines) {
    std::size_t newline = text.rfind('\n', end - 1);
    std::size_t begin = newline == std::string_view::npos ? 0 : newline + 1;
    if (std::string shown = shownLine(text.substr(begin, end - begin)); !shown.empty())
      lines.push_back(std::move(shown));
    if (newline == std::string_view::npos) break;
    end = newline;
  }
  std::reverse(lines.begin(), lines.end());
  return lines;
}

}  // namespace

std::vector<std::string> agent_failure_lines(std::string_view errors, std::string_view output) {
  auto lines = lastLines(errors);
  return lines.empty() ? lastLines(output) : lines;
}

}  // namespace tollvane::desktop::benchmark
