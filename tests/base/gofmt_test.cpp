/*
 * Pins the formatting and text helpers to exact output, largely the text that Go's own formatting
 * gives. Most tests walk a table of inputs and wanted strings, so a new case is usually one more
 * row. The errorf checks go further and follow the cause chain, to show that wrapping keeps the
 * original error reachable. The time checks change the TZ variable of the whole process through a
 * guard object, so they must not overlap with other threads that use local time.
 */
#include "base/gofmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>

namespace tollvane::base {
namespace {

using namespace std::chrono_literals;

// A fixed identity to look for: is() has to find it under the layers that wrap and errorf put
// around it.
const Sentinel ErrBoom{"boom"};

struct SprintfCase {
  const char* format;
  std::vector<FmtArg> args;
  const char* want;
};

// The length of an initializer list is fixed when compiling, so a vector cannot be passed on
// directly and each size needs its own call.
std::string sprintfVec(const char* format, const std::vector<FmtArg>& a) {
  // goSprintf takes an initializer list; spell out the arities the table uses.
  switch (a.size()) {
    case 0: return goSprintf(format, {});
    case 1: return goSprintf(format, {a[0]});
    case 2: return goSprintf(format, {a[0], a[1]});
    case 3: return goSprintf(format, {a[0], a[1], a[2]});
    case 4: return goSprintf(format, {a[0], a[1], a[2], a[3]});
    case 5: return goSprintf(format, {a[0], a[1], a[2], a[3], a[4]});
    // No row wants this text, so a row with six arguments fails visibly until a case for that size
    // is added above.
    default: return "too many";
  }
}

TEST(GoSprintf, VerbsFlagsWidthPrecision) {
  const double inf = std::numeric_limits<double>::infinity();
  // Some rows worth tracing: "%08.3f" of -3.14159 puts the sign first and fills with zeros to
  // eight columns, "-003.142". "%.0f" rounds ties to even, so 0.5, 1.5 and 2.5 give 0, 2 and 2.
  // 2.675 gives 2.67 because the nearest double lies just below it. "%*d" with 5 and 42 takes the
  // width from the first argument. Misuse does not fail the call: it leaves a marker such as
  // "%!d(MISSING)" in the text.
  const SprintfCase cases[] = {
      // texts
      {"%s|%v", {"a", "b"}, "a|b"},
      {"%q", {"a\"b\n\t\\"}, R"("a\"b\n\t\\")"},
      {"%-10s|", {"abc"}, "abc       |"},
      {"%10s|", {"abc"}, "       abc|"},
      {"%5s|", {"日本"}, "   日本|"},  // width counts runes
      {"%.2s", {"héllo"}, "hé"},
      {"%x %X", {"hi", "hi"}, "6869 6869"},
      {"%+q", {"é"}, R"("\u00e9")"},
      // integers
      {"%d %v", {42, -7}, "42 -7"},
      {"%5d|%-5d|", {42, 42}, "   42|42   |"},
      {"%05d", {-42}, "-0042"},
      {"%+d % d", {5, 5}, "+5  5"},
      {"%x %X %#x %o %b", {255, 255, 255, 8, 5}, "ff FF 0xff 10 101"},
      {"%.3d|%.0d|", {7, 0}, "007||"},
      {"%c %q", {65, 0x65e5}, "A '日'"},
      {"%d", {std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
      {"%d", {std::numeric_limits<std::uint64_t>::max()}, "18446744073709551615"},
      {"%*d|%-*d|", {5, 42, 3, 7}, "   42|7  |"},
      // floats
      {"%v %v %v", {1.0, 0.5, 1e21}, "1 0.5 1e+21"},
      {"%v %v", {1.5e-7, 123456789.0}, "1.5e-07 1.23456789e+08"},
      {"%g %g %g", {100000.0, 1e6, 0.0001}, "100000 1e+06 0.0001"},
      {"%.2f %.2f %.0f %.0f %.0f", {3.14159, 2.675, 0.5, 1.5, 2.5}, "3.14 2.67 0 2 2"},
      {"%8.3f|%08.3f|%+.1f", {-3.14159, -3.14159, 2.0}, "  -3.142|-003.142|+2.0"},
      {"%e %.3g %.3g", {1234.5678, 1234.5678, 0.0001234}, "1.234568e+03 1.23e+03 0.000123"},
      {"%f", {1e21}, "1000000000000000000000.000000"},
      {"%v %v %v %5.1f|", {std::nan(""), inf, -inf, std::nan("")}, "NaN +Inf -Inf   NaN|"},
      {"%v", {-0.0}, "-0"},
      // bools, lists, percent
      {"%t %v", {true, false}, "true false"},
      {"%v %q %v",
       {std::vector<std::string>{"a", "b"}, std::vector<std::string>{"a", "b"}, std::vector<std::string>{}},
       R"([a b] ["a" "b"] [])"},
      {"100%%", {}, "100%"},
      // errors
      {"%v|%s|%q", {Error::New("x"), Error::New("y"), Error::New("z")}, R"(x|y|"z")"},
      {"%v", {Error()}, "<nil>"},
      // Go's in-band error markers
      {"%s %d", {"a"}, "a %!d(MISSING)"},
      {"%s", {"a", 5}, "a%!(EXTRA int=5)"},
      {"x", {"a", true}, "x%!(EXTRA string=a, bool=true)"},
      {"%d|%s|%z", {"x", 5, true}, "%!d(string=x)|%!s(int=5)|%!z(bool=true)"},
      {"%s", {1.5}, "%!s(float64=1.5)"},
      {"%w", {"x"}, "%!w(string=x)"},
      {"abc%", {}, "abc%!(NOVERB)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sprintfVec(c.format, c.args), c.want) << "format " << c.format;
  }
}

// Explicit argument indexes, with the results Go's fmt gives.
TEST(GoSprintf, ExplicitArgumentIndexes) {
  // Indexes count from 1, and one may stand before each "*" and before the verb. In
  // "%[3]*.[2]*[1]f" with 12.0, 2 and 6, the width is argument 3 (6), the precision argument 2 (2)
  // and the value argument 1, giving " 12.00". A bad index spoils its own verb and does not move
  // the sequence: "%d %[3]d %d" with 1 and 2 still prints 2 at the end.
  const SprintfCase cases[] = {
      {"%[1]d", {1}, "1"},
      {"%[2]d", {2, 1}, "1"},
      {"%[2]d %[1]d", {1, 2}, "2 1"},
      {"%[1]s needs %[2]q; install %[2]s or %[1]s", {"a", "b c"}, R"(a needs "b c"; install b c or a)"},
      // After an index, plain verbs continue with the next argument.
      {"%[2]s %s", {"x", "y", "z"}, "y z"},
      {"%d %d %d %#[1]o %#o %#o", {11, 12, 13}, "11 12 13 013 014 015"},
      {"%d %d %d %#[1]o %#o %#o %#o", {11, 12, 13}, "11 12 13 013 014 015 %!o(MISSING)"},
      // Width and precision with and from indexed arguments.
      {"%-6[1]s|%5.1[2]f|", {"ab", 2.25}, "ab    |  2.2|"},
      // Flags, width and precision go before the index, as in Go.
      {"%[1]-6s|%[2]5.1f|", {"ab", 2.25}, "%!-(string=ab)6s|%!f(BADINDEX)|"},
      {"%[2]*[1]d", {2, 5}, "    2"},
      {"%[3]*.[2]*[1]f", {12.0, 2, 6}, " 12.00"},
      {"%[1]*.[2]*[3]f", {6, 2, 12.0}, " 12.00"},
      {"%[1]*[3]f", {10, 99, 12.0}, " 12.000000"},
      {"%.[1]*[3]f", {6, 99, 12.0}, "12.000000"},
      {"%[1]*.[3]f", {6, 3, 12.0}, "    12"},
      // Unused arguments are not reported once the format reorders.
      {"%[1]s", {"x", "y"}, "x"},
      // Bad indexes.
      {"%[d", {2, 1}, "%!d(BADINDEX)"},
      {"%]d", {2, 1}, "%!](int=2)d%!(EXTRA int=1)"},
      {"%[]d", {2, 1}, "%!d(BADINDEX)"},
      {"%[0]d", {2, 1}, "%!d(BADINDEX)"},
      {"%[-3]d", {2, 1}, "%!d(BADINDEX)"},
      {"%[99]d", {2, 1}, "%!d(BADINDEX)"},
      {"%[99999999999]d", {2, 1}, "%!d(BADINDEX)"},
      {"%[4]s", {"x"}, "%!s(BADINDEX)"},
      {"%[3]", {2, 1}, "%!(NOVERB)"},
      {"%[1].2d", {5, 6}, "%!d(BADINDEX)"},
      {"%[1]2d", {2, 1}, "%!d(BADINDEX)"},
      {"%3.[2]d", {7}, "%!d(BADINDEX)"},
      {"%.[2]d", {7}, "%!d(BADINDEX)"},
      {"%[5]d %[2]d %d", {1, 2, 3}, "%!d(BADINDEX) 2 3"},
      {"%d %[3]d %d", {1, 2}, "1 %!d(BADINDEX) 2"},  // a bad index leaves the sequence alone
      {"%.[]", {}, "%!](BADINDEX)"},
      {"%[1]%|%[1]s", {"a"}, "%|a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sprintfVec(c.format, c.args), c.want) << "format " << c.format;
  }

  // errorf keeps an indexed %w as the cause.
  Error e = errorf("%[2]s: %[1]w", {wrap(ErrBoom, "read"), "cfg"});
  EXPECT_EQ(e.message(), "cfg: read: boom");
  EXPECT_TRUE(is(e, ErrBoom));
}

TEST(Errorf, WrapKeepsCauseReachable) {
  // Builds a chain of two links, "read file" over ErrBoom, so that is() below has to look deeper
  // than the direct cause.
  Error inner = wrap(ErrBoom, "read file");
  Error e = errorf("load %q: %w", {"cfg.json", inner});
  EXPECT_EQ(e.message(), R"(load "cfg.json": read file: boom)");
  EXPECT_TRUE(is(e, ErrBoom));
  // The direct cause is the wrapped error with its full text, not the innermost sentinel.
  EXPECT_EQ(e.cause().message(), "read file: boom");

  // Without %w (or with %v) nothing is wrapped.
  Error plain = errorf("load: %v", {inner});
  EXPECT_EQ(plain.message(), "load: read file: boom");
  EXPECT_FALSE(is(plain, ErrBoom));
  // An empty Error converts to false, which is how the absence of a cause shows.
  EXPECT_FALSE(plain.cause());

  // %w of a non-error is a marker, not a wrap.
  Error bad = errorf("x %w", {"text"});
  EXPECT_EQ(bad.message(), "x %!w(string=text)");
  // A wrong argument for %w still yields a usable error with the marker in its text; it simply has
  // nothing to unwrap.
  EXPECT_FALSE(bad.cause());
}

TEST(Quote, GoEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x01\x1b\x7f", 4), R"("\x00\x01\x1b\x7f")"},
      {"\xff\xfe", R"("\xff\xfe")"},  // invalid UTF-8 byte by byte
      {"\xe6\x97", R"("\xe6\x97")"},  // truncated sequence
      {"é日本😀", "\"é日本😀\""},       // printable runes stay
      {"\u00a0\u200b\u2028\ufeff", R"("\u00a0\u200b\u2028\ufeff")"},
      {"\U000E0001\U000F0000", R"("\U000e0001\U000f0000")"},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD is printable
      // Unassigned code points and noncharacters are escaped.
      {"a\u0378b\u0379", R"("a\u0378b\u0379")"},
      {"\U0002FFFE\U000E0080\uFFFF\U0010FFFF", R"("\U0002fffe\U000e0080\uffff\U0010ffff")"},
      // Format characters and spaces other than U+0020 are escaped; marks,
      // symbols and recently assigned letters print as themselves.
      {"\u00ad\u0600\u3000", R"("\u00ad\u0600\u3000")"},
      {"e\u0301 \U0001F9FF \U0001FAE8 \U0001E030", "\"e\u0301 \U0001F9FF \U0001FAE8 \U0001E030\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(quote(in), want);
  EXPECT_EQ(quoteASCII("é\n😀"), R"("\u00e9\n\U0001f600")");
  EXPECT_EQ(formatList({"a", "b", "c"}), "[a b c]");
  EXPECT_EQ(formatList({}), "[]");
}

TEST(FormatFloat, ShortestAndFixed) {
  // Shortest means the fewest digits that read back as the same double, which is why 0.1 + 0.2
  // needs 17 of them. The notation depends on the decimal exponent: 123456 (exponent 5) stays
  // plain and 1234567 (exponent 6) does not; at the small end 1e-4 stays plain and 1e-5 does not.
  const std::pair<double, std::string> shortest[] = {
      {3.0, "3"},
      {0.1 + 0.2, "0.30000000000000004"},
      {100, "100"},
      {123456, "123456"},
      {1234567, "1.234567e+06"},
      {1e6, "1e+06"},
      {-2.5, "-2.5"},
      {1e-4, "0.0001"},
      {1e-5, "1e-05"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.0, "0"},
  };
  for (const auto& [v, want] : shortest) EXPECT_EQ(formatFloat(v), want) << v;
  // A precision of -1 asks for as many digits as the value needs, and 'f' rules out an exponent
  // however large the number is.
  EXPECT_EQ(formatFloat(1e21, 'f', -1), "1000000000000000000000");
  EXPECT_EQ(formatFloat(0.000001, 'e', -1), "1e-06");
  EXPECT_EQ(formatFloat(1.5, 'E', 2), "1.50E+00");
  EXPECT_EQ(formatFloat(1e100, 'e', -1), "1e+100");
  EXPECT_EQ(formatFloat(0.0, 'e', 2), "0.00e+00");
  EXPECT_EQ(formatFloat(std::nan(""), 'f', 2), "NaN");
  // Long outputs: every digit exact.
  EXPECT_EQ(formatFloat(0.1, 'e', 30), "1.000000000000000055511151231258e-01");
  const std::string big = formatFloat(-1.7976931348623157e308, 'f', 500);
  // One sign, 309 digits before the point, the point itself and 500 digits after it. A fixed-size
  // buffer meant for ordinary numbers would be too short for this.
  EXPECT_EQ(big.size(), 1u + 309 + 1 + 500);
  EXPECT_EQ(big.substr(0, 18), "-17976931348623157");
  // The first non-zero digit of this value comes 324 places after the point, so the leading zeros
  // have to be written out.
  EXPECT_EQ(formatFloat(5e-324, 'f', 400).substr(0, 6), "0.0000");
}

TEST(FormatJSONFloat, EncodingJSONText) {
  // Plain notation covers 1e-6 up to below 1e21, and an exponent is used outside that range.
  // Negative exponents drop the padding zero: 1.5e-7 here, where %v prints 1.5e-07.
  const std::pair<double, std::string> cases[] = {
      {1.0, "1"},
      {0.1, "0.1"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1e-10, "1e-10"},
      {-0.0, "-0"},
      {123456789.123, "123456789.123"},
      {-12.5, "-12.5"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(formatJSONFloat(v), want) << v;
}

TEST(Duration, FormatLikeGo) {
  // Values under a second use one unit with a fraction, so 1100ns is 1.1 microseconds. From a
  // minute up, the smaller units stay even when zero, as in "2h0m0s". The last row is the lowest
  // int64, which has no positive counterpart in that type, so the sign cannot be removed by plain
  // negation.
  const std::pair<std::chrono::nanoseconds, std::string> cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {1100ns, "1.1\u00B5s"},
      {2200us, "2.2ms"},
      {250ms, "250ms"},
      {1500ms, "1.5s"},
      {90s, "1m30s"},
      {2h, "2h0m0s"},
      {-3s, "-3s"},
      {1h + 2min + 3004ms, "1h2m3.004s"},
      {std::chrono::nanoseconds(std::numeric_limits<std::int64_t>::min()), "-2562047h47m16.854775808s"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(formatDuration(d), want);
}

TEST(Duration, Parse) {
  // Parts add up: "1h0.5m" is 3600s plus 30s, 3630s. Digits may be missing on one side of the
  // point, as in "1.s" and ".5s", and "0" is accepted without a unit.
  const std::pair<std::string, std::chrono::nanoseconds> ok[] = {
      {"300ms", 300ms}, {"-1.5h", -90min}, {"2h45m", 165min}, {"1.5\u00B5s", 1500ns}, {"1.5us", 1500ns},
      {"0", 0ns},       {"+5s", 5s},       {"1.s", 1s},       {".5s", 500ms},         {"1h0.5m", 3630s},
  };
  for (const auto& [text, want] : ok) {
    auto r = parseDuration(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error().message();
    EXPECT_EQ(*r, want) << text;
  }
  // ".s" has digits on neither side of the point. "9999999999h" is well formed but exceeds what
  // int64 nanoseconds can hold, and it gets the same message as bad syntax.
  const std::pair<std::string, std::string> bad[] = {
      {"", R"(time: invalid duration "")"},
      {"1", R"(time: missing unit in duration "1")"},
      {"1x", R"(time: unknown unit "x" in duration "1x")"},
      {".s", R"(time: invalid duration ".s")"},
      {"-", R"(time: invalid duration "-")"},
      {"9999999999h", R"(time: invalid duration "9999999999h")"},
  };
  for (const auto& [text, want] : bad) {
    auto r = parseDuration(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().message(), want);
  }
}

// Sets TZ for the test's duration.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    // The value is copied into old_ before setenv runs, because the pointer from getenv may not
    // stay valid after the environment changes.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library read TZ again; changing the variable alone need not affect later
    // conversions.
    tzset();
  }
  ~ScopedTZ() {
    // An unset TZ and an empty one mean different things to the C library, so the optional records
    // which of them to restore.
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// Each zone lives in its own block, so its guard restores TZ before the next one saves it.
TEST(Time, RFC3339) {
  // 2026-12-14T08:19:20.123Z
  const auto t = std::chrono::system_clock::time_point(1797236360123ms);
  {
    ScopedTZ tz("UTC0");
    EXPECT_EQ(formatRFC3339Millis(t), "2026-12-14T08:19:20.123Z");
    // One millisecond before the epoch belongs to the previous second. Rounding toward zero would
    // give second 0 with a negative fraction instead of 23:59:59.999.
    EXPECT_EQ(formatRFC3339Millis(std::chrono::system_clock::time_point(-1ms)), "1969-12-31T23:59:59.999Z");
  }
  {
    ScopedTZ tz("XYZ-05:30");  // POSIX: five and a half hours east of UTC
    EXPECT_EQ(formatRFC3339Millis(t), "2026-12-14T13:49:20.123+05:30");
    // The local zone has no effect on this form, and the 123 milliseconds are dropped.
    EXPECT_EQ(formatRFC3339UTC(t), "2026-12-14T08:19:20Z");
  }
  {
    ScopedTZ tz("ABC+03");
    // Three decimals are written even when they are zero. In POSIX notation "+03" lies west of
    // UTC, so 08:19:20 becomes 05:19:20 with the offset -03:00.
    EXPECT_EQ(formatRFC3339Millis(t - 123ms), "2026-12-14T05:19:20.000-03:00");
  }
}

TEST(DisplayWidth, TerminalColumns) {
  // The width is neither bytes nor runes: "日本語" is 9 bytes and 3 runes but 6 columns. Combining
  // marks, the escape character and the zero-width space take no column, and an invalid byte takes
  // one.
  const std::pair<std::string, std::size_t> cases[] = {
      {"abc", 3},     {"日本語", 6},   {"한국어", 6}, {"é", 1},
      {"e\u0301", 1}, {"😀", 2},        {"\x1b", 0},   {"\uFF71", 1},  // half-width katakana
      {"\uFF21", 2},  {"a\u200Bb", 2}, {"\xff", 1},   {"", 0},
  };
  for (const auto& [s, want] : cases) EXPECT_EQ(displayWidth(s), want) << s;
}

TEST(UTF8, ValidityAndDecoding) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"é日😀", true},
      {"\xc0\x80", false},          // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\xe6\x97", false},          // truncated
      {"\x80", false},
  };
  for (const auto& [s, want] : cases) EXPECT_EQ(validUTF8(s), want) << quote(s);
  // The second argument is the byte offset to decode at, and size tells how far to move on to
  // reach the next rune.
  auto d = decodeRune("\xe6\x97\xa5x", 0);
  EXPECT_EQ(d.rune, U'日');
  EXPECT_EQ(d.size, 3u);
  d = decodeRune("\xe6\x97x", 0);
  EXPECT_EQ(d.rune, 0xFFFDu);
  // A bad sequence uses up one byte, so a caller's loop still advances. The size also tells it
  // from a real U+FFFD, which takes three bytes.
  EXPECT_EQ(d.size, 1u);
  // The invalid byte counts as one rune: a, the bad byte and 日 make 3.
  EXPECT_EQ(runeCount("a\xff日"), 3u);
  std::string s;
  appendRune(s, 0x1F600);
  // A surrogate has no valid UTF-8 form, so U+FFFD is appended in its place and the string stays
  // valid.
  appendRune(s, 0xD800);
  EXPECT_EQ(s, "😀\uFFFD");
  // Every length's first and last rune reads back whole.
  for (char32_t r : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    // The leading "x" makes decoding start at offset 1, which would expose code that reads from
    // the beginning. It is also why 1 is subtracted from the size below.
    std::string one = "x";
    appendRune(one, r);
    auto back = decodeRune(one, 1);
    EXPECT_EQ(back.rune, r) << std::hex << static_cast<unsigned>(r);
    EXPECT_EQ(back.size, one.size() - 1) << std::hex << static_cast<unsigned>(r);
  }
}

// Each byte outside valid UTF-8 becomes one U+FFFD; everything else, a U+FFFD
// that was sent as such included, stays byte for byte.
TEST(UTF8, LossyReplacesEachBadByteOnly) {
  // "\xff" and "b" are separate literals because b is a hex digit and would otherwise be read as
  // part of the escape.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain \\u00e9", "plain \\u00e9"},
      {"\xe6\x97\xa5\xef\xbf\xbd", "\xe6\x97\xa5\xef\xbf\xbd"},
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"\xe6\x97x", "\xef\xbf\xbd\xef\xbf\xbdx"},        // truncated: one per byte
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // an encoded surrogate
  };
  // The input is quoted in the failure message because raw invalid bytes would not be readable
  // there.
  for (const auto& [in, want] : cases) EXPECT_EQ(lossyUTF8(in), want) << quote(in);
}

}  // namespace
}  // namespace tollvane::base
