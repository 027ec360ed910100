/*
 * Feeds short TOML texts to parseTOML and checks both accepted documents and the wording of
 * refusals. The table test also asks tomlStrayNonASCIILine about the same text, so the line it
 * reports and the line in the parser's message must agree. Lines count from 1, which leaves 0 free
 * to mean that nothing stray was found.
 */
#include "cli/internal/tools/toml_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tollvane::tools {
namespace {

// Characters outside ASCII are refused wherever TOML allows only ASCII (each
// of these made toml++ run into undefined behaviour), and read as usual in
// strings and comments.
TEST(TOMLReadTest, NonASCIIOutsideStringsAndCommentsIsAParseError) {
  struct Case {
    std::string text;
    int line;  // 0: parses
  };
  const std::string e = "\xc3\xa9";                // U+00E9
  const std::string ideographic = "\xe3\x80\x80";  // U+3000
  for (const Case& c : std::vector<Case>{
           {"k" + e + " = 1\n", 1},
           {"a = 1\n[t" + e + "]\n", 2},
           {"[[a" + e + "]]\n", 1},
           {"a." + e + " = 1\n", 1},
           {"a = 1 " + e + "\n", 1},
           {"a = [1, " + ideographic + "]\n", 1},
           {"a = {b = " + e + "}\n", 1},
           {"a = \"x\" " + e + "\n", 1},
           {"a = \"\"\"\nx\n\"\"\"\n" + e + " = 1\n", 4},
           {"a = 'x\\' " + e + "\n", 1},
           {"a = \"" + e + "\"\n", 0},
           {"a = '" + e + "'\n", 0},
           {"a = \"\"\"" + e + "\n" + e + "\"\"\"\n", 0},
           {"a = '''" + e + "'''\n", 0},
           {"a = \"q\\\"" + e + "\"\n", 0},
           {"a = 1 # " + ideographic + "\n", 0},
           {"\"k" + e + "\" = 1\n", 0},
           {"['t" + e + "']\n", 0},
           {"\xef\xbb\xbf"
            "a = 1\n",
            0},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tomlStrayNonASCIILine(c.text), c.line);
    auto doc = parseTOML(c.text);
    if (c.line == 0) {
      EXPECT_TRUE(doc.ok()) << doc.error().message();
    } else {
      ASSERT_FALSE(doc.ok());
      EXPECT_EQ(doc.error().message(), "toml: line " + std::to_string(c.line) +
                                           ": a character outside ASCII may only stand in a string or comment");
    }
  }
}

TEST(TOMLReadTest, SyntaxErrorsNameTheirLine) {
  auto doc = parseTOML("a = 1\nb = [unclosed\n");
  ASSERT_FALSE(doc.ok());
  // rfind at position 0 tests for a prefix only; the rest of the message is left open.
  EXPECT_EQ(doc.error().message().rfind("toml: line 2: ", 0), 0u) << doc.error().message();
  auto ok = parseTOML("a = 1\n");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ((*ok)["a"].value<int64_t>(), 1);
}

}  // namespace
}  // namespace tollvane::tools
