/*
 * Runs tables of inputs through the text, host and address checks that stand before the sidecar,
 * then through the helpers that turn an error into what the page receives. In the text and address
 * tables an empty expected value means refusal, and the refusal's code is compared as well. The
 * last test follows one error through codeOf, a Result and an Answer, so the three must agree on
 * its code.
 */
#include "desktop/src/sidecar/field_checks.h"

#include <gtest/gtest.h>

#include "desktop/src/sidecar/command_error.h"

namespace tollvane::desktop {
namespace {

// Lengths are counted in bytes, not characters: 254 letters plus the two-byte character make 256
// and pass, 255 plus the same character make 257 and fail. A tab is kept inside the text but
// trimmed at its ends, whereas a line break is refused.
TEST(CheckProtocolText, Table) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  const std::string two = "\xC3\xA9";  // two bytes
  const Case cases[] = {
      {std::string(256, 'a'), std::string(256, 'a')},
      {std::string(257, 'a'), std::nullopt},
      {std::string(255, 'a') + two, std::nullopt},  // the character ends at byte 257: too long
      {std::string(254, 'a') + two, std::string(254, 'a') + two},
      {"a\tb", "a\tb"},
      {"a\xC2\x85"
       "b",
       std::nullopt},  // U+0085
      {"a\x7f"
       "b",
       std::nullopt},
      {"a\nb", std::nullopt},
      {"a\rb", std::nullopt},
      {" \t word \t ", "word"},
      {"\xC2\xA0name\xE3\x80\x80", "name"},  // U+00A0 and U+3000 trimmed
      {"", ""},
      {"   ", ""},
      {"\xff", std::nullopt},  // not UTF-8
      {" " + std::string(255, 'a'), std::string(255, 'a')},
      {" " + std::string(256, 'a'), std::nullopt},  // the bound applies before trimming
  };
  for (const auto& c : cases) {
    auto r = check_protocol_text(c.in);
    if (c.out) {
      ASSERT_TRUE(r) << c.in;
      EXPECT_EQ(*r, *c.out);
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(codeOf(r), "invalid_protocol");
    }
  }
}

// Letter case is ignored for the name, and the whole 127 block counts, but a name that merely
// starts with 127 does not. In brackets ::1 is accepted, while its neighbour ::2 and an
// IPv4-mapped form are refused.
TEST(IsLoopbackHost, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"localhost", true},        {"LocalHost", true},       {"localhost.", false},  {"a.localhost", false},
      {"127.0.0.1", true},        {"127.255.255.254", true}, {"128.0.0.1", false},   {"[::1]", true},
      {"[::ffff:7f00:1]", false}, {"127.example", false},    {"example.com", false}, {"[::2]", false},
  };
  for (auto [host, want] : cases) EXPECT_EQ(is_loopback_host(host), want) << host;
}

TEST(NormalizeApiBase, Table) {
  struct Case {
    std::string in;
    // Passed as the second argument; when true, a query may stay in the result. A fragment or user
    // information is refused with either value.
    bool link;
    std::optional<std::string> out;
  };
  // Plain http passes only for a loopback host, judged after the address is parsed, so 0x7f.1
  // passes and 127.0.0.1.example.com does not. The long case has a 20-character prefix and 2029
  // letters, 2049 in total. Trailing slashes go even from a query: a?x=/ becomes a?x=.
  const Case cases[] = {
      {"https://API.Example.com:443/api/", false, "https://api.example.com/api"},
      {"https://example.com/", false, "https://example.com"},
      {"http://127.0.0.1:8080/", false, "http://127.0.0.1:8080"},
      {"http://localhost:3000/v1//", false, "http://localhost:3000/v1"},
      {"http://[::1]:9/", false, "http://[::1]:9"},
      {"http://0x7f.1/", false, "http://127.0.0.1"},  // IPv4 shorthand is loopback too
      {"http://example.com/", false, std::nullopt},
      {"http://127.0.0.1.example.com/", false, std::nullopt},
      {"https://user@example.com/", false, std::nullopt},
      {"https://user:pw@example.com/", true, std::nullopt},
      {"https://example.com/?a=1", false, std::nullopt},
      {"https://example.com/?", false, std::nullopt},
      {"https://example.com/#x", false, std::nullopt},
      {"-https://example.com", false, std::nullopt},
      {"https://example.com/" + std::string(2049 - 20, 'a'), false, std::nullopt},
      {"", false, std::nullopt},
      {"ftp://example.com", false, std::nullopt},
      {"example.com", false, std::nullopt},
      {"https://example.com/a/b?x=1&y=2", true, "https://example.com/a/b?x=1&y=2"},
      {"https://example.com/a?x=/", true, "https://example.com/a?x="},
      {"https://example.com/a#f", true, std::nullopt},
      {"https://example.com/a?", true, "https://example.com/a?"},
      {"  https://b\xC3\xBC"
       "cher.de/x ",
       true, "https://xn--bcher-kva.de/x"},
  };
  for (const auto& c : cases) {
    auto r = normalize_api_base(c.in, c.link);
    if (c.out) {
      ASSERT_TRUE(r) << c.in;
      EXPECT_EQ(*r, *c.out) << c.in;
    } else {
      ASSERT_FALSE(r) << c.in << " -> " << *r;
      EXPECT_EQ(codeOf(r), "invalid_request");
    }
  }
}

TEST(CommandErrorJson, IsTheCodeAlone) { EXPECT_EQ(command_error_json("timeout").dump(), R"({"code":"timeout"})"); }

// The page learns a failure's code and never its text: a code survives being
// wrapped with context, and an error no body chose a code for is "internal".
TEST(CodeOf, ReadsTheCodeAndNothingElse) {
  struct Case {
    std::string name;
    base::Error err;
    std::string code;
  };
  const Case cases[] = {
      {"a code", commandError("timeout"), "timeout"},
      {"a wrapped code", base::wrap(commandError("sidecar_io"), "read /home/me/secret"), "sidecar_io"},
      {"a plain error around a code", base::Error::Wrapf(commandError("unavailable"), "open: unavailable"),
       "unavailable"},
      {"no code", base::Error::New("token sk-123 refused"), "internal"},
      {"no error", base::Error(), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codeOf(c.err), c.code) << c.name;
    // An empty error is no failure, so there is no failed Result or Answer to build from it.
    if (!c.err) continue;
    const base::Result<int> r = c.err;
    EXPECT_EQ(codeOf(r), c.code) << c.name;
    const Answer a = answerOf(r);
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.value.dump(), command_error_json(c.code).dump()) << c.name;
  }
  const Answer ok = answerOf(base::Result<int>(7));
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.value.dump(), "7");
  EXPECT_EQ(codeOf(base::Result<int>(7)), "");
}

}  // namespace
}  // namespace tollvane::desktop
