#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tollvane::base {
namespace {

TEST(GoMarshal, StringEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"\b\f\n\r\t\\", R"("\b\f\n\r\t\\")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"caf\xc3\xa9 \xff end", "\"caf\xc3\xa9 \\ufffd end\""},  // invalid byte replaced, valid kept
      {"\xe6\x97", R"("\ufffd\ufffd")"},
      {"日本😀", "\"日本😀\""},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(goQuoteJSON(in), want);
    EXPECT_EQ(goMarshal(ojson(in)), want);
  }
}

TEST(GoMarshal, NumbersAndOrder) {
  ojson v = ojson::object();
  v["version"] = 1;
  v["z"] = std::numeric_limits<std::int64_t>::min();
  v["u"] = std::numeric_limits<std::uint64_t>::max();
  v["f"] = 0.1;
  v["whole"] = 2.0;
  v["tiny"] = 1e-7;
  v["big"] = 1e21;
  v["nan"] = std::nan("");
  v["a"] = nullptr;
  v["t"] = true;
  EXPECT_EQ(goMarshal(v),
            R"({"version":1,"z":-9223372036854775808,"u":18446744073709551615,"f":0.1,"whole":2,)"
            R"("tiny":1e-7,"big":1e+21,"nan":null,"a":null,"t":true})");
}

TEST(GoMarshal, Indented) {
  ojson v = ojson::object();
  v["a"] = 1;
  v["list"] = ojson::array({1, "x"});
  v["empty"] = ojson::object();
  v["none"] = ojson::array();
  v["obj"] = ojson::object({{"k<", "v"}});
  EXPECT_EQ(goMarshal(v, "  "),
            "{\n"
            "  \"a\": 1,\n"
            "  \"list\": [\n"
            "    1,\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"empty\": {},\n"
            "  \"none\": [],\n"
            "  \"obj\": {\n"
            "    \"k\\u003c\": \"v\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(goMarshal(v), R"({"a":1,"list":[1,"x"],"empty":{},"none":[],"obj":{"k\u003c":"v"}})");
  EXPECT_EQ(goMarshal(ojson::binary({'h', 'i'})), R"("aGk=")");
}

TEST(Record, OptionalOmitsEmptyValues) {
  Record r;
  r.set("version", 1)
      .set("signed_in", false)
      .optional("user_id", 0)
      .optional("username", "")
      .optional("flag", false)
      .optional("list", ojson::array())
      .optional("obj", ojson::object())
      .optional("nothing", nullptr)
      .optional("zero", 0.0)
      .optional("api_base", "https://x.example/<")
      .set("balance_usd", 0.0);
  EXPECT_EQ(r.marshal(), R"({"version":1,"signed_in":false,"api_base":"https://x.example/\u003c","balance_usd":0})");
  // Setting a key again keeps its place.
  r.set("version", 2);
  EXPECT_EQ(r.json().begin().key(), "version");
  EXPECT_EQ(r.json()["version"], 2);
}

TEST(ParseStrict, AcceptsOneValue) {
  auto r = parseStrict(R"(  {"b": 1, "a": [1, 2.5, "x", null, true], "n": {"b": 2}, "big": 18446744073709551615} )");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->begin().key(), "b");  // order kept
  EXPECT_EQ((*r)["big"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ((*r)["a"][1].get<double>(), 2.5);
  // The same key in different objects is fine.
  EXPECT_TRUE(parseStrict(R"({"a": {"a": 1}, "b": [{"a": 1}, {"a": 2}]})").ok());
}

TEST(ParseStrict, RefusesWithClearText) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"a": 1, "a": 2})", R"(invalid JSON: duplicate key "a")"},
      {R"({"x": {"k": 1, "k": 1}})", R"(invalid JSON: duplicate key "k")"},
      {"{} x", "invalid JSON: line 1, column 4: syntax error while parsing value - invalid literal; last read: '{} x'; "
                "expected end of input"},
      {"", "invalid JSON: line 1, column 1: syntax error while parsing value - unexpected end of input; "
           "expected '[', '{', or a literal"},
      {"{\"a\": 1,}", "invalid JSON: line 1, column 9: syntax error while parsing object key - unexpected '}'; "
                      "expected string literal"},
      {"// c\n{}", "invalid JSON: line 1, column 1: syntax error while parsing value - invalid literal; last read: '/'"},
  };
  for (const auto& [in, want] : cases) {
    auto r = parseStrict(in);
    ASSERT_FALSE(r.ok()) << in;
    EXPECT_EQ(r.error().message(), want) << in;
  }
  // Nesting: 10000 levels are read, one more is refused.
  EXPECT_TRUE(parseStrict(std::string(10000, '[') + std::string(10000, ']')).ok());
  EXPECT_EQ(parseStrict(std::string(10001, '[') + std::string(10001, ']')).error().message(),
            "invalid JSON: exceeded max depth");
  EXPECT_FALSE(parseStrict(std::string(5000, '[') + std::string(5001, '{')).ok());
  // The same limit for service replies and users' files, which are read
  // leniently: a reply nested past it would crash its copy.
  const std::string tooDeep = std::string(10001, '[') + std::string(10001, ']');
  EXPECT_EQ(parseJSON(tooDeep).error().message(), "invalid JSON: exceeded max depth");
  EXPECT_EQ(parseWithComments(tooDeep).error().message(), "invalid JSON: exceeded max depth");
  auto deep = parseJSON(std::string(10000, '[') + std::string(10000, ']'));
  ASSERT_TRUE(deep.ok());
  const ojson copy = *deep;
  EXPECT_EQ(goMarshal(copy).size(), 20000u);
  EXPECT_TRUE(parseJSON(R"({"a":1,"a":2})").ok()) << "duplicates are only refused by the strict reader";
}

TEST(ParseJSON, RepeatedKeyKeepsTheLastValue) {
  auto r = parseJSON(R"({"a": 1, "b": {"a": 2}, "a": 3})");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)["a"], 3);
  EXPECT_EQ(parseJSON("{} x").error().message(),
            "invalid JSON: line 1, column 4: syntax error while parsing value - invalid literal; last read: '{} x'; "
            "expected end of input");
}

TEST(ParseWithComments, CommentsAndTrailingCommas) {
  const char* text = R"(// settings
{
  "url": "http://x.example/a//b", /* the slashes in a string stay */
  "s": "a /* not a comment */ \" // still text",
  "list": [1, 2, /* last */ ],
  "obj": {"k": "v",
    // gone
  },
}
)";
  auto r = parseWithComments(text);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r)["url"], "http://x.example/a//b");
  EXPECT_EQ((*r)["s"], "a /* not a comment */ \" // still text");
  EXPECT_EQ((*r)["list"], ojson::array({1, 2}));
  EXPECT_EQ((*r)["obj"]["k"], "v");
  EXPECT_EQ(goMarshal(*r), R"({"url":"http://x.example/a//b","s":"a /* not a comment */ \" // still text",)"
                           R"("list":[1,2],"obj":{"k":"v"}})");
}

TEST(ParseWithComments, Errors) {
  EXPECT_EQ(parseWithComments("{} /* open").error().message(), "invalid JSON: unterminated comment");
  // Line numbers survive the stripping.
  auto r = parseWithComments("{\n  // c\n  \"a\": @\n}");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("line 3"), std::string::npos) << r.error().message();
  EXPECT_FALSE(parseWithComments("[1] 2").ok());
  EXPECT_FALSE(parseWithComments("[1,,]").ok());
  EXPECT_FALSE(parseWithComments("[,]").ok());
}

}  // namespace
}  // namespace tollvane::base
