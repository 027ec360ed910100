#include "cli/internal/tools/writer_support.h"
#include "cli/internal/tools/writers.h"

#include <gtest/gtest.h>

namespace tollvane::tools {
namespace {

TEST(TomlBasicQuote, EscapesAndKeepsTheTextValidUTF8) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001F\u007F")"},
      {"日本語 é 😀", "\"日本語 é 😀\""},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},  // a real U+FFFD stays one rune
      // Invalid UTF-8: each bad byte becomes U+FFFD and the next byte starts anew.
      {"a\xFFz", "\"a\xEF\xBF\xBDz\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                                  // overlong "/"
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // a surrogate
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // past U+10FFFF
      {"\xE6\x97x", "\"\xEF\xBF\xBD\xEF\xBF\xBDx\""},                                // cut short inside
      {"end\xE6\x97", "\"end\xEF\xBF\xBD\xEF\xBF\xBD\""},                            // cut short at the end
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(tomlBasicQuote(in), want) << in;
}

}  // namespace
}  // namespace tollvane::tools
