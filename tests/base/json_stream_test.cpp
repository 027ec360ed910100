#include "base/json_stream.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>

namespace tollvane::base {
namespace {

// A stream that holds some bytes and then neither more nor an end: reading
// past them is a fault of the reader (a pipe whose writer keeps it open
// would block there).
class HeldOpen : public std::streambuf {
 public:
  explicit HeldOpen(std::string bytes) : bytes_(std::move(bytes)) {
    setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
  }
  bool readPast = false;

 protected:
  int_type underflow() override {
    readPast = true;
    return traits_type::eof();
  }

 private:
  std::string bytes_;
};

TEST(ReadJSONValueText, StopsAtTheValuesLastByte) {
  struct Case {
    std::string input, value;
  };
  const Case cases[] = {
      {R"({"kind":"bug","content":"x"})", R"({"kind":"bug","content":"x"})"},
      {" \n\t{\"a\":[1,{\"b\":\"}]\"}]}", "{\"a\":[1,{\"b\":\"}]\"}]}"},
      {R"({"s":"quote \" and backslash \\"})", R"({"s":"quote \" and backslash \\"})"},
      {R"(["[", "{", "\\\""])", R"(["[", "{", "\\\""])"},
      {R"("text with } and ]")", R"("text with } and ]")"},
      {"{}", "{}"},
  };
  for (const auto& c : cases) {
    HeldOpen buf(c.input);
    std::istream in(&buf);
    auto text = readJSONValueText(in, 65536);
    ASSERT_TRUE(text.ok()) << c.input << ": " << text.error().message();
    EXPECT_EQ(*text, c.value);
    EXPECT_FALSE(buf.readPast) << c.input;
  }
}

TEST(ReadJSONValueText, LeavesWhatFollowsOnTheStream) {
  std::istringstream in(R"({"a":1}{"b":2} 17 null)");
  EXPECT_EQ(*readJSONValueText(in, 100), R"({"a":1})");
  EXPECT_EQ(*readJSONValueText(in, 100), R"({"b":2})");
  // A bare number or literal ends at the next byte that cannot continue it,
  // or at the end of the input.
  EXPECT_EQ(*readJSONValueText(in, 100), "17");
  EXPECT_EQ(*readJSONValueText(in, 100), "null");
  std::istringstream bracketed("12]");
  EXPECT_EQ(*readJSONValueText(bracketed, 100), "12");
  EXPECT_EQ(bracketed.get(), ']');
}

TEST(ReadJSONValueText, FailsOnAnEndBeforeTheValueEndsAndPastTheLimit) {
  struct Case {
    std::string input;
    std::size_t limit;
    std::string error;
  };
  const Case cases[] = {
      {"", 10, "unexpected end of input"},
      {"   \n", 10, "unexpected end of input"},
      {R"({"a":"open)", 100, "unexpected end of input"},
      {R"({"a":[1,2])", 100, "unexpected end of input"},
      {R"({"a":"\)", 100, "unexpected end of input"},
      // Exactly at the limit is read; one byte more is not.
      {R"({"a":"12"})", 10, ""},
      {R"({"a":"123"})", 10, "longer than 10 bytes"},
      {std::string(10, ' ') + "{}", 10, "longer than 10 bytes"},
      {"1234567890", 10, ""},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    auto text = readJSONValueText(in, c.limit);
    if (c.error.empty()) {
      EXPECT_TRUE(text.ok()) << c.input;
      continue;
    }
    ASSERT_FALSE(text.ok()) << c.input;
    EXPECT_NE(text.error().message().find(c.error), std::string::npos) << c.input << ": " << text.error().message();
  }
}

}  // namespace
}  // namespace tollvane::base
