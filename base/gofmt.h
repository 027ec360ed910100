// Text formatting with the rules the product's messages assume: Go-style %q
// quoting, %v of lists, shortest float text, durations ("1m30s"), RFC 3339
// with the local offset, and terminal display width.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace tollvane::base {

// One argument of goSprintf / errorf.
struct FmtArg {
  using Value = std::variant<std::string, std::int64_t, std::uint64_t, double, bool, std::vector<std::string>, Error>;
  Value v;
  FmtArg(const char* s) : v(std::string(s ? s : "")) {}               // NOLINT
  FmtArg(std::string_view s) : v(std::string(s)) {}                   // NOLINT
  FmtArg(const std::string& s) : v(s) {}                              // NOLINT
  FmtArg(int x) : v(static_cast<std::int64_t>(x)) {}                  // NOLINT
  FmtArg(long x) : v(static_cast<std::int64_t>(x)) {}                 // NOLINT
  FmtArg(long long x) : v(static_cast<std::int64_t>(x)) {}            // NOLINT
  FmtArg(unsigned x) : v(static_cast<std::uint64_t>(x)) {}            // NOLINT
  FmtArg(unsigned long x) : v(static_cast<std::uint64_t>(x)) {}       // NOLINT
  FmtArg(unsigned long long x) : v(static_cast<std::uint64_t>(x)) {}  // NOLINT
  FmtArg(double x) : v(x) {}                                          // NOLINT
  FmtArg(bool x) : v(x) {}                                            // NOLINT
  FmtArg(std::vector<std::string> x) : v(std::move(x)) {}             // NOLINT
  FmtArg(const Error& e) : v(e) {}                                    // NOLINT
};

// Go's fmt.Sprintf for the verbs the product's texts use: %s %v %q %d %w %g
// %f (with width/precision such as %.2f, %5d, %-10s), %x, %t, %%.
// Missing arguments print "%!v(MISSING)", extra ones "%!(EXTRA ...)", a verb
// that does not fit its argument "%!d(string=x)", as Go does. %w prints an
// error's text here (Go would print a marker); only errorf wraps with it.
// Also %c %o %b %e %G and the flags + - # 0 and blank, and '*' widths.
// Explicit argument indexes pick an argument out of order: "%[2]s %[1]q",
// "%-6[1]s", "%[2]*[1]d"; a bad index prints "%!d(BADINDEX)", and a format
// that uses indexes gets no EXTRA report for arguments it leaves out.
std::string goSprintf(std::string_view format, std::initializer_list<FmtArg> args);

// An error from a format; the argument printed by %w stays reachable as the
// cause (is / as see through it). With several %w only the first is kept as
// the cause. Without %w the error has no cause.
Error errorf(std::string_view format, std::initializer_list<FmtArg> args);

// %q: double-quoted, with Go's escapes (\a \b \f \n \r \t \v \\ \", \xNN for
// invalid UTF-8 bytes, \uXXXX / \UXXXXXXXX for non-printable runes).
std::string quote(std::string_view s);

// quote, but runes outside ASCII are escaped too (%+q).
std::string quoteASCII(std::string_view s);
// Whether a rune prints as itself in quote (letters, marks, numbers,
// punctuation, symbols and the ASCII space).
bool isPrint(char32_t r);

// %v of a list of texts: "[a b c]"; an empty list is "[]".
std::string formatList(const std::vector<std::string>& items);

// Shortest text that reads back to the same double, as %v / %g print it
// ("1", "0.5", "1e+21", "1.5e-07"; NaN as "NaN", infinities as "+Inf"/"-Inf").
std::string formatFloat(double v);
// strconv.FormatFloat(v, fmt, prec, 64) for fmt 'e', 'E', 'f', 'g', 'G'
// (prec -1 = the fewest digits that read back exactly).
std::string formatFloat(double v, char fmt, int prec);
// The float text of a JSON number as Go's encoding/json writes it
// (no exponent between 1e-6 and 1e21; "1e-7", "1e+21" outside).
std::string formatJSONFloat(double v);

// Duration text: "0s", "1.5s", "1m30s", "2h0m0s", "250ms", "1µs", "-3s".
std::string formatDuration(std::chrono::nanoseconds d);
// Reads a duration text such as "300ms", "-1.5h" or "2h45m" (units ns, us,
// µs, ms, s, m, h; a bare "0" is allowed). Errors read like
// `time: invalid duration "x"`.
Result<std::chrono::nanoseconds> parseDuration(std::string_view s);

// RFC 3339 with milliseconds and the local offset: "2026-12-14T08:19:20.123+01:00"
// ("Z" when the local offset is zero).
std::string formatRFC3339Millis(std::chrono::system_clock::time_point t);
// RFC 3339 with up to nine fractional digits (trailing zeros dropped, no
// point for whole seconds) and the local offset: "2026-12-14T08:19:20.5+01:00".
std::string formatRFC3339Nano(std::chrono::system_clock::time_point t);
// RFC 3339 in UTC with whole seconds: "2026-12-14T08:19:20Z".
std::string formatRFC3339UTC(std::chrono::system_clock::time_point t);
// RFC 3339 in the local time zone with whole seconds: "2026-12-14T08:19:20+01:00".
std::string formatRFC3339Local(std::chrono::system_clock::time_point t);
// Reads an RFC 3339 date-time ("2026-12-14T08:19:20Z", fractional seconds
// and a "+01:00" offset optional) as nanoseconds since the Unix epoch in UTC;
// nothing for any other text.
std::optional<std::int64_t> parseRFC3339Nanos(std::string_view s);

// Columns a UTF-8 text takes on a terminal (East Asian wide and emoji runes
// count 2, combining marks 0).
std::size_t displayWidth(std::string_view utf8);
// The text followed by blanks up to `cells` terminal columns (unchanged when
// it is that wide already): left-aligned columns that line up with wide runes.
std::string padCells(std::string_view utf8, std::size_t cells);

// Whether s is valid UTF-8.
bool validUTF8(std::string_view s);
// s with each byte that is not part of valid UTF-8 replaced by U+FFFD; valid
// text comes back unchanged.
std::string lossyUTF8(std::string_view s);

// The rune starting at s[i] and its length in bytes. An invalid or truncated
// sequence gives U+FFFD with length 1 (the next byte starts a new attempt).
struct DecodedRune {
  char32_t rune;
  std::size_t size;
};
DecodedRune decodeRune(std::string_view s, std::size_t i);
// Appends the UTF-8 encoding of r (U+FFFD for surrogates and values past U+10FFFF).
void appendRune(std::string& out, char32_t r);
// Number of runes, counting each invalid byte as one.
std::size_t runeCount(std::string_view s);

}  // namespace tollvane::base
