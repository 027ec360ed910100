#include "sdk/sanitizer/json_value.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "tests/sdk/sanitizer_fixture.h"

namespace tollvane::sanitizer {
namespace {

std::string roundTrip(std::string_view text) {
  auto d = decodeFirstJSON(text);
  if (!d) return "ERROR " + d.error().message();
  auto e = encodeJSONNoHTMLEscape(d->value);
  return e ? *e : "ERROR " + e.error().message();
}

TEST(JSONValue, WritesCompactSortedAndKeepsNumberText) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"({ "b": 1, "a": [ true, false, null ] })", R"({"a":[true,false,null],"b":1})"},
      {R"({"n":12345678901234567890123,"f":1.50,"e":1E+5,"z":-0})",
       R"({"e":1E+5,"f":1.50,"n":12345678901234567890123,"z":-0})"},
      {R"({"k":1,"k":2})", R"({"k":1,"k":2})"},
      {R"({"b":1,"a":2,"b":3,"a":[4]})", R"({"a":2,"a":[4],"b":1,"b":3})"},
      {R"({"b":{"y":1,"x":2},"a":{}})", R"({"a":{},"b":{"x":2,"y":1}})"},
      {R"("<a> & \u003cb\u003e")", R"("<a> & <b>")"},
      {R"("\u2028\u2029 \/ \b\f\n\r\t \u0001")", R"("\u2028\u2029 / \b\f\n\r\t \u0001")"},
      {R"("\ud83d\ude00 é")", "\"\xF0\x9F\x98\x80 \xC3\xA9\""},
      {R"("\ud800 x")", "\"\xEF\xBF\xBD x\""},
      {"\"bad \xff byte\"", "\"bad \xEF\xBF\xBD byte\""},
      {R"(["a","b"])", R"(["a","b"])"},
      {R"( 42 )", R"(42)"},
  };
  for (const auto& c : cases) EXPECT_EQ(roundTrip(c.in), c.out) << c.in;
}

TEST(JSONValue, DecodesTheFirstValueOnlyAndTellsWhereItEnds) {
  auto d = decodeFirstJSON(R"(  {"a":1} {"b":2})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->end, 9u);
  auto second = decodeFirstJSON(R"(  {"a":1} {"b":2})", d->end);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->value.find("b")->text, "2");
}

// A repeated key keeps all its values, in the order written, so that a body
// written again says what it said; looking a key up finds its last value,
// as the relay's decoder does.
TEST(JSONValue, RepeatedKeysKeepEveryValueAndFindTheLast) {
  auto d = decodeFirstJSON(R"({"type":"a","x":0,"type":"b","type":"c"})");
  ASSERT_TRUE(d);
  ASSERT_EQ(d->value.members.size(), 4u);
  EXPECT_EQ(d->value.find("type")->text, "c");
  EXPECT_EQ(d->value.find("x")->text, "0");
  EXPECT_EQ(d->value.find("y"), nullptr);
}

TEST(JSONValue, RefusesWhatIsNotJSON) {
  for (std::string_view bad : {"", "{", R"({"a":})", R"({"a" 1})", "[1,]", "1.", "-", "tru", "\"a\nb\"", R"("\x")",
                               R"({"a":1,})", R"({a:1})", "\"\\u12\""}) {
    auto d = decodeFirstJSON(bad);
    EXPECT_FALSE(d) << bad;
    if (!d) {
      EXPECT_EQ(d.error().message().rfind("invalid JSON: ", 0), 0u) << d.error().message();
    }
  }
}

TEST(JSONValue, RefusesNestingPastTheDepthLimit) {
  const auto limit = static_cast<std::size_t>(kMaxSanitizerJSONDepth);
  ASSERT_EQ(limit, 10000u) << "as deep as the relay's decoder reads";
  for (const char* open : {"[", "{\"a\":"}) {
    const auto nested = [&](std::size_t depth) {
      std::string t;
      for (std::size_t i = 0; i < depth; ++i) t += open;
      t += "1";
      for (std::size_t i = 0; i < depth; ++i) t += open[0] == '[' ? ']' : '}';
      return t;
    };
    const std::string ok = nested(limit);
    auto d = decodeFirstJSON(ok);
    ASSERT_TRUE(d) << open << d.error().message();
    EXPECT_EQ(d->end, ok.size());
    EXPECT_EQ(encodeJSONNoHTMLEscape(d->value).value(), ok) << open;
    auto deep = decodeFirstJSON(nested(limit + 1));
    ASSERT_FALSE(deep) << open;
    EXPECT_EQ(deep.error().message(), "invalid JSON: exceeded max depth");
  }
}

// Values nested far past the decoding limit, built by hand, are written,
// copied and destroyed without one stack frame per level.
TEST(JSONValue, DeepValuesCostNoStack) {
  constexpr std::size_t depth = 1000000;
  JSONValue root;
  JSONValue* at = &root;
  for (std::size_t i = 0; i < depth; ++i) {
    at->kind = i % 2 ? JSONValue::Kind::Array : JSONValue::Kind::Object;
    at = i % 2 ? &at->items.emplace_back() : &at->members.emplace_back("k", JSONValue()).second;
  }
  at->kind = JSONValue::Kind::True;
  JSONValue copy = root;
  auto text = encodeJSONNoHTMLEscape(copy);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), depth / 2 * std::string_view(R"({"k":[]})").size() + 4);
  EXPECT_TRUE(text->starts_with(R"({"k":[{"k":[)"));
  copy = JSONValue();
  JSONValue moved = std::move(root);
  EXPECT_EQ(moved.members.size(), 1u);
}

// What a test does to every string value (not key) on both sides: its
// escapes and line separator make the encoder escape it again.
std::string changed(std::string_view text) { return std::string(text) + "<\"\n\xE2\x80\xA8>"; }

template <class Change = std::string (*)(std::string_view)>
void changeStrings(JSONValue& v, Change change = changed) {
  std::vector<JSONValue*> pending{&v};
  while (!pending.empty()) {
    JSONValue* at = pending.back();
    pending.pop_back();
    if (at->isString()) at->text = change(at->text);
    for (auto& item : at->items) pending.push_back(&item);
    for (auto& [key, member] : at->members) pending.push_back(&member);
  }
}

// Every string node, by walking the links from the root.
std::vector<InPlaceJSON::Index> stringNodes(const InPlaceJSON& doc) {
  std::vector<InPlaceJSON::Index> strings, pending{0};
  while (!pending.empty()) {
    const auto at = pending.back();
    pending.pop_back();
    if (doc.node(at).kind == JSONValue::Kind::String) strings.push_back(at);
    for (auto c = doc.node(at).firstChild; c != InPlaceJSON::kNone; c = doc.node(c).next) pending.push_back(c);
  }
  return strings;
}

// Reading in place accepts and refuses what decoding does, with its errors;
// what it writes decodes to the same value, untouched or with its strings
// replaced; and each string's text is the decoded one.
TEST(JSONValue, ReadInPlaceAgreesWithTheDecoder) {
  const std::string long_ = std::string(40, 'x') + "\\n" + std::string(40, 'y');
  const std::string cases[] = {
      R"( { "b" : 1 , "a" : [ true , false , null , { } , [ ] ] } tail)",
      R"({"n":12345678901234567890,"f":-1.50e+10,"z":-0,"e":1E5})",
      R"({"k":1,"k":"two","a":{"k":3,"k":[4]},"k":null})",
      R"({"b\u0061":1,"a\/":2,"\u00e9":3,"a":4,"\t":5,"a\"":6})",
      R"(["\" \\ \/ \b \f \n \r \t", "\u0041\u00e9\u0001\u001F\u001f", "\u2028 \u2029"])",
      "[\"raw \xE2\x80\xA8 separator\", \"and \xE2\x80\xA9\", \"\xC3\xA9 \xF0\x9F\x98\x80\"]",
      R"(["\ud83d\ude00", "\ud800", "\udc00", "\ud800\u0041", "\ud800\ud800"])",
      "[\"bad \xff byte\", \"cut \xE2\x80\", \"\xC0\xAF\"]",
      "[\"" + long_ + "\",\"" + std::string(50, 'q') + "\"]",
      R"({"content":"", "":"", "x":[[[["deep"]]]]})",
      R"("just a string\n")",
      "17",
      // Refused, with the decoder's words.
      "",
      "{",
      R"({"a":})",
      R"({"a" 1})",
      "[1,]",
      "1.",
      "-",
      "tru",
      "\"a\nb\"",
      R"("\x")",
      R"({"a":1,})",
      R"({a:1})",
      "\"\\u12\"",
      "\"\\u12zz\"",
      R"(["a" "b"])",
      R"({"a":1 "b":2})",
      std::string(10001, '['),
  };
  for (const std::string& in : cases) {
    auto want = decodeFirstJSON(in);
    auto got = InPlaceJSON::read(in);
    ASSERT_EQ(got.ok(), want.ok()) << in;
    if (!want) {
      EXPECT_EQ(got.error().message(), want.error().message()) << in;
      continue;
    }
    EXPECT_EQ(got->end(), want->end) << in;
    EXPECT_EQ(decodedForm(got->encode()), decodedForm(*encodeJSONNoHTMLEscape(want->value))) << in;
    for (const auto i : stringNodes(*got)) {
      const std::string text(got->text(i));
      EXPECT_EQ(got->node(i).verbatim, text == got->node(i).raw) << in;
      got->replace(i, changed(text));
    }
    changeStrings(want->value);
    EXPECT_EQ(decodedForm(got->encode()), decodedForm(*encodeJSONNoHTMLEscape(want->value))) << in;
  }
}

// A string replaced by parts of its text and new text decodes to the joined
// text, wherever the parts cut it: next to and inside escapes, between and
// inside runes, in literals kept as they stand and in those the encoder
// writes again.
TEST(JSONValue, ReplacedByPartsWritesTheJoinedText) {
  const std::string cases[] = {
      R"(["plain text", "a\nb\"c\\d\te\n", "\\\\", "\n"])",
      "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 runes \\n\xC3\xA9\"]",
      R"(["\u00e9x\u0041\/y", "\ud83d\ude00\ud800z"])",
      "[\"bad \xff byte\", \"sep \xE2\x80\xA8 x\", \"\"]",
      R"({"b":"\tkey order\r","a":{"k\u0041":"x\by"}})",
  };
  // Keeps the text before `cut`, puts new text there and drops the byte
  // after it.
  const auto partsAt = [](std::size_t size, std::size_t cut) {
    cut = std::min(cut, size);
    return TextParts{{0, cut, {}}, {0, 0, "<<P>>"}, {std::min(cut + 1, size), size, {}}};
  };
  for (const std::string& in : cases) {
    for (std::size_t cut = 0; cut < 24; ++cut) {
      auto want = decodeFirstJSON(in);
      auto got = InPlaceJSON::read(in);
      ASSERT_TRUE(want && got) << in;
      for (const auto i : stringNodes(*got)) {
        const std::size_t size = got->text(i).size();
        got->replace(i, partsAt(size, cut));
      }
      changeStrings(want->value, [&](std::string_view text) { return joinParts(text, partsAt(text.size(), cut)); });
      EXPECT_EQ(decodedForm(got->encode()), decodedForm(*encodeJSONNoHTMLEscape(want->value)))
          << in << " cut at " << cut;
    }
  }
}

TEST(JSONValue, EncodingFailsOnlyForABadNumberText) {
  JSONValue v;
  v.kind = JSONValue::Kind::Object;
  JSONValue n;
  n.kind = JSONValue::Kind::Number;
  n.text = "1x";
  v.members.emplace_back("a", n);
  auto e = encodeJSONNoHTMLEscape(v);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "json: invalid number literal \"1x\"");
  for (std::string_view good : {"0", "-1", "1.5e-3", "12E4"}) EXPECT_TRUE(validJSONNumber(good)) << good;
  for (std::string_view bad : {"", "+1", "01", ".5", "1e", "NaN"}) EXPECT_FALSE(validJSONNumber(bad)) << bad;
}

}  // namespace
}  // namespace tollvane::sanitizer
