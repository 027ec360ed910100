// A rewritten body keeps its sender's escaping wherever its text stays: an
// unchanged string goes on as it was written ("\u00e9", "\/", surrogate
// pairs), and a string with a secret keeps its escapes around the
// placeholder. Only a string that not every reader decodes alike (a lone
// surrogate, a bad byte, a raw line separator) is written again whole.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "sdk/sanitizer/detector.h"
#include "sdk/sanitizer/mapping.h"
#include "sdk/sanitizer/placeholder.h"
#include "sdk/sanitizer/protocol.h"
#include "sdk/sanitizer/restore.h"
#include "tests/sdk/sanitizer_fixture.h"

namespace tollvane::sanitizer {
namespace {

constexpr std::string_view kSplicedKey = "AKIAIOSFODNN7EXAMPLE";

// "@K@" stands for the AWS key id, "#P#" for its placeholder.
std::string withSplicedKey(std::string s) {
  const std::string placeholder = placeholderForToken(deriveToken(kKey, kSplicedKey));
  const std::pair<std::string_view, std::string_view> subs[] = {{"@K@", kSplicedKey}, {"#P#", placeholder}};
  for (const auto& [from, to] : subs)
    for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
  return s;
}

// An OpenAI chat body with one message, its members in the order they are
// written again.
std::string chatBody(std::string_view content, std::string_view role = "user", std::string_view model = "gpt") {
  return withSplicedKey(std::string(R"({"messages":[{"content":")") + std::string(content) + R"(","role":")" +
                        std::string(role) + R"("}],"model":")" + std::string(model) + R"("})");
}

TEST(EscapeSplice, RewrittenBodiesKeepTheirEscapes) {
  struct Case {
    const char* what;
    std::string content, role, model;
    std::string want;  // the content sent; the role and model go as they came
  } cases[] = {
      {"unchanged strings beside a replaced one", "@K@", R"(\u0075ser)", R"(gpt-\u00e9\/4 \ud83d\ude00)", "#P#"},
      {"secret between \\u escapes", R"(\u00e9@K@\u00e8)", "user", "gpt", R"(\u00e9#P#\u00e8)"},
      {"secret after \\/", R"(https:\/\/x.io\/@K@\/y)", "user", "gpt", R"(https:\/\/x.io\/#P#\/y)"},
      {"secret spelled with escapes in a run of them", R"(\u00e9\u00e9\u0041KIAIOSFODNN7EXAMPL\u0045\u00e9\n\t)",
       "user", "gpt", R"(\u00e9\u00e9#P#\u00e9\n\t)"},
      {"secret between surrogate pairs", R"(\ud83d\ude00@K@\ud83d\ude00 \uD83D\uDE01)", "user", "gpt",
       R"(\ud83d\ude00#P#\ud83d\ude00 \uD83D\uDE01)"},
      {"raw characters and short escapes", "\xC3\xA9 \\\"@K@\\\" \xF0\x9F\x98\x80\\u0001", "user", "gpt",
       "\xC3\xA9 \\\"#P#\\\" \xF0\x9F\x98\x80\\u0001"},
      {"two secrets, escapes kept between", R"(@K@\u00e9\/\n@K@)", "user", "gpt", R"(#P#\u00e9\/\n#P#)"},
      // Written again whole, as the encoder writes the text.
      {"a lone surrogate", R"(\ud800 @K@ \u00e9\/)", "user", "gpt", "\xEF\xBF\xBD #P# \xC3\xA9/"},
      {"a raw line separator", "\\u00e9 @K@ \xE2\x80\xA8", "user", "gpt", "\xC3\xA9 #P# \\u2028"},
  };
  const Detectors detectors = BuiltinDetectors();
  for (const auto& c : cases) {
    Mapping m(kKey);
    const std::string in = chatBody(c.content, c.role, c.model);
    auto got = OpenAIProtocol().RewriteRequest(in, detectors, m);
    ASSERT_TRUE(got) << c.what << ": " << got.error().message();
    EXPECT_TRUE(got->Changed) << c.what;
    EXPECT_EQ(got->Body, chatBody(c.want, c.role, c.model)) << c.what;
    // And it says what the decoded body with the secret replaced says.
    auto decoded = decodeFirstJSON(in);
    ASSERT_TRUE(decoded) << c.what;
    JSONValue& content = *decoded->value.find("messages")->items[0].find("content");
    const std::string placeholder = withSplicedKey("#P#");
    for (std::size_t at; (at = content.text.find(kSplicedKey)) != std::string::npos;)
      content.text.replace(at, kSplicedKey.size(), placeholder);
    EXPECT_EQ(decodedForm(got->Body), decodedForm(*encodeJSONNoHTMLEscape(decoded->value))) << c.what;
  }
}

// A body with nothing to replace goes on byte for byte, escapes and all.
TEST(EscapeSplice, BodiesWithoutSecretsGoOnAsTheyCame) {
  Mapping m(kKey);
  const std::string in = chatBody(R"(\u00e9\/\ud83d\ude00 \ud800 x)", R"(\u0075ser)");
  auto got = OpenAIProtocol().RewriteRequest(in, BuiltinDetectors(), m);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_FALSE(got->Changed);
  EXPECT_EQ(got->Body, "");
}

// The tool gets its secret back in a reply that quotes the placeholder,
// with the reply's own escapes kept around it.
TEST(EscapeSplice, RepliesAreRestoredWithTheirEscapes) {
  Mapping m(kKey);
  auto sent = OpenAIProtocol().RewriteRequest(chatBody(R"(\u00e9 @K@)"), BuiltinDetectors(), m);
  ASSERT_TRUE(sent && sent->Changed);
  struct Case {
    const char* what;
    std::string reply, want;
  } cases[] = {
      {"beside \\u escapes and a surrogate pair",
       R"({"choices":[{"message":{"content":"\u00e9 #P#\ud83d\ude00 \/ ok","role":"assistant"}}],"id":"\u00e9"})",
       R"({"choices":[{"message":{"content":"\u00e9 @K@\ud83d\ude00 \/ ok","role":"assistant"}}],"id":"\u00e9"})"},
      {"placeholder written with escapes",
       R"({"content":[{"text":"\u00e8\u003c\u003c__TOLLVANE_SECRET_)" + deriveToken(kKey, kSplicedKey) +
           R"(__\u003e\u003e\u00e8","type":"text"}]})",
       R"({"content":[{"text":"\u00e8@K@\u00e8","type":"text"}]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(restoreResponseBytes(withSplicedKey(c.reply), "application/json", m), withSplicedKey(c.want)) << c.what;
  }
}

}  // namespace
}  // namespace tollvane::sanitizer
