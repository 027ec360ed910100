/*
 * Exercises the command-line option parser from single words up to the complete help text. Options
 * are defined on a set, which returns a pointer to each value; Parse then fills those values in
 * and leaves the remaining words in Args(). Errors are returned to the caller and also printed
 * with the usage to the set's output, unless that output is null. Most tests start from a fresh
 * fixture, so values from one parse do not leak into the next.
 */
#include "base/flags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace tollvane::base {
namespace {

using namespace std::chrono_literals;

// A set with one option of each kind, writing its messages to `out`.
struct Fixture {
  // The order of the members matters: the option pointers are initialised through fs, so fs has to
  // be declared before them.
  std::ostringstream out;
  FlagSet fs{"version"};
  // The word in backquotes names the value in the help, which prints "-format format" and drops
  // the quotes.
  std::string* format = fs.String("format", "text", "output `format`");
  bool* verbose = fs.Bool("v", false, "verbose");
  bool* check = fs.Bool("check", true, "check for updates");
  int64_t* count = fs.Int("count", 0, "how many");
  double* ratio = fs.Float("ratio", 0.5, "a ratio");
  std::chrono::nanoseconds* timeout = fs.Duration("timeout", 30s, "time-out\nsecond line");
  Fixture() { fs.setOutput(&out); }
};

TEST(FlagSet, ParsesBothDashFormsAndValueForms) {
  Fixture f;
  // One dash and two mean the same, and a value may follow "=" or be the next word. Here 0x1F
  // gives 31, -2.5e1 gives -25 and 1m30s gives 90 seconds.
  Error err = f.fs.Parse(
      {"--format=json", "-v", "-check=false", "-count", "0x1F", "--ratio", "-2.5e1", "-timeout=1m30s", "rest", "-v2"});
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(*f.format, "json");
  EXPECT_TRUE(*f.verbose);
  EXPECT_FALSE(*f.check);
  EXPECT_EQ(*f.count, 31);
  EXPECT_EQ(*f.ratio, -25.0);
  EXPECT_EQ(*f.timeout, 90s);
  EXPECT_EQ(f.fs.Args(), (std::vector<std::string>{"rest", "-v2"}));  // parsing stops at "rest"
  EXPECT_TRUE(f.fs.Visited("format"));
  // Having a default is not enough to count as visited; the option must have been given.
  EXPECT_FALSE(Fixture().fs.Visited("format"));
  EXPECT_EQ(f.out.str(), "");
}

TEST(FlagSet, StopsAtDoubleDashAndLoneDash) {
  Fixture f;
  // The "--" ends the options and is dropped, while the lone "-" below also ends them but stays as
  // the first positional word.
  ASSERT_FALSE(f.fs.Parse({"-v", "--", "-count", "3"}));
  EXPECT_EQ(f.fs.Args(), (std::vector<std::string>{"-count", "3"}));
  EXPECT_EQ(*f.count, 0);

  Fixture g;
  ASSERT_FALSE(g.fs.Parse({"-", "-v"}));
  EXPECT_EQ(g.fs.Args(), (std::vector<std::string>{"-", "-v"}));
  EXPECT_FALSE(*g.verbose);

  // A bool option never takes the next word: "false" is positional.
  Fixture h;
  ASSERT_FALSE(h.fs.Parse({"-v", "false"}));
  EXPECT_TRUE(*h.verbose);
  EXPECT_EQ(h.fs.Args(), (std::vector<std::string>{"false"}));

  // A value may itself start with a dash, and may be empty.
  Fixture k;
  // The -v is taken as the value of -format, so verbose stays false. The later --format= then
  // replaces that value, as the last occurrence wins.
  ASSERT_FALSE(k.fs.Parse({"-format", "-v", "-count=-3", "--format="}));
  EXPECT_EQ(*k.format, "");
  EXPECT_EQ(*k.count, -3);
  EXPECT_FALSE(*k.verbose);
}

TEST(FlagSet, ErrorsArePrintedWithUsageAndReturned) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Messages name an option with one dash however it was typed, but a syntax error repeats the
  // word unchanged. A number that is well formed but too large is told apart from one that cannot
  // be parsed, and a duration without a unit, such as 5, is a parse error.
  const Case cases[] = {
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"--nope=1"}, "flag provided but not defined: -nope"},
      {{"-count", "x"}, R"(invalid value "x" for flag -count: parse error)"},
      {{"-count=99999999999999999999"}, R"(invalid value "99999999999999999999" for flag -count: value out of range)"},
      {{"-ratio=1e400"}, R"(invalid value "1e400" for flag -ratio: value out of range)"},
      {{"-timeout=5"}, R"(invalid value "5" for flag -timeout: parse error)"},
      {{"-check=maybe"}, R"(invalid boolean value "maybe" for -check: parse error)"},
      {{"-format"}, "flag needs an argument: -format"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-=x"}, "bad flag syntax: -=x"},
      // A word too long to be stored inline, which the parser once read after
      // dropping it.
      {{"---a-rather-long-option-name=with-a-value", "rest"},
       "bad flag syntax: ---a-rather-long-option-name=with-a-value"},
  };
  for (const auto& c : cases) {
    Fixture f;
    Error err = f.fs.Parse(c.args);
    ASSERT_TRUE(err) << c.message;
    EXPECT_EQ(err.message(), c.message);
    EXPECT_FALSE(is(err, ErrHelp));
    // rfind with position 0 matches only at the start, so the message must be printed first and
    // the usage directly after it.
    EXPECT_EQ(f.out.str().rfind(c.message + "\nUsage of version:\n", 0), 0u) << f.out.str();
  }
}

TEST(FlagSet, HelpPrintsUsageAndReturnsErrHelp) {
  // Options are listed by name, not in the order they were defined. A default is shown only when
  // it is not the zero value, so -count and -v have none, and text defaults are quoted. The
  // one-letter switch keeps its help on the same line.
  const std::string want =
      "Usage of version:\n"
      "  -check\n"
      "    \tcheck for updates (default true)\n"
      "  -count int\n"
      "    \thow many\n"
      "  -format format\n"
      "    \toutput format (default \"text\")\n"
      "  -ratio float\n"
      "    \ta ratio (default 0.5)\n"
      "  -timeout duration\n"
      "    \ttime-out\n"
      "    \tsecond line (default 30s)\n"
      "  -v\tverbose\n";
  for (const char* word : {"-h", "-help", "--help", "--h"}) {
    Fixture f;
    // Parsing ends at the help word, so the undefined -nope after it is not reported.
    Error err = f.fs.Parse({"-v", word, "-nope"});
    EXPECT_TRUE(is(err, ErrHelp)) << word;
    EXPECT_EQ(err.message(), "flag: help requested");
    EXPECT_EQ(f.out.str(), want) << word;
  }
  // Output sent nowhere: nothing printed, same result.
  FlagSet quiet("auth credential");
  quiet.setOutput(nullptr);
  EXPECT_TRUE(is(quiet.Parse({"--help"}), ErrHelp));
  EXPECT_EQ(quiet.Parse({"-x"}).message(), "flag provided but not defined: -x");
  // A custom usage replaces the default text.
  Fixture c;
  int calls = 0;
  c.fs.setUsage([&] { ++calls; });
  EXPECT_TRUE(is(c.fs.Parse({"-h"}), ErrHelp));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(c.out.str(), "");
  // An option really named "help" is an ordinary option.
  FlagSet own("x");
  // Once defined, the option takes the place of the built-in help request, so Parse returns no
  // error.
  bool* help = own.Bool("help", false, "");
  EXPECT_FALSE(own.Parse({"--help"}));
  EXPECT_TRUE(*help);
}

TEST(FlagSet, NumberSyntax) {
  // A leading 0 means octal, so 017 is 15. Underscores may stand between digits or right after a
  // base prefix, as in 0x_1F, which is 31.
  const std::pair<std::string, int64_t> ints[] = {
      {"42", 42},
      {"-42", -42},
      {"+7", 7},
      {"0x_1F", 31},
      {"0o17", 15},
      {"017", 15},
      {"0b101", 5},
      {"1_000", 1000},
      {"0", 0},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
  };
  for (const auto& [text, want] : ints) {
    FlagSet fs("n");
    fs.setOutput(nullptr);
    int64_t* v = fs.Int("n", 0, "");
    ASSERT_FALSE(fs.Parse({"-n=" + text})) << text;
    EXPECT_EQ(*v, want) << text;
  }
  // The 8 in "08" is not an octal digit, "0x" has no digits at all, and the last number is one
  // more than INT64_MAX.
  for (const char* bad : {"", "1_", "_1", "1__0", "08", "0x", "1.5", "9223372036854775808"}) {
    FlagSet fs("n");
    fs.setOutput(nullptr);
    fs.Int("n", 0, "");
    EXPECT_TRUE(fs.Parse({std::string("-n=") + bad})) << bad;
  }
  // The exponent of a hexadecimal number is a power of two, so 0x1p-2 is 1/4. A value too small to
  // represent, 1e-400, becomes 0 without an error, whereas 1e400 is refused as out of range.
  const std::pair<std::string, double> floats[] = {
      {"1.5", 1.5},        {".5", 0.5},       {"5.", 5},
      {"1e3", 1000},       {"-1E-2", -0.01},  {"0x1p-2", 0.25},
      {"1_000.5", 1000.5}, {"Inf", INFINITY}, {"-infinity", -INFINITY},
      {"1e-400", 0},
  };
  for (const auto& [text, want] : floats) {
    FlagSet fs("f");
    fs.setOutput(nullptr);
    double* v = fs.Float("f", 0, "");
    ASSERT_FALSE(fs.Parse({"-f=" + text})) << text;
    EXPECT_EQ(*v, want) << text;
  }
  // A hexadecimal number needs its p exponent, so "0x1" fails here although the integer option
  // accepts that form.
  for (const char* bad : {"", "1e", "e3", ".", "0x1", "1.5x", "+nan", "1,5", " 1"}) {
    FlagSet fs("f");
    fs.setOutput(nullptr);
    fs.Float("f", 0, "");
    EXPECT_TRUE(fs.Parse({std::string("-f=") + bad})) << bad;
  }
  // NaN does not compare equal even to itself, so it cannot be a row in the table above.
  FlagSet fs("f");
  double* nan = fs.Float("f", 0, "");
  ASSERT_FALSE(fs.Parse({"-f=NaN"}));
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(FlagSet, RepeatedTextOptionCollectsEveryValueInOrder) {
  std::ostringstream out;
  FlagSet fs("seller add-key");
  fs.setOutput(&out);
  std::vector<std::string>* keys = fs.Strings("key", "one key per occurrence");
  // Empty and repeated values are kept, so four occurrences give four entries.
  ASSERT_FALSE(fs.Parse({"--key", "b", "-key=a", "--key", "", "--key=b", "rest"}));
  EXPECT_EQ(*keys, (std::vector<std::string>{"b", "a", "", "b"}));
  EXPECT_TRUE(fs.Visited("key"));
  EXPECT_EQ(fs.Args(), std::vector<std::string>{"rest"});
  EXPECT_EQ(fs.Parse({"--key"}).message(), "flag needs an argument: -key");
  // The help text has no backquoted word, so the value is shown under the general name "value".
  fs.PrintDefaults(out);
  EXPECT_NE(out.str().find("  -key value\n    \tone key per occurrence\n"), std::string::npos) << out.str();
}

TEST(NoPositional, ListsTheWords) {
  EXPECT_FALSE(noPositional({}));
  EXPECT_EQ(noPositional({"a", "b"}).message(), "unexpected positional arguments: [a b]");
}

}  // namespace
}  // namespace tollvane::base
