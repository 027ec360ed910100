#include "cli/internal/cliout/cliout.h"

#include <gtest/gtest.h>

#include "cli/internal/cliout/human.h"

namespace tollvane::cliout {
namespace {

TEST(Sanitize, Table) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"\x1b[31;1mred\x1b[0m", "red"},
      {"a\x1b]0;title\x07"
       "b",
       "ab"},
      {"a\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\b", "alinkb"},
      {"a\r\nb", "a  b"},
      {"a\tb", "a\tb"},
      {"caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87", "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87"},
      {"x\xffy", "xy"},
      {"x\xc2\x9by", "xy"},                  // C1 CSI
      {"x\xef\xbf\xbdy", "x\xef\xbf\xbdy"},  // U+FFFD written out stays
      {"keep\x1b[12;34", "keep"},            // unterminated CSI drops the rest
      {"osc\x1b]no end", "osc"},
      {"end\x1b", "end"},
      {"a\x1b"
       "7b",
       "ab"},  // two-byte escape
      {"bell\x07\x7f\x01", "bell"},
      {"\xe4\xb8", ""},        // cut sequence
      {"\xed\xa0\x80z", "z"},  // surrogate is not decodable
  };
  for (const auto& tc : cases) EXPECT_EQ(Sanitize(tc.in), tc.want) << testing::PrintToString(tc.in);
}

TEST(SanitizeLines, KeepsLineFeedsOnly) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"codex is not installed.\n  npm i -g x", "codex is not installed.\n  npm i -g x"},
      {"a\r\nb", "a\nb"},
      {"a\rb", "a b"},  // a lone carriage return would overwrite the line
      {"red\x1b[31m\nline\x1b]0;t\x07", "red\nline"},
      {"x\x0b\x0cy\n", "xy\n"},
  };
  for (const auto& tc : cases) EXPECT_EQ(SanitizeLines(tc.in), tc.want) << testing::PrintToString(tc.in);
}

// Ages of edge nodes and the proxy's uptime share this one rule: the largest
// whole unit, cut down, and nothing below zero (a clock that ran backwards,
// or a status that claims a negative uptime, shows "0s").
TEST(HumanDuration, Table) {
  using std::chrono::seconds;
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {-86400, "0s"}, {-5, "0s"},     {0, "0s"},     {59, "59s"},       {60, "1m"},        {3599, "59m"},
      {3600, "1h"},   {86399, "23h"}, {86400, "1d"}, {47 * 3600, "1d"}, {49 * 3600, "2d"}, {400 * 86400, "400d"},
  };
  for (const auto& [s, want] : cases) EXPECT_EQ(humanDuration(seconds(s)), want) << s;
}

}  // namespace
}  // namespace tollvane::cliout
