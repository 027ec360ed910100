// The reason a failed agent shows: its last lines, cleaned and redacted.
#include <gtest/gtest.h>

#include "desktop/src/benchmark/agent_failure.h"

namespace tollvane::desktop::benchmark {
namespace {

using Lines = std::vector<std::string>;

TEST(AgentFailureLines, TheLastLinesAreCleanedAndRedacted) {
  const std::string longLine(500, 'x');
  struct Case {
    std::string why, errors, output;
    Lines want;
  } cases[] = {
      {"the last six lines of standard error, oldest first",
       "1\n2\n3\n4\n5\n6\n7\n8\n",
       "out\n",
       {"3", "4", "5", "6", "7", "8"}},
      {"a last line without a newline counts", "first\nError: quota exceeded", "", {"first", "Error: quota exceeded"}},
      {"blank lines and surrounding blanks are dropped", "\n  a  \n\n\t\r\n   \nb\r\n", "", {"a", "b"}},
      {"standard output when nothing was written as an error",
       " \n\n",
       "{\"type\":\"result\"}\nfatal: no model\n",
       {"{\"type\":\"result\"}", "fatal: no model"}},
      {"nothing written at all gives no lines", "", "", {}},
      {"colours, cursor moves and titles are taken out",
       "\x1b[1;31mError:\x1b[0m bad\x1b[K\n\x1b]0;title\x07"
       "done\n",
       "",
       {"Error: bad", "done"}},
      {"a relay key is redacted", "using key sk-abcdefghijklmnopqrstuvwx\n", "", {"using key [REDACTED]"}},
      {"an authorization header is redacted",
       "curl -H 'Authorization: Bearer abc.def-123'\n",
       "",
       {"curl -H '[REDACTED]'"}},
      {"user information in a URL is redacted",
       "GET https://me:hunter2@relay.example/v1 failed\n",
       "",
       {"GET https://[REDACTED]@relay.example/v1 failed"}},
      {"a long line is cut to 200 code points", longLine + "\n", "", {std::string(200, 'x') + "…"}},
      {"a line is cut on whole code points", std::string(199, 'a') + "éé\n", "", {std::string(199, 'a') + "é…"}},
      {"control characters are dropped",
       std::string("a\x01\x7f"
                   "b\n"),
       "",
       {"ab"}},
  };
  for (const auto& c : cases) EXPECT_EQ(agent_failure_lines(c.errors, c.output), c.want) << c.why;
}

}  // namespace
}  // namespace tollvane::desktop::benchmark
