// Number, duration and time texts in the shapes Go's strconv, encoding/json
// and time packages print, so that records and messages stay byte-identical
// to what the service's other clients produce.
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

#include "base/gofmt.h"

namespace tollvane::base {

namespace {

// A decimal number 0.d[0]d[1]...d[nd-1] × 10^dp, digits without leading or
// trailing zeros (nd == 0 for zero).
struct Decimal {
  bool neg = false;
  std::string d;
  int dp = 0;
};

// Reads the text std::to_chars produced ("-1.2345e+05", "123.4500", "0e+00").
Decimal toDecimal(std::string_view text) {
  Decimal out;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    out.neg = true;
    ++i;
  }
  int intDigits = 0;
  bool afterPoint = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.') {
      afterPoint = true;
    } else if (c >= '0' && c <= '9') {
      out.d += c;
      if (!afterPoint) ++intDigits;
    } else {
      break;
    }
  }
  int exp = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negExp = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negExp = text[i++] == '-';
    for (; i < text.size(); ++i) exp = exp * 10 + (text[i] - '0');
    if (negExp) exp = -exp;
  }
  out.dp = intDigits + exp;
  std::size_t lead = out.d.find_first_not_of('0');
  if (lead == std::string::npos) {
    out.d.clear();
    out.dp = 0;
    return out;
  }
  out.d.erase(0, lead);
  out.dp -= static_cast<int>(lead);
  out.d.erase(out.d.find_last_not_of('0') + 1);
  return out;
}

// Shortest digits that read back to v, or `sig` significant digits.
Decimal decimalOf(double v, int sig) {
  // Room for the digits asked for, the sign, the point and the exponent.
  std::string buf(static_cast<std::size_t>(std::max(sig, 0)) + 32, '\0');
  char* first = buf.data();
  char* last = first + buf.size();
  std::to_chars_result r = sig < 0 ? std::to_chars(first, last, v, std::chars_format::scientific)
                                   : std::to_chars(first, last, v, std::chars_format::scientific, std::max(sig - 1, 0));
  return toDecimal(std::string_view(first, r.ptr - first));
}

// v rounded to `prec` digits after the point.
Decimal decimalFixed(double v, int prec) {
  // Up to 309 integer digits, then the point and the fraction.
  std::string buf(static_cast<std::size_t>(std::max(prec, 0)) + 320, '\0');
  char* first = buf.data();
  std::to_chars_result r = std::to_chars(first, first + buf.size(), v, std::chars_format::fixed, prec);
  return toDecimal(std::string_view(first, r.ptr - first));
}

// -d.ddddde±dd
std::string fmtE(const Decimal& d, int prec, char e) {
  std::string out;
  if (d.neg) out += '-';
  out += d.d.empty() ? '0' : d.d[0];
  if (prec > 0) {
    out += '.';
    int i = 1;
    int m = std::min(static_cast<int>(d.d.size()), prec + 1);
    if (i < m) {
      out.append(d.d, i, m - i);
      i = m;
    }
    for (; i <= prec; ++i) out += '0';
  }
  out += e;
  int exp = d.d.empty() ? 0 : d.dp - 1;
  out += exp < 0 ? '-' : '+';
  if (exp < 0) exp = -exp;
  if (exp < 10) out += '0';
  out += std::to_string(exp);
  return out;
}

// -ddddd.ddd
std::string fmtF(const Decimal& d, int prec) {
  std::string out;
  if (d.neg) out += '-';
  const int nd = static_cast<int>(d.d.size());
  if (d.dp > 0) {
    int m = std::min(nd, d.dp);
    out.append(d.d, 0, m);
    for (; m < d.dp; ++m) out += '0';
  } else {
    out += '0';
  }
  if (prec > 0) {
    out += '.';
    for (int i = 1; i <= prec; ++i) {
      int j = d.dp + i - 1;
      out += (j >= 0 && j < nd) ? d.d[j] : '0';
    }
  }
  return out;
}

}  // namespace

std::string formatFloat(double v, char fmt, int prec) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  const bool shortest = prec < 0;
  const bool upper = fmt == 'E' || fmt == 'G';
  const char lower = upper ? static_cast<char>(fmt + ('a' - 'A')) : fmt;
  Decimal d;
  if (lower == 'f') {
    d = shortest ? decimalOf(v, -1) : decimalFixed(v, prec);
    if (shortest) prec = std::max(static_cast<int>(d.d.size()) - d.dp, 0);
    return fmtF(d, prec);
  }
  if (lower == 'e') {
    d = decimalOf(v, shortest ? -1 : prec + 1);
    if (shortest) prec = std::max(static_cast<int>(d.d.size()) - 1, 0);
    return fmtE(d, prec, upper ? 'E' : 'e');
  }
  // 'g': %e for large and small exponents, else %f.
  if (!shortest && prec == 0) prec = 1;
  d = decimalOf(v, shortest ? -1 : prec);
  const int nd = static_cast<int>(d.d.size());
  if (shortest) prec = nd;
  int eprec = prec;
  if (eprec > nd && nd >= d.dp) eprec = nd;
  if (shortest) eprec = 6;
  const int exp = d.dp - 1;
  if (exp < -4 || exp >= eprec) {
    if (prec > nd) prec = nd;
    return fmtE(d, prec - 1, upper ? 'E' : 'e');
  }
  if (prec > d.dp) prec = nd;
  return fmtF(d, std::max(prec - d.dp, 0));
}

std::string formatFloat(double v) { return formatFloat(v, 'g', -1); }

std::string formatJSONFloat(double v) {
  if (!std::isfinite(v)) return "null";  // JSON has no text for these
  const double a = std::fabs(v);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    std::string s = formatFloat(v, 'e', -1);
    // "1e-07" is written "1e-7".
    const std::size_t n = s.size();
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
    return s;
  }
  return formatFloat(v, 'f', -1);
}

std::string formatDuration(std::chrono::nanoseconds d) {
  const std::int64_t ns = d.count();
  std::uint64_t u = static_cast<std::uint64_t>(ns);
  const bool neg = ns < 0;
  if (neg) u = 0 - u;

  // Digits of u / 10^prec with the fraction's trailing zeros left out.
  auto frac = [](std::uint64_t v, int prec, std::string& tail) {
    std::string digits;
    bool print = false;
    for (int i = 0; i < prec; ++i) {
      char digit = static_cast<char>('0' + v % 10);
      print = print || digit != '0';
      if (print) digits.insert(digits.begin(), digit);
      v /= 10;
    }
    if (print) tail.insert(0, "." + digits);
    return v;
  };

  std::string out;
  if (u < 1000000000ULL) {
    if (u == 0) return "0s";
    std::string unit;
    int prec;
    if (u < 1000ULL) {
      prec = 0;
      unit = "ns";
    } else if (u < 1000000ULL) {
      prec = 3;
      unit = "\u00B5s";
    } else {
      prec = 6;
      unit = "ms";
    }
    std::string tail = unit;
    u = frac(u, prec, tail);
    out = std::to_string(u) + tail;
  } else {
    std::string tail = "s";
    u = frac(u, 9, tail);
    out = std::to_string(u % 60) + tail;
    u /= 60;
    if (u > 0) {
      out = std::to_string(u % 60) + "m" + out;
      u /= 60;
      if (u > 0) out = std::to_string(u) + "h" + out;
    }
  }
  return neg ? "-" + out : out;
}

Result<std::chrono::nanoseconds> parseDuration(std::string_view s) {
  const std::string orig(s);
  auto invalid = [&] { return Error::New("time: invalid duration " + quote(orig)); };
  std::uint64_t total = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return invalid();
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return invalid();
    // Whole part.
    std::uint64_t whole = 0;
    std::size_t i = 0;
    bool overflow = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (whole > (kMax - (s[i] - '0')) / 10) overflow = true;
      whole = whole * 10 + (s[i] - '0');
    }
    if (overflow) return invalid();
    const bool pre = i > 0;
    s.remove_prefix(i);
    // Fraction: kept as digits over a power of ten.
    std::uint64_t fracDigits = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      std::size_t j = 0;
      for (; j < s.size() && s[j] >= '0' && s[j] <= '9'; ++j) {
        if (fracDigits > (kMax - 9) / 10) continue;  // further digits cannot matter
        fracDigits = fracDigits * 10 + (s[j] - '0');
        scale *= 10;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    if (!pre && !post) return invalid();
    // Unit.
    std::size_t k = 0;
    while (k < s.size() && s[k] != '.' && !(s[k] >= '0' && s[k] <= '9')) ++k;
    if (k == 0) return Error::New("time: missing unit in duration " + quote(orig));
    const std::string_view unit = s.substr(0, k);
    s.remove_prefix(k);
    std::uint64_t mult;
    if (unit == "ns") {
      mult = 1;
    } else if (unit == "us" || unit == "\u00B5s" || unit == "\u03BCs") {
      mult = 1000;
    } else if (unit == "ms") {
      mult = 1000000;
    } else if (unit == "s") {
      mult = 1000000000ULL;
    } else if (unit == "m") {
      mult = 60ULL * 1000000000ULL;
    } else if (unit == "h") {
      mult = 3600ULL * 1000000000ULL;
    } else {
      return Error::New("time: unknown unit " + quote(std::string(unit)) + " in duration " + quote(orig));
    }
    if (whole > kMax / mult) return invalid();
    std::uint64_t v = whole * mult;
    if (fracDigits > 0) {
      v += static_cast<std::uint64_t>(static_cast<double>(fracDigits) * (static_cast<double>(mult) / scale));
      if (v > kMax) return invalid();
    }
    total += v;
    if (total > kMax) return invalid();
  }
  const std::int64_t ns = static_cast<std::int64_t>(total);
  return std::chrono::nanoseconds(neg ? -ns : ns);
}

namespace {

std::string twoDigits(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

std::string dateTime(const std::tm& tm) {
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

// Whole seconds and the non-negative millisecond remainder of t.
void splitMillis(std::chrono::system_clock::time_point t, std::time_t& secs, int& millis) {
  auto ms = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
  std::int64_t s = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  secs = static_cast<std::time_t>(s);
  millis = static_cast<int>(ms - s * 1000);
}

}  // namespace

namespace {
// "Z" for UTC, else "+hh:mm" / "-hh:mm".
std::string localOffset(const std::tm& tm) {
  long off = tm.tm_gmtoff;
  if (off == 0) return "Z";
  std::string out(1, off < 0 ? '-' : '+');
  if (off < 0) off = -off;
  off /= 60;
  return out + twoDigits(static_cast<int>(off / 60)) + ":" + twoDigits(static_cast<int>(off % 60));
}
}  // namespace

std::string formatRFC3339Millis(std::chrono::system_clock::time_point t) {
  std::time_t secs;
  int millis;
  splitMillis(t, secs, millis);
  std::tm tm{};
  localtime_r(&secs, &tm);
  std::string ms = std::to_string(millis);
  return dateTime(tm) + "." + std::string(3 - ms.size(), '0') + ms + localOffset(tm);
}

std::string formatRFC3339Nano(std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::floor<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  const std::int64_t secs = ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
  std::string frac = std::to_string(ns - secs * 1000000000);
  frac = std::string(9 - frac.size(), '0') + frac;
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  const std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return dateTime(tm) + (frac.empty() ? "" : "." + frac) + localOffset(tm);
}

std::string formatRFC3339Local(std::chrono::system_clock::time_point t) {
  std::time_t secs;
  int millis;
  splitMillis(t, secs, millis);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return dateTime(tm) + localOffset(tm);
}

std::string formatRFC3339UTC(std::chrono::system_clock::time_point t) {
  std::time_t secs;
  int millis;
  splitMillis(t, secs, millis);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return dateTime(tm) + "Z";
}

}  // namespace tollvane::base
