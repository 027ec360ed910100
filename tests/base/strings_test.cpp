#include "base/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tollvane::base {
namespace {

struct TrimCase {
  std::string in;
  std::string unicode;  // trimSpace
  std::string ascii;    // trimSpaceASCII
};

TEST(Strings, TrimSpace) {
  const std::vector<TrimCase> cases = {
      {"", "", ""},
      {" \t\n\v\f\r", "", ""},
      {"\t a b \r\n", "a b", "a b"},
      {"x", "x", "x"},
      // No-break space and ideographic space: white space for Go, not for ASCII.
      {"\xC2\xA0x\xE3\x80\x80", "x", "\xC2\xA0x\xE3\x80\x80"},
      {" \xE2\x80\x8A"
       "a\xE2\x80\x80 ",
       "a",
       "\xE2\x80\x8A"
       "a\xE2\x80\x80"},  // U+200A / U+2000
      {"\xC2\x85\xE1\x9A\x80\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F"
       "a",
       "a",
       "\xC2\x85\xE1\x9A\x80\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F"
       "a"},
      // Not white space: U+200B zero-width space, U+00A9, letters with accents.
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},
      {" \xC3\xA9 ", "\xC3\xA9", "\xC3\xA9"},
      // A stray continuation byte that looks like the tail of U+00A0 stays.
      {"a\xA0", "a\xA0", "a\xA0"},
      {"a\xE3\x80", "a\xE3\x80", "a\xE3\x80"},  // truncated U+3000
      // Inner white space is kept.
      {"  a \xC2\xA0 b  ", "a \xC2\xA0 b", "a \xC2\xA0 b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimSpace(c.in), c.unicode) << testing::PrintToString(c.in);
    EXPECT_EQ(trimSpaceASCII(c.in), c.ascii) << testing::PrintToString(c.in);
  }
}

TEST(Strings, TrimSpaceASCIIViewsIntoInput) {
  const std::string s = "  abc ";
  const std::string_view v = trimSpaceASCII(s);
  EXPECT_EQ(v.data(), s.data() + 2);
  EXPECT_EQ(v.size(), 3u);
}

TEST(Strings, ToLowerASCII) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"AbC-Z@[`{", "abc-z@[`{"},
      {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9"},  // É stays: only ASCII letters change
      {"ZH-TW", "zh-tw"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(toLowerASCII(in), want);
  // Equal under the same mapping, without a copy: A-Z only, and lengths must match.
  for (const auto& [in, want] : cases) {
    EXPECT_TRUE(equalFoldASCII(in, want)) << in;
    EXPECT_EQ(equalFoldASCII(in + "x", want), false) << in;
  }
  EXPECT_FALSE(equalFoldASCII("\xC3\x89", "\xC3\xA9"));  // É and é: not ASCII
  EXPECT_FALSE(equalFoldASCII("@", "`"));                // next to A and a, not letters
}

TEST(Strings, TruncateUTF8CutsBeforeACharacter) {
  struct Case {
    std::string in;
    std::size_t max;
    std::string want;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"abc", 3, "abc"},  // within the limit: whole, unmarked
      {"abcd", 3, "abc~"},
      {"ab\xE2\x82\xAC", 4, "ab~"},  // "€" would be cut: left out whole
      {"ab\xE2\x82\xAC", 5, "ab\xE2\x82\xAC"},
      {"ab\xE2\x82\xAC!", 5, "ab\xE2\x82\xAC~"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 7, "\xF0\x9F\x98\x80~"},
      {"\x80\x80\x80\x80\x80\x80", 4, "\x80~"},  // stray continuation bytes: at most three dropped
  };
  for (const Case& c : cases) EXPECT_EQ(truncateUTF8(c.in, c.max, "~"), c.want) << c.in << " " << c.max;
}

TEST(Strings, Contains) {
  const std::vector<std::string> v = {"a", "", "bc"};
  EXPECT_TRUE(contains(v, "a"));
  EXPECT_TRUE(contains(v, ""));
  EXPECT_TRUE(contains(v, "bc"));
  EXPECT_FALSE(contains(v, "b"));
  EXPECT_FALSE(contains({}, ""));
}

}  // namespace
}  // namespace tollvane::base
