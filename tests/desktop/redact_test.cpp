#include "desktop/src/redact/redact.h"

#include <gtest/gtest.h>

namespace tollvane::desktop {
namespace {

TEST(RedactText, BoundsDecodingAndControls) {
  EXPECT_EQ(redact_text(std::string(5000, 'a')), std::string(4096, 'a'));
  std::string cut = std::string(4095, 'a') + "\xC3\xA9";
  EXPECT_EQ(redact_text(cut), std::string(4095, 'a') + "\xEF\xBF\xBD");
  EXPECT_EQ(redact_text("line\r\nnext\tcol\x01\x7f\xC2\x85"), "line\nnext\tcol");
  EXPECT_EQ(redact_text("bad \xff byte"), "bad \xEF\xBF\xBD byte");
}

TEST(RedactText, SecretsTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"Authorization: Bearer abc.def-123", "[REDACTED]"},
      {"\"authorization\" = 'xyz'", "\"[REDACTED]'"},
      {"password=hunter2", "[REDACTED]"},
      {"--api-key sk123", "[REDACTED]"},
      {"MY_APP_API_KEY=abcd", "[REDACTED]"},
      {"please send the token abc now", "please send the [REDACTED] now"},
      {"tokens: 5", "tokens: 5"},
      {"token: 5", "[REDACTED]"},
      {"got bearer   q1w2e3, then", "got [REDACTED], then"},
      {"key sk-live_abc.DEF~1 used", "key [REDACTED] used"},
      {"{\"relay_key\":\"k1\",\"x\":1}", "{\"[REDACTED]\",\"x\":1}"},
      {"nothing to hide here", "nothing to hide here"},
      {"a secret word", "a [REDACTED]"},
      {"Secret-Access-Key: AAA", "[REDACTED]"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(redact_text(in), want) << in;
}

TEST(RedactAll, UserinfoAndTokens) {
  const std::pair<const char*, const char*> cases[] = {
      {"see https://bob:pw1@example.com/x", "see https://[REDACTED]@example.com/x"},
      {"see https://bob@example.com/x", "see https://bob@example.com/x"},
      {"ghp_0123456789abcdefghijAB in log", "[REDACTED] in log"},
      {"github_pat_0123456789abcdefghij_x", "[REDACTED]"},
      {"glpat-0123456789abcdefghij", "[REDACTED]"},
      {"xoxb-1234567890-abc", "[REDACTED]"},
      {"AIzaSyA0123456789abcdefghijkl", "[REDACTED]"},
      {"AKIA0123456789ABCDEF", "[REDACTED]"},
      {"AKIA0123456789ABCDEFG", "AKIA0123456789ABCDEFG"},  // not exactly 16
      {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJlX3g", "[REDACTED]"},
      {"plain words", "plain words"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(redact_all(in), want) << in;
}

}  // namespace
}  // namespace tollvane::desktop
