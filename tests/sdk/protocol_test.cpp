#include "sdk/sanitizer/protocol.h"

#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "base/crypto.h"

#include "sdk/sanitizer/data_url.h"
#include "sdk/sanitizer/member_name.h"
#include "sdk/sanitizer/placeholder.h"
#include "tests/sdk/sanitizer_fixture.h"

namespace tollvane::sanitizer {
namespace {}  // namespace

void PrintTo(const Unscanned& u, std::ostream* os) {
  *os << unscannedReasonText(u.Reason) << ": " << u.Count << " (" << u.Bytes << " bytes)";
}

namespace {

constexpr std::string_view kAWS = "AKIAIOSFODNN7EXAMPLE";
constexpr std::string_view kCard = "4111 1111 1111 1111";

std::string ph(std::string_view secret) { return placeholderForToken(deriveToken(kKey, secret)); }

// Replaces every "@AWS@" / "@CARD@" by the secret, and "#AWS#" / "#CARD#" by
// its placeholder.
std::string fill(std::string s) {
  const std::pair<std::string, std::string> subs[] = {
      {"@AWS@", std::string(kAWS)}, {"@CARD@", std::string(kCard)}, {"#AWS#", ph(kAWS)}, {"#CARD#", ph(kCard)}};
  for (const auto& [from, to] : subs)
    for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
  return s;
}

Detectors withCards() {
  Detectors d = BuiltinDetectors();
  d.push_back(luhnCreditCardDetector());
  return d;
}

TEST(Protocol, PickedByPathPrefixWithLetterCase) {
  struct Case {
    std::string_view path;
    std::string_view name;  // empty: none
  } cases[] = {
      {"/v1/messages", "anthropic"},
      {"/v1/messages/count_tokens", "anthropic"},
      {"/v1/complete", "anthropic"},
      {"/v1/completions", "openai"},
      {"/v1/chat/completions", "openai"},
      {"/v1/embeddings", "openai"},
      {"/v1/responses/abc", "openai"},
      {"/v1beta/models/gemini-2.5-pro:streamGenerateContent", "gemini"},
      {"/v1/models/gemini:generateContent", "gemini"},
      {"/v1/models", ""},
      {"/v1/chat", ""},
      {"/V1/messages", ""},
      {"/", ""},
  };
  for (const auto& c : cases) {
    const Protocol* p = pickProtocol(c.path);
    EXPECT_EQ(p ? p->Name() : "", c.name) << c.path;
  }
}

TEST(Protocol, RewritesOnlyTheScannedStrings) {
  struct Case {
    const char* what;
    const Protocol* protocol;
    std::string in;
    std::string out;  // empty: byte for byte the input
    std::vector<Unscanned> skipped;
  };
  static const AnthropicProtocol anthropic;
  static const OpenAIProtocol openai;
  static const GeminiProtocol gemini;
  const Case cases[] = {
      {"message content, not the model",
       &anthropic,
       R"({"model": "@AWS@", "messages": [{"role": "user", "content": "key @AWS@ here"}]})",
       R"({"messages":[{"content":"key #AWS# here","role":"user"}],"model":"@AWS@"})",
       {}},
      {"system text blocks",
       &anthropic,
       R"({"system":[{"type":"text","text":"use @AWS@"}]})",
       R"({"system":[{"text":"use #AWS#","type":"text"}]})",
       {}},
      {"image source untouched",
       &anthropic,
       R"({"messages":[{"content":[{"type":"image","source":{"type":"base64","data":"@AWS@"}},{"type":"text","text":"@AWS@"}]}]})",
       R"({"messages":[{"content":[{"source":{"data":"@AWS@","type":"base64"},"type":"image"},{"text":"#AWS#","type":"text"}]}]})",
       {}},
      {"gemini inlineData untouched",
       &gemini,
       R"({"contents":[{"parts":[{"inlineData":{"mimeType":"a/b","data":"@AWS@"}},{"text":"@AWS@"}]}]})",
       R"({"contents":[{"parts":[{"inlineData":{"data":"@AWS@","mimeType":"a/b"}},{"text":"#AWS#"}]}]})",
       {}},
      {"data URLs of binary data pass and are reported, text ones are scanned",
       &anthropic,
       R"({"messages":[{"content":"data:image/png;base64,@AWS@"},{"content":["data:,@AWS@","data:text/plain,k=@AWS@"]}]})",
       R"({"messages":[{"content":"data:image/png;base64,@AWS@"},{"content":["data:,#AWS#","data:text/plain,k=#AWS#"]}]})",
       {{UnscannedReason::DataURL, 1, 42}}},
      {"a Responses prompt is text, its tool calls and results are not",
       &openai,
       R"({"input":[{"role":"user","content":"card @CARD@"},{"type":"function_call","arguments":"@CARD@"},)"
       R"({"type":"function_call_output","output":"@CARD@ @AWS@"},{"type":"local_shell_call","action":{"command":["@CARD@"]}}]})",
       R"({"input":[{"content":"card #CARD#","role":"user"},{"arguments":"@CARD@","type":"function_call"},)"
       R"({"output":"@CARD@ #AWS#","type":"function_call_output"},{"action":{"command":["@CARD@"]},"type":"local_shell_call"}]})",
       {}},
      {"an embeddings input is text", &openai, R"({"input":"@CARD@"})", R"({"input":"#CARD#"})", {}},
      {"an input below the top level is a tool's", &openai, R"({"tools":[{"input":"@CARD@"}]})", "", {}},
      {"other strings beginning data: are scanned",
       &anthropic,
       R"({"messages":[{"content":"data: {\"k\":\"@AWS@\"}"},{"content":"data:@AWS@"}]})",
       R"({"messages":[{"content":"data: {\"k\":\"#AWS#\"}"},{"content":"data:#AWS#"}]})",
       {}},
      {"array element strings beneath a scanned member are scanned",
       &openai,
       R"({"model":"m","input":["@AWS@","x",[{"k":["@AWS@"]}]]})",
       R"({"input":["#AWS#","x",[{"k":["#AWS#"]}]],"model":"m"})",
       {}},
      {"strings in arrays outside scanned members are not reported", &openai, R"({"stop":["@AWS@"]})", "", {}},
      {"card replaced in a message",
       &anthropic,
       R"({"messages":[{"content":"card @CARD@"}]})",
       R"({"messages":[{"content":"card #CARD#"}]})",
       {}},
      {"card kept in a tool_result, AWS key replaced there",
       &anthropic,
       R"({"messages":[{"content":[{"type":"tool_result","content":"@CARD@ @AWS@"}]}]})",
       R"({"messages":[{"content":[{"content":"@CARD@ #AWS#","type":"tool_result"}]}]})",
       {}},
      {"card kept in a tool's chat message, AWS key replaced there; a repeated role counts only when all say so",
       &openai,
       R"({"messages":[{"role":"tool","content":"@CARD@ @AWS@"},{"role":"tool","role":"user","content":"@CARD@"}]})",
       R"({"messages":[{"content":"@CARD@ #AWS#","role":"tool"},{"content":"#CARD#","role":"tool","role":"user"}]})",
       {}},
      {"card kept in a Gemini function response, AWS key replaced there",
       &gemini,
       R"({"contents":[{"parts":[{"functionResponse":{"name":"f","response":{"out":"@CARD@ @AWS@"}}}]}]})",
       R"({"contents":[{"parts":[{"functionResponse":{"name":"f","response":{"out":"@CARD@ #AWS#"}}}]}]})",
       {}},
      {"card kept in tool call arguments",
       &openai,
       R"({"messages":[{"tool_calls":[{"function":{"arguments":"{\"n\":\"@CARD@\",\"k\":\"@AWS@\"}"}}]}]})",
       R"({"messages":[{"tool_calls":[{"function":{"arguments":"{\"n\":\"@CARD@\",\"k\":\"#AWS#\"}"}}]}]})",
       {}},
      {"nothing found: byte for byte",
       &openai,
       "{\n  \"messages\": [ {\"content\": \"hello\"} ],\n \"n\": 1.50\n}",
       "",
       {}},
      {"numbers kept, html characters literal",
       &openai,
       R"({"n":12345678901234567890,"f":1.50,"messages":[{"content":"<b>&</b> @AWS@"}]})",
       R"({"f":1.50,"messages":[{"content":"<b>&</b> #AWS#"}],"n":12345678901234567890})",
       {}},
      {"every value of a repeated key",
       &anthropic,
       R"({"messages":[{"content":"@AWS@","role":"user","content":"hi"}]})",
       R"({"messages":[{"content":"#AWS#","content":"hi","role":"user"}]})",
       {}},
      {"a repeated type makes no tool_result unless every value says so",
       &anthropic,
       R"({"messages":[{"content":[{"type":"text","content":"@CARD@","type":"tool_result"}]}]})",
       R"({"messages":[{"content":[{"content":"#CARD#","type":"text","type":"tool_result"}]}]})",
       {}},
      {"not JSON", &anthropic, "content=@AWS@", "", {{UnscannedReason::NotJSON, 1, 28}}},
      {"leading vertical tab and form feed", &openai, "\v\f {\"content\":\"@AWS@\"}", R"({"content":"#AWS#"})", {}},
      {"after the first value, unchanged",
       &openai,
       R"({"content":"x"} {"content":"@AWS@"})",
       "",
       {{UnscannedReason::AfterFirstValue, 1, 35}}},
      {"after the first value, dropped when rewritten",
       &openai,
       R"({"content":"@AWS@"} tail)",
       R"({"content":"#AWS#"})",
       {{UnscannedReason::AfterFirstValue, 1, 5}}},
      {"empty", &openai, "", "", {}},
  };
  for (const auto& c : cases) {
    Mapping m(kKey);
    const std::string in = fill(c.in);
    auto r = c.protocol->RewriteRequest(in, withCards(), m);
    ASSERT_TRUE(r) << c.what;
    const std::string want = c.out.empty() ? "" : fill(c.out);
    EXPECT_EQ(r->Body, want) << c.what;
    EXPECT_EQ(r->Changed, !c.out.empty()) << c.what;
    EXPECT_EQ(r->Skipped, c.skipped) << c.what;
  }
}

// The rewriter reads a body in place and decodes only what it scans; what it
// sends is what decoding the whole body into values, replacing their scanned
// strings and writing them again would send: secrets next to escapes and
// split by them, keys spelled with escapes, members out of order, deep
// nesting, strings it leaves alone.
TEST(Protocol, RewritingInPlaceSendsWhatTheDecodedValueSays) {
  const std::string deep = std::string(500, '[') + R"({"text":"@AWS@\n"})" + std::string(500, ']');
  const std::string cases[] = {
      R"({"z":1,"messages":[{"role":"user","content":"line\n@AWS@\tnext \"@AWS@\""}],"a":"\u00e9"})",
      R"({"messages":[{"content":"@AWS@\/x \u0041KIAIOSFODNN7EXAMPLE \u2028 @AWS@"}]})",
      R"({"messages":[{"content":"AKIAIOSFODNN7\nEXAMPLE AKIAIOSFODNN7EXAM\u0050LE"}]})",
      R"({"messages":[{"c\u006fntent":"@AWS@","\u0063ontent":"x","role":"\u0075ser"}]})",
      R"({"messages":[{"content":[{"type":"tool_result","content":"@CARD@ @AWS@"},{"type":"text","text":"@CARD@"}]}]})",
      R"({"input":["@AWS@","x\u00e9"],"instructions":"data:@AWS@","description":"\ud83d\ude00@AWS@\ud800"})",
      "{\"messages\":[{\"content\":\"bad \xff byte @AWS@ \xE2\x80\xA8\"}], \"model\":\"\xff\"}",
      R"({"messages":[{"content":"@AWS@","content":"@CARD@","content":"no secret"}],"metadata":{"k":"@AWS@"}})",
      R"(  {"contents":[{"parts":[{"text":"@AWS@"},{"inlineData":{"data":"@AWS@"}}]}]}  )",
      R"({"messages":[{"content":")" + std::string(3000, 'w') + R"(\n@AWS@\n"}]} trailing)",
      R"({"messages":[{"content":)" + deep + "}]}",
      R"({"messages":[{"content":"nothing \n here"}]})",
      R"({"input":["@AWS@\n",{"k":["x\u00e9 @CARD@"]},["data:,@AWS@"]],"prompt":["@AWS@"],"stop":["@AWS@"]})",
      R"({"messages":[{"Content":"@AWS@","\u017fystem":"@AWS@","c\u004fntent":[{"TYPE":"tool_result","text":"@CARD@"}]}]})",
      R"({"content":[{"source":{"type":"text","data":"@AWS@"}},{"source":{"type":"base64","data":"@AWS@"}},{"source":{"t\u0079pe":"content"},"Source":{"Data":"@AWS@"}}]})",
      R"({"messages":[{"role":"tool","content":"@CARD@ @AWS@"},{"role":"Tool","content":"@CARD@"},{"role":"tool","role":"user","content":"@CARD@"}]})",
      R"({"contents":[{"parts":[{"functionResponse":{"response":{"n":"@CARD@ @AWS@"}}}]}]})",
      R"({"messages":[{"role":"user","content":"data:;base64,S0VZPUFLSUFJT1NGT0ROTjdFWEFNUExFID8\/Pw=="}]})",
      R"({"contents":[{"parts":[{"functionResponse":{"response":{"source":{"data":"@AWS@ @CARD@"}}}},{"inlineData":{"data":"S0VZPUFLSUFJT1NGT0ROTjdFWEFNUExFID8/Pw=="}}]}]})",
  };
  const ScanFn scan = [](std::string_view text, bool numeric) -> std::optional<std::string> {
    static Mapping m(kKey);
    static const Detectors all = withCards(), numericFree = nonNumericDetectors(withCards());
    return ScanAndReplaceIfFound(text, numeric ? all : numericFree, m);
  };
  for (const Protocol* p : Protocols()) {
    const KeySet& keys = p->Name() == "anthropic" ? anthropicScanKeys()
                         : p->Name() == "gemini"  ? geminiScanKeys()
                                                  : openAIScanKeys();
    const KeySet& roots = p->Name() == "anthropic" ? anthropicPromptRoots()
                          : p->Name() == "gemini"  ? geminiPromptRoots()
                                                   : openAIPromptRoots();
    for (const auto& c : cases) {
      const std::string in = fill(c);
      auto want = decodeFirstJSON(in, in.find_first_not_of(' '));
      ASSERT_TRUE(want) << in;
      std::vector<Unscanned> skipped;
      const bool changed = walkJSON(want->value, keys, roots, false, true, scan, &skipped);
      Mapping m(kKey);
      auto got = p->RewriteRequest(in, withCards(), m);
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(got->Changed, changed) << p->Name() << " " << in;
      EXPECT_EQ(got->Body.empty() ? "" : decodedForm(got->Body),
                changed ? decodedForm(*encodeJSONNoHTMLEscape(want->value)) : "")
          << p->Name() << " " << in;
      std::erase_if(got->Skipped, [](const Unscanned& u) { return u.Reason == UnscannedReason::AfterFirstValue; });
      EXPECT_EQ(got->Skipped, skipped) << p->Name() << " " << in;
    }
  }
}

// A user's pattern may match part of a character ("\C" is any byte): what
// is left of the character is written as the decoded value with it would
// be, whether the literal held it as it is or as an escape.
TEST(Protocol, SecretsEndingInsideACharacterAreWrittenAsTheDecodedValueSays) {
  auto re = CompilePattern(R"(key=\C)");
  ASSERT_TRUE(re) << re.error().message();
  const Detectors userOwn{std::make_shared<RegexDetector>("user", *re)};
  const std::string cases[] = {
      "{\"messages\":[{\"content\":\"a key=\xC3\xA9\\nb key=x\\tc\"}]}",
      R"({"messages":[{"content":"key=\u00e9 and key=\u20ac\n"}]})",
      "{\"messages\":[{\"content\":\"\\\"key=\xF0\x9F\x98\x80\\\"\"}]}",
  };
  for (const auto& in : cases) {
    auto want = decodeFirstJSON(in);
    ASSERT_TRUE(want) << in;
    const ScanFn scan = [&](std::string_view text, bool) {
      static Mapping m(kKey);
      return ScanAndReplaceIfFound(text, userOwn, m);
    };
    ASSERT_TRUE(walkJSON(want->value, openAIScanKeys(), openAIPromptRoots(), false, true, scan)) << in;
    Mapping m(kKey);
    auto got = OpenAIProtocol().RewriteRequest(in, userOwn, m);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_TRUE(got->Changed) << in;
    EXPECT_EQ(got->Body, *encodeJSONNoHTMLEscape(want->value)) << in;
    EXPECT_NE(got->Body.find("\\ufffd"), std::string::npos) << in;
  }
}

// A body that begins like JSON but does not decode cannot be scanned, so
// the rewriter refuses it rather than let it pass unmasked.
TEST(Protocol, BodiesThatDoNotDecodeAreRefused) {
  const std::string deep =
      R"({"messages":[{"content":"@AWS@"}],"metadata":)" + std::string(10000, '[') + std::string(10000, ']') + "}";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"messages":[{"content":"@AWS@")", "invalid JSON: unexpected end of JSON input"},
      {R"( [{"content":"@AWS@"},])", "invalid JSON: invalid character ']' looking for beginning of value"},
      {deep, "invalid JSON: exceeded max depth"},
  };
  for (const auto& [body, cause] : cases) {
    Mapping m(kKey);
    auto r = AnthropicProtocol().RewriteRequest(fill(body), withCards(), m);
    ASSERT_FALSE(r) << cause;
    EXPECT_EQ(r.error().message(), cause);
    EXPECT_NE(base::as<UndecodableBody>(r.error()), nullptr) << cause;
    EXPECT_EQ(m.Size(), 0);
  }
}

// Nesting as deep as the relay reads is scanned at every level.
TEST(Protocol, ScansAsDeepAsTheRelayReads) {
  // The outer object, "messages" and the message are three levels; the
  // arrays and the innermost object make 10,000.
  const std::string body =
      R"({"messages":[{"content":)" + std::string(9996, '[') + R"({"text":"@AWS@"})" + std::string(9996, ']') + "}]}";
  Mapping m(kKey);
  auto r = AnthropicProtocol().RewriteRequest(fill(body), withCards(), m);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Body, fill(R"({"messages":[{"content":)" + std::string(9996, '[') + R"({"text":"#AWS#"})" +
                          std::string(9996, ']') + "}]}"));
}

// A request path is cleaned like any slash path, except that it is always
// rooted and keeps a trailing slash: "/v1/models/" and "/v1/models" are not
// redirected onto each other.
TEST(Protocol, CleanRequestPathIsRootedAndKeepsATrailingSlash) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "/"},
      {"/", "/"},
      {"//", "/"},
      {"v1/models", "/v1/models"},
      {"/v1/x/", "/v1/x/"},
      {"/v1/x/../", "/v1/"},
      {"/./", "/"},
      {"/..", "/"},
      {"../a", "/a"},
      {"/a//b", "/a/b"},
      {"/a/./b/.", "/a/b"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanRequestPath(in), want) << in;
}

TEST(Protocol, ChosenByTheDecodedPathWithItsDotSegmentsResolved) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/v1/messages", "/v1/messages"},
      {"/v1/%6Dessages", "/v1/messages"},
      {"/v1%2Fmessages", "/v1/messages"},
      {"/v1/x/%2E%2E/chat/completions", "/v1/chat/completions"},
      {"/v1//messages/./count_tokens", "/v1/messages/count_tokens"},
      {"/v1/models/x/", "/v1/models/x/"},
      {"/a+b%20c", "/a+b c"},
      {"/%2e%2e/%2e%2e", "/"},
  };
  for (const auto& [raw, path] : cases) {
    auto got = protocolPath(raw);
    ASSERT_TRUE(got) << raw;
    EXPECT_EQ(*got, path) << raw;
  }
  for (std::string_view bad : {"/v1/%zzmessages", "/v1/messages%6"}) {
    auto got = protocolPath(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_TRUE(got.error().message().starts_with("invalid URL escape ")) << got.error().message();
  }
}

TEST(Protocol, CardDetectorsRespectTheNumericOffKeys) {
  // With cards on, the detectors switched off beneath "input" leave the
  // card, while other detectors still run there.
  Mapping m(kKey);
  const std::string in = fill(R"({"content":[{"type":"tool_use","input":{"q":"@CARD@","k":"@AWS@"}}]})");
  auto r = AnthropicProtocol().RewriteRequest(in, withCards(), m);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Body, fill(R"({"content":[{"input":{"k":"#AWS#","q":"@CARD@"},"type":"tool_use"}]})"));
  EXPECT_EQ(m.Size(), 1);
}

TEST(Protocol, NonNumericDetectorsKeepOrder) {
  Detectors d = withCards();
  d.insert(d.begin(), chineseIDDetector());
  const Detectors out = nonNumericDetectors(d);
  ASSERT_EQ(out.size(), BuiltinDetectors().size());
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i]->Name(), BuiltinDetectors()[i]->Name());
}

// A data URL is left alone only when it is one: a media type of tokens, its
// parameters, base64 last, a comma, and data written as a URL is.
// Encoded payloads are told from text by the bytes they hold, whatever a
// data URL's media type says.
TEST(Protocol, EncodedPayloadsAreToldFromText) {
  const std::pair<std::string_view, bool> urls[] = {
      {"data:image/png;base64,AAAA", true},
      {"data:application/pdf;base64,AAAA", true},
      {"data:audio/wav;base64,AAAA", true},
      {"data:application/octet-stream,%00%01", true},
      {"data:text/plain;base64,AAAA", true},                     // NUL bytes
      {"data:text/plain,caf%E9", true},                          // not UTF-8
      {"data:application/octet-stream;base64,S0VZPXg=", false},  // "KEY=x"
      {"data:image/png;base64,S0VZPXg", false},
      {"data:image/png;base64,S0VZP", false},  // does not decode: scanned as it stands
      {"data:,KEY=x", false},
      {"data:;base64,QUJD", false},
      {"data:text/plain,KEY=x", false},
      {"data:TEXT/Plain;charset=utf-8,x", false},
      {"data:application/json,%7B%7D", false},
      {"data:application/ld+json,%7B%7D", false},
      {"data:image/svg+xml,%3Csvg%3E", false},
      {"data:text/plain,two words", false},  // no data URL at all
  };
  for (const auto& [s, binary] : urls) EXPECT_EQ(isBinaryDataURL(s), binary) << s;
}

// Decoded bytes are text when they are UTF-8 without control characters
// but white space and escape; the beginning of more may end inside a
// character.
TEST(Protocol, DecodedBytesAreTextOrBinary) {
  using namespace std::string_view_literals;
  const std::tuple<std::string_view, bool, bool> cases[] = {
      {"KEY=x\n\tindented\r\n\v\f", false, true},
      {"\x1b[31mred\x1b[0m", false, true},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", false, true},
      {"", false, true},
      {"a\0b"sv, false, false},
      {"a\x01", false, false},
      {"\x89PNG\r\n\x1a\n", false, false},
      {"caf\xe9", false, false},
      {"cut \xe2\x82", false, false},
      {"cut \xe2\x82", true, true},
      {"cut \xf0\x9f\x98", true, true},
      {"cut \xc3", true, true},
      {"bad \x82", true, false},
      {"bad \xc3\xa9\x82\x82\x82", true, false},
  };
  for (const auto& [bytes, cutShort, text] : cases)
    EXPECT_EQ(isText(std::string(bytes.data(), bytes.size()), cutShort), text) << bytes << " " << cutShort;
}

// Base64 is read as encoders write it: one alphabet, padding where its
// length needs it, one line or lines of PEM's or MIME's width. What it
// holds is told by as much of it as needed, and text is written again as it
// came.
TEST(Protocol, Base64IsReadAsEncodersWriteIt) {
  using Holds = EncodedPayload::Holds;
  const std::string env = "# settings\nAPP_ENV=staging\nKEY=AKIAIOSFODNN7EXAMPLE\n" + std::string(200, '#') + "\n";
  const std::string b64 = base::base64Encode(env);
  const auto wrap = [](std::string_view s, std::size_t width, std::string_view lineBreak, bool finalBreak) {
    std::string out;
    for (std::size_t at = 0; at < s.size(); at += width) {
      if (at > 0) out += lineBreak;
      out += s.substr(at, width);
    }
    return finalBreak ? out + std::string(lineBreak) : out;
  };
  const std::string urlSafe = base::base64Encode("???~~~KEY=x", base::Base64::RawURL);  // "Pz8_fn5-…"
  // Text for its first kilobytes, then binary; and text whose probe ends
  // inside a character.
  const std::string lateBinary = base::base64Encode(std::string(8000, 'a') + '\0');
  const std::string cutCharacter = base::base64Encode(std::string(3071, 'a') + "\xc3\xa9" + std::string(4000, 'b'));
  const std::string keys = std::string("AKIAIOSFODNN7EXAMPLE\n") + "AKIAI44QH8DHBEXAMPLE\n" + "AKIAIOSFODNN7EXAMPLE\n";
  const std::tuple<std::string, Holds> cases[] = {
      {b64, Holds::Text},
      {b64.substr(0, b64.size() - 1), Holds::AsItStands},  // its padding cut
      {b64 + "\n", Holds::Text},
      {wrap(b64, 76, "\n", true), Holds::Text},
      {wrap(b64, 76, "\n", false), Holds::Text},
      {wrap(b64, 64, "\r\n", true), Holds::Text},
      {wrap(b64, 64, "\n", false) + "\n\n", Holds::AsItStands},  // an empty line
      {wrap(b64, 60, "\n", true), Holds::AsItStands},            // no width encoders wrap at
      {wrap(b64, 76, "\r\n", false).replace(80, 0, "\n"), Holds::AsItStands},
      {wrap(b64, 76, "\n", false).insert(10, "\r"), Holds::AsItStands},
      {keys + keys + keys + keys, Holds::AsItStands},
      {urlSafe, Holds::Text},
      {urlSafe + "+/", Holds::AsItStands},   // two alphabets
      {b64 + "=" + b64, Holds::AsItStands},  // padding within
      {b64 + " x", Holds::AsItStands},
      {b64 + ".", Holds::AsItStands},
      {"GITHUB_TOKEN=" + b64, Holds::AsItStands},
      {b64 + "\xc3\xa9", Holds::AsItStands},
      {"S0VZPXg", Holds::Text},
      {"S0VZPXg==", Holds::AsItStands},  // one "=" too many
      {"S0VZP", Holds::AsItStands},      // a length no encoder gives
      {"AKIAIOSFODNN7EXAMPLE", Holds::Binary},
      {base::base64Encode("\x89PNG\r\n\x1a\n" + env), Holds::Binary},
      {lateBinary, Holds::Binary},
      {cutCharacter, Holds::Text},
      {"", Holds::AsItStands},
  };
  for (const auto& [s, holds] : cases) {
    const EncodedPayload p = readBase64(s);
    EXPECT_EQ(p.holds, holds) << s;
    if (p.holds != Holds::Text) continue;
    EXPECT_EQ(base::base64Encode(p.text, p.form), base::base64Encode(*base::base64Decode(s, p.form), p.form)) << s;
    EXPECT_EQ(writeEncodedAgain(p, p.text), s) << "written as it came";
  }
  // Every byte, where it is tested many bytes at a time and in the tail.
  for (int c = 0; c < 256; ++c) {
    const bool symbol =
        std::isalnum(c) || (c != 0 && std::string_view("+/-_").find(static_cast<char>(c)) != std::string_view::npos);
    for (std::size_t at : {0, 15, 16, 33, 50}) {
      std::string s(52, 'Q');
      s[at] = static_cast<char>(c);
      EXPECT_EQ(readBase64(s).holds != Holds::AsItStands, symbol) << "byte " << c << " at " << at;
    }
  }
  // A changed text is wrapped and padded as the payload was.
  const EncodedPayload mime = readBase64(wrap(b64, 76, "\r\n", true));
  ASSERT_EQ(mime.holds, Holds::Text);
  const std::string changed = mime.text + "MORE=1\n";
  EXPECT_EQ(writeEncodedAgain(mime, changed), wrap(base::base64Encode(changed), 76, "\r\n", true));
  // A data URL keeps its head.
  const EncodedPayload url = readDataURL("data:text/plain;charset=utf-8;base64," + b64);
  ASSERT_EQ(url.holds, Holds::Text);
  EXPECT_EQ(url.text, env);
  EXPECT_EQ(writeEncodedAgain(url, "x"), "data:text/plain;charset=utf-8;base64,eA==");
  EXPECT_EQ(readDataURL("data:text/plain,KEY%3Dx").holds, Holds::AsItStands);
  EXPECT_EQ(readDataURL("not a data URL").holds, Holds::AsItStands);
}

TEST(Protocol, DataURLsAreToldFromTextBeginningData) {
  const std::pair<std::string_view, bool> cases[] = {
      {"data:,", true},
      {"data:,Hello%2C%20World", true},
      {"data:image/png;base64,iVBORw0KGgo+/AAAA=", true},
      {"data:text/plain;charset=utf-8,Hello%20there", true},
      {"data:;base64,QUJD", true},
      {"data:;charset=US-ASCII,x", true},
      {"data:application/vnd.ms-excel;name=a.xls;base64,AAAA", true},
      {"data:image/svg+xml,%3Csvg%3E", true},
      {"data:", false},
      {"data: {\"k\":1}", false},
      {"data:text/plain", false},
      {"data:text,x", false},
      {"data:text/,x", false},
      {"data:/plain,x", false},
      {"data:text/plain;charset,x", false},
      {"data:text/plain;charset=,x", false},
      {"data:text/plain;base64;charset=x,AAAA", false},
      {"data:text/plain,two words", false},
      {"data:,line\nbreak", false},
      {"data:,\"quoted\"", false},
      {"data:,caf\xc3\xa9", false},
      {"data:image/png;base64,AAAA\n", false},
      {"DATA:,x", false},
      {" data:,x", false},
  };
  for (const auto& [s, want] : cases) EXPECT_EQ(isDataURL(s), want) << s;
  // Every byte, in data long enough to be tested many bytes at a time, and
  // in its tail.
  const std::string_view urlMarks = "-._~:/?#[]@!$&'()*+,;=%";
  for (int c = 0; c < 256; ++c) {
    const bool url = std::isalnum(c) || (c != 0 && urlMarks.find(static_cast<char>(c)) != std::string_view::npos);
    for (std::size_t at : {0, 15, 16, 33, 50}) {
      std::string s = "data:image/png;base64," + std::string(53, 'A');
      s[22 + at] = static_cast<char>(c);
      EXPECT_EQ(isDataURL(s), url) << "byte " << c << " at " << at;
    }
  }
}

// Member names fold as the relay's decoder folds them to match a field:
// ASCII letters and the two characters that fold onto ASCII letters.
TEST(Protocol, MemberNamesFoldAsTheRelayMatchesThem) {
  const std::pair<std::string_view, std::string_view> folds[] = {
      {"content", "content"},
      {"CONTENT", "content"},
      {"inlineData", "inlinedata"},
      {"\u017Fystem", "system"},     // long s
      {"\u212Aey", "key"},           // Kelvin sign
      {"\u0130nput", "\u0130nput"},  // capital I with dot folds to no ASCII letter
      {"\u0131nput", "\u0131nput"},  // nor does dotless i
      {"\u00DF", "\u00DF"},          // nor sharp s
      {"\u017E", "\u017E"},          // a character that shares long s's lead byte
      {"", ""},
  };
  for (const auto& [name, want] : folds) EXPECT_EQ(foldMemberName(name), want) << name;
  const KeySet keys = foldKeys({"content", "inlineData"});
  for (std::string_view name : {"content", "Content", "cONTENT", "inlinedata", "INLINEDATA"})
    EXPECT_TRUE(memberIn(keys, name)) << name;
  for (std::string_view name : {"contents", "conten", "\u0130nlinedata", "content "})
    EXPECT_FALSE(memberIn(keys, name)) << name;
  EXPECT_TRUE(memberIs("\u017Fource", "source"));
  EXPECT_TRUE(memberIs("TYPE", "type"));
  EXPECT_FALSE(memberIs("types", "type"));
}

TEST(Protocol, ReasonsHaveTexts) {
  EXPECT_EQ(unscannedReasonText(UnscannedReason::NotJSON), "not JSON");
  EXPECT_EQ(unscannedReasonText(UnscannedReason::BadJSON), "undecodable JSON");
  EXPECT_EQ(unscannedReasonText(UnscannedReason::AfterFirstValue), "data after the first JSON value");
  EXPECT_EQ(unscannedReasonText(UnscannedReason::DataURL), "data URLs");
}

}  // namespace
}  // namespace tollvane::sanitizer
