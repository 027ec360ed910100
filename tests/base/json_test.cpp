/*
 * Checks the JSON writers and readers against exact texts. goMarshal and goQuoteJSON write in the
 * style of Go's encoder, and Record builds objects that can leave out empty members. The four
 * readers differ in what they accept: parseStrict refuses repeated keys and bad UTF-8, parseJSON
 * keeps the last value and replaces bad bytes, parseWithComments also takes comments and trailing
 * commas, and parseMarkingRepeats keeps repeated members under a marked name. Small helpers
 * generate deep, wide and random texts, and many tests write a parsed value back with goMarshal,
 * which compares member order as well.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include "base/json_repeats.h"

#include <cmath>
#include <limits>
#include <random>

namespace tollvane::base {
namespace {

TEST(GoMarshal, StringEscapes) {
  // The HTML characters <, > and & are escaped, as are U+2028 and U+2029, while byte 0x7f stays
  // raw. Each byte of a cut sequence gets its own replacement, so "\xe6\x97" gives two. The case
  // that starts with a NUL needs its explicit length.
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
    // The quoting function and the marshaller have to agree, also for a string value that holds
    // invalid UTF-8.
    EXPECT_EQ(goMarshal(ojson(in)), want);
  }
}

TEST(GoMarshal, NumbersAndOrder) {
  ojson v = ojson::object();
  v["version"] = 1;
  // The smallest signed and the largest unsigned 64-bit values have to keep all their digits,
  // which a detour through double would lose.
  v["z"] = std::numeric_limits<std::int64_t>::min();
  v["u"] = std::numeric_limits<std::uint64_t>::max();
  v["f"] = 0.1;
  // A whole double is written without a fraction, 2.0 as 2. Very small and very large ones use an
  // exponent without padding, 1e-7 and not 1e-07.
  v["whole"] = 2.0;
  v["tiny"] = 1e-7;
  v["big"] = 1e21;
  // JSON has no form for NaN, so null is written.
  v["nan"] = std::nan("");
  v["a"] = nullptr;
  v["t"] = true;
  // Members come out in the order they were added: "z" stands before "a".
  EXPECT_EQ(goMarshal(v), R"({"version":1,"z":-9223372036854775808,"u":18446744073709551615,"f":0.1,"whole":2,)"
                          R"("tiny":1e-7,"big":1e+21,"nan":null,"a":null,"t":true})");
}

TEST(GoMarshal, Indented) {
  ojson v = ojson::object();
  v["a"] = 1;
  v["list"] = ojson::array({1, "x"});
  // Empty containers stay on one line as {} and [] even when the output is indented.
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
  // Binary values become base64 text. Two bytes fill three characters, and one "=" pads them to
  // four.
  EXPECT_EQ(goMarshal(ojson::binary({'h', 'i'})), R"("aGk=")");
}

TEST(Record, OptionalOmitsEmptyValues) {
  Record r;
  // set writes a member whatever its value, so false and 0.0 appear. optional leaves out zero,
  // false, null, the empty string and empty containers, so of its calls here just "api_base" is
  // written.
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
  // This is the largest unsigned 64-bit number. It fits neither a signed integer nor, exactly, a
  // double.
  EXPECT_EQ((*r)["big"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ((*r)["a"][1].get<double>(), 2.5);
  // The same key in different objects is fine.
  EXPECT_TRUE(parseStrict(R"({"a": {"a": 1}, "b": [{"a": 1}, {"a": 2}]})").ok());
}

TEST(ParseStrict, RefusesWithClearText) {
  // A key repeated with the same value is refused too. Columns count from 1: in {"a": 1,} the
  // closing brace is the ninth character, and it is the one reported, not the comma.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"a": 1, "a": 2})", R"(invalid JSON: duplicate key "a")"},
      {R"({"x": {"k": 1, "k": 1}})", R"(invalid JSON: duplicate key "k")"},
      {"{} x",
       "invalid JSON: line 1, column 4: syntax error while parsing value - invalid literal; last read: '{} x'; "
       "expected end of input"},
      {"",
       "invalid JSON: line 1, column 1: syntax error while parsing value - unexpected end of input; "
       "expected '[', '{', or a literal"},
      {"{\"a\": 1,}",
       "invalid JSON: line 1, column 9: syntax error while parsing object key - unexpected '}'; "
       "expected string literal"},
      {"// c\n{}",
       "invalid JSON: line 1, column 1: syntax error while parsing value - invalid literal; last read: '/'"},
  };
  for (const auto& [in, want] : cases) {
    auto r = parseStrict(in);
    ASSERT_FALSE(r.ok()) << in;
    EXPECT_EQ(r.error().message(), want) << in;
  }
  EXPECT_TRUE(parseJSON(R"({"a":1,"a":2})").ok()) << "duplicates are only refused by the strict reader";
}

// Text nested n levels: arrays, or objects with one member each.
std::string nested(int n, bool objects) {
  // nested(2, true) gives {"k":{"k":1}} and nested(2, false) gives [[1]]. There is no white space,
  // so the text can be compared with compact output directly.
  std::string s;
  for (int i = 0; i < n; ++i) s += objects ? "{\"k\":" : "[";
  s += "1";
  for (int i = 0; i < n; ++i) s += objects ? '}' : ']';
  return s;
}

// Fixes the mark, so that this reader has the same signature as the other three and can stand in
// one list with them.
Result<ojson> markingRepeats(std::string_view text) { return parseMarkingRepeats(text, "#"); }

// Also run on a 1 MiB stack (tests/CMakeLists.txt): every walker of a value
// at the deepest nesting the readers accept fits it.
TEST(JSONDepth, WalkersFitAtTheCap) {
  for (bool objects : {false, true}) {
    const std::string text = nested(kMaxJSONDepth, objects);
    for (auto read : {parseStrict, parseJSON, parseWithComments, markingRepeats}) {
      auto r = read(text);
      ASSERT_TRUE(r.ok()) << r.error().message();
      // Copying, comparing, both ways of writing and moving each have to cope with the full depth,
      // so each is done once on the same value.
      const ojson copy = *r;
      EXPECT_TRUE(copy == *r);
      EXPECT_EQ(goMarshal(copy), text);
      EXPECT_EQ(copy.dump(), text);
      EXPECT_FALSE(goMarshal(copy, "  ").empty());
      ojson moved = std::move(*r);
      EXPECT_FALSE(moved.empty());
    }
  }
}

TEST(JSONDepth, OneLevelMoreIsRefused) {
  for (bool objects : {false, true}) {
    // One container more than the cap, with everything else as in the test above, so the limit is
    // pinned from both sides.
    const std::string text = nested(kMaxJSONDepth + 1, objects);
    for (auto read : {parseStrict, parseJSON, parseWithComments, markingRepeats}) {
      auto r = read(text);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), "invalid JSON: exceeded max depth");
    }
  }
  // Unclosed nesting past the cap is refused before the text runs out.
  EXPECT_EQ(parseJSON(std::string(100000, '[')).error().message(), "invalid JSON: exceeded max depth");
}

TEST(ParseReaders, RefuseANulByteAnywhere) {
  // The lengths are explicit because a literal would end at its first NUL. A reader that took NUL
  // for the end of the text would accept the first case as {"a":1} and never see the rest.
  const std::string cases[] = {
      std::string("{\"a\":1}\0{\"b\":", 13),
      std::string("{\"a\":1}\0\0\0junk", 14),
      std::string("\0", 1),
      std::string("{\"a\":\"x\0\"}", 10),
      std::string("[1,\0 2]", 7),
  };
  for (const std::string& in : cases) {
    for (auto read : {parseStrict, parseJSON, parseWithComments, markingRepeats}) {
      auto r = read(in);
      ASSERT_FALSE(r.ok()) << testing::PrintToString(in);
      // rfind from position 0 can match only at the start, so this tests the prefix; the offset
      // after it differs from case to case.
      EXPECT_EQ(r.error().message().rfind("invalid JSON: NUL byte at offset ", 0), 0u) << r.error().message();
    }
  }
  // Offsets count from zero: the seven bytes of {"a":1} take 0 to 6.
  EXPECT_EQ(parseStrict(cases[0]).error().message(), "invalid JSON: NUL byte at offset 7");
  // An escaped NUL is text like any other.
  auto r = parseStrict(R"({"a":"x\u0000"})");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r)["a"].get<std::string>(), std::string("x\0", 2));
}

TEST(ParseJSON, ReadsBadUTF8AndLoneSurrogatesAsReplacement) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {R"("\ud800")", fffd},                                         // a high half alone
      {R"("x\udc00y")", "x" + fffd + "y"},                           // a low half alone
      {R"("\ud800\u0041")", fffd + "A"},                             // a high half before another escape
      {R"("\udc00\ud800")", fffd + fffd},                            // halves in the wrong order
      {R"("\ud800\ud83d\ude00")", fffd + "\xF0\x9F\x98\x80"},        // a pair after a lone half
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},                     // a real pair
      {R"("\\ud800")", "\\ud800"},                                   // an escaped backslash, then text
      {"\"Jos\xE9\"", "Jos" + fffd},                                 // Latin-1
      {"\"\xED\xA0\x80\"", fffd + fffd + fffd},                      // a surrogate written as UTF-8
      {"\"\xE6\x97\"", fffd + fffd},                                 // a cut sequence
      {"\"ok \xEF\xBF\xBD \xC3\xA9\"", "ok " + fffd + " \xC3\xA9"},  // valid text stays
  };
  for (const auto& [in, want] : cases) {
    auto r = parseJSON(in);
    ASSERT_TRUE(r.ok()) << in << ": " << r.error().message();
    EXPECT_EQ(r->get<std::string>(), want) << in;
    // The same text behind a comment line, because this reader has to repair strings in the same
    // way.
    auto c = parseWithComments("// c\n" + in);
    ASSERT_TRUE(c.ok()) << in;
    EXPECT_EQ(c->get<std::string>(), want) << in;
  }
  // Keys too, and the value keeps its place in the record.
  auto r = parseJSON("{\"user\xE9\":1,\"username\":\"\\ud800x\",\"id\":7}");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->begin().key(), "user" + fffd);
  EXPECT_EQ((*r)["username"], fffd + "x");
  EXPECT_EQ((*r)["id"], 7);
  // Outside strings a bad byte is still bad JSON.
  EXPECT_FALSE(parseJSON("[1]\xE9").ok());
  EXPECT_FALSE(parseJSON("{\xE9:1}").ok());
}

TEST(ParseStrict, RefusesBadUTF8AndLoneSurrogates) {
  // A lone high half, a lone low half, a Latin-1 byte in a value and one in a key: what parseJSON
  // replaces, this reader refuses.
  for (std::string in : {std::string(R"("\ud800")"), std::string(R"("\udc00")"), std::string("\"Jos\xE9\""),
                         std::string("{\"k\xE9\":1}")}) {
    EXPECT_FALSE(parseStrict(in).ok()) << in;
  }
  // The same kind of escape is fine once both halves are there in order.
  EXPECT_TRUE(parseStrict(R"("\ud83d\ude00")").ok());
}

// An object of n members "k0".."k(n-1)", then `tail` inside the same object.
std::string wideObject(int n, const std::string& tail = "") {
  // tail goes in just before the closing brace and has to bring its own comma: wideObject(1,
  // ",\"k0\":9") gives {"k0":0,"k0":9}.
  std::string s = "{";
  for (int i = 0; i < n; ++i) s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  return s + tail + "}";
}

TEST(ParseReaders, WideObjectsKeepOrderAndFindRepeatedKeys) {
  // The largest size makes slow lookups show: comparing every new key with all earlier ones would
  // take about 3.2 billion comparisons for 80000 members.
  for (int n : {3, 15, 16, 17, 80000}) {
    SCOPED_TRACE(n);
    auto r = parseStrict(wideObject(n));
    ASSERT_TRUE(r.ok()) << r.error().message();
    ASSERT_EQ(r->size(), static_cast<std::size_t>(n));
    int i = 0;
    for (const auto& [key, value] : r->items()) {
      ASSERT_EQ(key, "k" + std::to_string(i));
      ASSERT_EQ(value, i);
      ++i;
    }
    // Repeats the earliest key and then the latest, so that a lookup missing either end of the
    // object is noticed.
    const std::string first = ",\"k0\":\"again\"", last = ",\"k" + std::to_string(n - 1) + "\":\"again\"";
    for (const std::string& tail : {first, last}) {
      // The name is cut out of the tail: in ,"k0":"again" it starts at index 2 and ends before the
      // quote at index 4.
      EXPECT_EQ(parseStrict(wideObject(n, tail)).error().message(),
                "invalid JSON: duplicate key \"" + tail.substr(2, tail.find('"', 2) - 2) + "\"");
      auto lenient = parseJSON(wideObject(n, tail));
      ASSERT_TRUE(lenient.ok()) << lenient.error().message();
      // The repeated member replaces the earlier value and adds none, so the size stays n.
      EXPECT_EQ(lenient->size(), static_cast<std::size_t>(n));
      EXPECT_EQ((*lenient)[tail.substr(2, tail.find('"', 2) - 2)], "again");
    }
  }
}

// Documents of every shape the reader builds differently: objects below and
// past the size where their keys are indexed, repeated keys at both sizes,
// containers nested inside wide objects, and strings holding the characters
// that structure a text (quotes, backslashes, brackets, commas, colons).
std::string generatedDocument(std::mt19937& random, int depth) {
  // Gives 0 to n - 1, so n must be positive. The engine's sequence is fixed by the standard and a
  // plain remainder is used, so a given seed yields the same documents with any standard library.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // These are pieces of JSON source, already escaped, and are pasted between quotes as they are.
  // The number of entries has to match the pick(9) calls.
  static const std::string kStrings[] = {"plain", "a,b", "{[", "]}", "x\\\"y", "\\\\", "k:v", "\\u00e9", ""};
  auto scalar = [&]() -> std::string {
    // 4 and 5 both fall to the default, which makes strings twice as likely as any other kind.
    switch (pick(6)) {
      case 0: return std::to_string(pick(1000) - 500);
      case 1: return "2.5e" + std::to_string(pick(10));
      case 2: return pick(2) ? "true" : "false";
      case 3: return "null";
      default: return "\"" + kStrings[pick(9)] + "\"";
    }
  };
  // At depth 0 the result is a scalar, which ends the recursion. Above that, one value in three is
  // a scalar as well.
  if (depth == 0 || pick(3) == 0) return scalar();
  // About one container in four is wide, with 15 to 74 members; the others have 0 to 5.
  const int size = pick(4) == 0 ? 15 + pick(60) : pick(6);
  std::string s;
  if (pick(2)) {
    s = "[";
    for (int i = 0; i < size; ++i) s += (i ? "," : "") + generatedDocument(random, depth - 1);
    return s + "]";
  }
  s = "{";
  // Names drawn at random from "k0" up to "k" and size + 2 can repeat, while those that end in the
  // index i cannot.
  for (int i = 0; i < size; ++i) {
    // Keys from a pool a little smaller than the object now and then, so some repeat.
    const std::string key = pick(2) ? "k" + std::to_string(pick(size + 3)) : kStrings[pick(9)] + std::to_string(i);
    s += (i ? ",\"" : "\"") + key + "\":" + generatedDocument(random, depth - 1);
  }
  return s + "}";
}

TEST(ParseReaders, AgreeWithNlohmannOnGeneratedDocuments) {
  // A fixed seed, so a failure comes back on the next run; the trace below prints the document
  // that caused it.
  std::mt19937 random(48);
  int repeated = 0;
  for (int n = 0; n < 400; ++n) {
    const std::string text = generatedDocument(random, 4);
    SCOPED_TRACE(text);
    // nlohmann's own ordered reader keeps a repeated key in its first place
    // with its last value, as Go's decoder does; it is quadratic, but these
    // documents are small.
    const ojson want = ojson::parse(text);
    auto lenient = parseJSON(text);
    ASSERT_TRUE(lenient.ok()) << lenient.error().message();
    ASSERT_EQ(goMarshal(*lenient), goMarshal(want));
    // Without repeated keys the strict reader reads the same; with them it
    // refuses, and the marking reader keeps every value.
    auto strict = parseStrict(text);
    auto marked = parseMarkingRepeats(text, "#");
    ASSERT_TRUE(marked.ok()) << marked.error().message();
    // A lambda cannot name itself, so it is passed to itself as self. It counts a value together
    // with all values inside it: {"a":[1,2]} gives 4.
    const auto count = [](const ojson& v, auto& self) -> std::size_t {
      std::size_t n = 1;
      if (v.is_structured()) {
        for (const auto& item : v) n += self(item, self);
      }
      return n;
    };
    const std::size_t values = count(want, count), kept = count(*marked, count);
    if (strict.ok()) {
      ASSERT_EQ(goMarshal(*strict), goMarshal(want));
      ASSERT_EQ(goMarshal(*marked), goMarshal(want));
    } else {
      ++repeated;
      ASSERT_EQ(strict.error().message().rfind("invalid JSON: duplicate key \"", 0), 0u) << strict.error().message();
      // The marking reader still has the values that the lenient one overwrote. For {"a":1,"a":2}
      // the counts are 3 and 2.
      ASSERT_GT(kept, values);
    }
  }
  // These bounds, out of 400 documents, make sure that both branches above were really exercised.
  EXPECT_GT(repeated, 40) << "the generator should repeat keys in some documents";
  EXPECT_LT(repeated, 360) << "and not in most";
}

TEST(ParseJSON, RepeatedKeyKeepsTheLastValue) {
  auto r = parseJSON(R"({"a": 1, "b": {"a": 2}, "a": 3})");
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The inner "a" belongs to another object and does not count as a repeat, which leaves "a" and
  // "b".
  EXPECT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)["a"], 3);
  EXPECT_EQ(parseJSON("{} x").error().message(),
            "invalid JSON: line 1, column 4: syntax error while parsing value - invalid literal; last read: '{} x'; "
            "expected end of input");
}

// Apart from what a repeated key does, this reader keeps parseStrict's rules:
// UTF-8, depth, NUL bytes, nothing but white space after the value.
TEST(ParseMarkingRepeats, KeepsRepeatedKeysApartUnderTheMark) {
  struct Case {
    std::string in;
    std::string want;  // goMarshal of the value, or the error
  };
  // The mark is put in front until the name is free: with "#a" already present, the second "a"
  // becomes "##a". A repeat inside a nested object is marked there, on its own level.
  const Case cases[] = {
      {R"({"a":1,"a":2})", R"({"a":1,"#a":2})"},
      {R"({"a":1,"a":2,"a":3})", R"({"a":1,"#a":2,"##a":3})"},
      {R"({"#a":0,"a":1,"a":2})", R"({"#a":0,"a":1,"##a":2})"},
      {R"({"x":{"k":1,"k":{"k":2,"k":3}}})", R"({"x":{"k":1,"#k":{"k":2,"#k":3}}})"},
      {R"([{"a":1},{"a":2}])", R"([{"a":1},{"a":2}])"},
      {wideObject(20, R"(,"k3":"again")"), ""},
      {"\"\xff\"", "invalid JSON: "},
      {R"("\ud800")", "invalid JSON: "},
      {R"({"a":1} x)", "invalid JSON: "},
      {std::string("{}\0junk", 7), "invalid JSON: NUL byte at offset 2"},
  };
  for (const Case& c : cases) {
    auto r = parseMarkingRepeats(c.in, "#");
    // want decides the check: this prefix stands for a failure, an empty string for the wide
    // object, and other text for the exact output. For failures just the length of want is
    // compared, so a case may give the start of the message alone.
    if (c.want.rfind("invalid JSON: ", 0) == 0) {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.error().message().substr(0, c.want.size()), c.want) << c.in;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().message();
    if (!c.want.empty()) {
      EXPECT_EQ(goMarshal(*r), c.want) << c.in;
    } else {
      // 20 members and the repeat, which is added at the end under "#k3" while "k3" keeps its
      // first value.
      EXPECT_EQ(r->size(), 21u);
      EXPECT_EQ((*r)["k3"], 3);
      EXPECT_EQ((*r)["#k3"], "again");
      EXPECT_EQ(r->items().begin().key(), "k0");
    }
  }
}

TEST(ParseWithComments, CommentsAndTrailingCommas) {
  // Comment marks inside strings have to stay, also after an escaped quote. Both trailing commas
  // are followed by a comment, so the reader has to look past it to find the closing bracket.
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
  // One comma after a value is tolerated. A second one, or one with no value before it, is still
  // an error.
  EXPECT_FALSE(parseWithComments("[1,,]").ok());
  EXPECT_FALSE(parseWithComments("[,]").ok());
}

}  // namespace
}  // namespace tollvane::base
