/*
 * Checks how placeholders in a service's answer are turned back into the secrets they stand for,
 * and where they must stay. The fixture registers two values with a mapping, and fill() puts the
 * resulting placeholders into short templates, so inputs and expected outputs are written in the
 * same notation. The tests go from plain text to whole response bodies, where content type and
 * shape decide between in-place replacement, JSON re-encoding and work line by line. The last ones
 * cover the decisions made beforehand: whether a body needs reading at all and which kind of
 * content type it has.
 */
#include "sdk/sanitizer/restore.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "sdk/sanitizer/placeholder.h"
#include "tests/sdk/sanitizer_fixture.h"

namespace tollvane::sanitizer {
namespace {

// A mapping that knows "sk-real" (and a value with quotes and a newline);
// "#K#" in a template stands for the placeholder of "sk-real", "#Q#" for the
// other one and "#U#" for a placeholder it does not know.
struct RestoreFixture {
  // The order of the members matters: the mapping has to exist before it can hand out
  // placeholders, and the escaped forms further down are computed from known.
  Mapping m{kKey};
  std::string known = m.PutOrGet("sk-real");
  std::string quoted = m.PutOrGet("a\"b\nc<&");
  // Has the form of a real placeholder but was never handed out by the mapping, so it must come
  // through unchanged.
  std::string unknown = placeholderForToken(std::string(32, 'f'));

  // The known placeholder as an encoder writes it that escapes "<" and ">"
  // (#E#), or escapes the characters between them too (#M#).
  std::string escaped = escape(known, "<>");
  // Escapes the underscores, the letter T and the digit 0 besides the angle brackets, so the
  // placeholder's fixed text is broken up and a plain search for it finds nothing.
  std::string allEscaped = escape(known, "<>_T0");

  static std::string escape(std::string_view text, std::string_view which) {
    std::string out;
    for (char c : text) {
      if (which.find(c) == std::string_view::npos) {
        out.push_back(c);
        continue;
      }
      char buf[8];
      // Six characters and the terminator fit the buffer. The cast keeps a byte above 0x7f from
      // being sign-extended to eight hex digits, which would not fit.
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
      out += buf;
    }
    return out;
  }

  // Each search starts again from the beginning, which ends because no replacement contains a
  // marker itself.
  std::string fill(std::string s) const {
    const std::pair<std::string, std::string> subs[] = {
        {"#K#", known}, {"#Q#", quoted}, {"#U#", unknown}, {"#E#", escaped}, {"#M#", allEscaped}};
    for (const auto& [from, to] : subs)
      for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
    return s;
  }
};

TEST(Restore, InText) {
  RestoreFixture f;
  // The hard cases are placeholders that touch each other and a broken-off opening right before a
  // whole one: the false start must stay as text without swallowing the real placeholder. The last
  // row has the full 32 digits, but with capital letters.
  struct Case {
    std::string in, out;
    bool replaced;
  } cases[] = {
      {"no placeholder", "no placeholder", false},
      {"x #U# y", "x #U# y", false},
      {"a #K# b #K#", "a sk-real b sk-real", true},
      {"#U##K#", "#U#sk-real", true},
      {"<<__TOLLVANE_SECRET_#K#", "<<__TOLLVANE_SECRET_sk-real", true},
      {"<<__TOLLVANE_SECRET_ABCDEF0123456789abcdef0123456789__>>",
       "<<__TOLLVANE_SECRET_ABCDEF0123456789abcdef0123456789__>>", false},
  };
  for (const auto& c : cases) {
    // Starts as true so that the rows expecting false prove that the function writes the flag even
    // when it replaces nothing.
    bool replaced = true;
    EXPECT_EQ(restoreInText(f.fill(c.in), f.m, &replaced), f.fill(c.out)) << c.in;
    EXPECT_EQ(replaced, c.replaced) << c.in;
  }
}

TEST(Restore, ResponseBytesByContentTypeAndShape) {
  RestoreFixture f;
  // Restoring inside JSON re-encodes the value: keys come out sorted and spaces vanish, while a
  // number keeps its spelling, such as 10.50. If nothing was replaced the original bytes are
  // returned, so 1.0 and the spacing in the first row survive. In JSON lines this is decided per
  // line: {"t": "#K#", "b": 2} turns into {"b":2,"t":"sk-real"}, and its neighbours stay as they
  // were.
  struct Case {
    const char* what;
    std::string contentType, in, out;  // out empty: byte for byte the input
  } cases[] = {
      {"nothing known", "application/json", "{ \"text\": \"#U#\", \"n\": 1.0 }", ""},
      {"JSON reply re-encoded", "application/json",
       R"({"content":[{"type":"text","text":"key #K#"}], "usage": {"input_tokens": 10.50}})",
       R"({"content":[{"text":"key sk-real","type":"text"}],"usage":{"input_tokens":10.50}})"},
      {"value with quotes and newline escaped, < & literal", "application/json", R"({"text":"#Q#"})",
       R"({"text":"a\"b\nc<&"})"},
      {"tool call arguments keep placeholders", "application/json",
       R"({"content":[{"type":"tool_use","input":{"k":"#K#"}}],"choices":[{"message":{"tool_calls":[{"function":{"arguments":"#K#"}}],"content":"#K#"}}],"delta":{"partial_json":"#K#"}})",
       R"({"choices":[{"message":{"content":"sk-real","tool_calls":[{"function":{"arguments":"#K#"}}]}}],"content":[{"input":{"k":"#K#"},"type":"tool_use"}],"delta":{"partial_json":"#K#"}})"},
      {"one JSON string", "application/json", R"("say #K#")", R"("say sk-real")"},
      {"two objects in a row", "application/json", R"({"a":"x"} {"b":"#K#"})", "{\"a\":\"x\"}\n{\"b\":\"sk-real\"}"},
      {"array elements not restored", "application/json", R"(["#K#"])", ""},
      {"plain text in place", "text/html", "<p>#K#</p>\n", "<p>sk-real</p>\n"},
      {"text/plain that begins like JSON", "text/plain", R"({"t":"#K#"})", R"({"t":"sk-real"})"},
      {"JSON lines line by line", "application/x-ndjson",
       "{\"a\": 1}\n\n{\"t\": \"#K#\", \"b\": 2}\n{\"c\": \"#U#\"}\n",
       "{\"a\": 1}\n\n{\"b\":2,\"t\":\"sk-real\"}\n{\"c\": \"#U#\"}\n"},
      {"JSON lines, nothing known", "application/jsonl", "{\"c\": \"#U#\"}\n", ""},
      {"escaped \"<\" and \">\"", "application/json", R"({"t": "key #E#"})", R"({"t":"key sk-real"})"},
      {"escaped characters between them", "application/json", R"({"t": "key #M#"})", R"({"t":"key sk-real"})"},
      {"JSON lines, escaped", "application/x-ndjson", "{\"a\": 1}\n{\"t\": \"#E#\"}",
       "{\"a\": 1}\n{\"t\":\"sk-real\"}"},
      {"empty", "application/json", "", ""},
  };
  for (const auto& c : cases) {
    const std::string in = f.fill(c.in);
    // An expected output left empty means the filled input itself. That also suits the last row,
    // where both are empty.
    const std::string want = c.out.empty() ? in : f.fill(c.out);
    EXPECT_EQ(restoreResponseBytes(in, c.contentType, f.m), want) << c.what;
  }
}

TEST(Restore, JSONLinesOfTheThreeProtocols) {
  // Streamed replies sent as JSON lines: the text comes back, tool-call
  // arguments keep their placeholders, lines without one keep their bytes.
  RestoreFixture f;
  // The tool-call lines do hold a known placeholder, yet they keep their key order and spacing
  // because nothing in them was replaced. The last input ends in \r\n and its output in \n: the
  // carriage return is whitespace after the JSON value and is lost when the line is re-encoded.
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"openai",
       "{\"choices\":[{\"index\":0,\"delta\":{\"content\":\"key #K#\"}}]}\n"
       "{\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"function\":{\"arguments\":\"#K#\"}}]}}]}\n",
       "{\"choices\":[{\"delta\":{\"content\":\"key sk-real\"},\"index\":0}]}\n"
       "{\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"function\":{\"arguments\":\"#K#\"}}]}}]}\n"},
      {"anthropic",
       "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"#K#\"}}\n"
       "{\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":"
       "\"#K#\"}}",
       "{\"delta\":{\"text\":\"sk-real\",\"type\":\"text_delta\"},\"index\":0,\"type\":\"content_block_delta\"}\n"
       "{\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":"
       "\"#K#\"}}"},
      {"gemini",
       "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"#K# ok\"},{\"functionCall\":{\"name\":\"f\","
       "\"args\":{\"k\":\"#K#\"}}}]}}]}\r\n",
       "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"sk-real ok\"},{\"functionCall\":{\"args\":{\"k\":"
       "\"#K#\"},\"name\":\"f\"}}]}}]}\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(restoreResponseBytes(f.fill(c.in), "application/x-ndjson", f.m), f.fill(c.out)) << c.what;
}

// An answer nested as deep as the sanitizer reads is restored at every
// level, with no stack frame per level.
TEST(Restore, DeepAnswersAreRestored) {
  RestoreFixture f;
  // The 9998 arrays and the objects outside and inside them make 10000 levels in all.
  const std::string open(9998, '['), close(9998, ']');
  const std::string body = f.fill(R"({"content":)" + open + R"({"text":"#K#"})" + close + "}");
  EXPECT_EQ(restoreBufferedJSON(body, f.m), R"({"content":)" + open + R"({"text":"sk-real"})" + close + "}");
}

// Whether an answer needs reading at all: only when it may quote a
// placeholder the mapping knows, as it is or through escapes that could hide
// one. Any other answer is left as it came, unread.
TEST(Restore, OnlyAnswersThatMayQuoteAKnownPlaceholderAreRead) {
  RestoreFixture f;
  struct Case {
    const char* what;
    std::string body;
    bool may;
  } cases[] = {
      {"nothing", R"({"text":"hello <b> & caf\u00e9"})", false},
      {"unknown placeholder", R"({"text":"#U#"})", false},
      {"known", R"({"text":"#K#"})", true},
      {"known, as plain text", "see #K# here", true},
      {"known, with escaped < and >", R"({"text":"#E#"})", true},
      {"escapes of < and > alone", R"({"text":"\u003c\u003e"})", false},
      {"an escaped character that a placeholder holds", R"({"text":"\u005f"})", true},
      {"an escaped letter of the placeholder", R"({"text":"\u0041"})", true},
      {"a token too short", R"({"text":"<<__TOLLVANE_SECRET_0123__>>"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mayQuoteKnownPlaceholder(f.fill(c.body), f.m), c.may) << c.what;
}

TEST(Restore, ContentTypeTests) {
  // Parameters, surrounding spaces and letter case must not matter. JSON lines go by several
  // names, also as part of a longer subtype such as vnd.foo.jsonl+json, while plain
  // application/json must not be taken for one of them.
  struct Case {
    std::string_view ct;
    bool binary, sse, ndjson;
  } cases[] = {
      {"application/json; charset=utf-8", false, false, false},
      {"text/event-stream; charset=utf-8", false, true, false},
      {" IMAGE/PNG ", true, false, false},
      {"application/octet-stream", true, false, false},
      {"audio/mpeg", true, false, false},
      {"application/x-ndjson", false, false, true},
      {"application/json-lines", false, false, true},
      {"application/x-json-stream", false, false, true},
      {"application/geo+json-seq", false, false, true},
      {"application/vnd.foo.jsonl+json", false, false, true},
      {"text/plain", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isBinaryContentType(c.ct), c.binary) << c.ct;
    EXPECT_EQ(isSSEContentType(c.ct), c.sse) << c.ct;
    EXPECT_EQ(isNDJSONContentType(c.ct), c.ndjson) << c.ct;
  }
  EXPECT_EQ(normaliseContentType("  Text/Event-Stream ; charset=UTF-8"), "text/event-stream");
}

}  // namespace
}  // namespace tollvane::sanitizer
