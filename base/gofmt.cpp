// The printf engine behind goSprintf and errorf: Go's verb, flag, width and
// precision rules, including its in-band error markers (%!v(MISSING) …), so
// that message texts shared with the service's other clients come out alike.
#include <cstring>

#include "base/gofmt.h"

namespace tollvane::base {

namespace {

const char kLowerHex[] = "0123456789abcdef";
const char kUpperHex[] = "0123456789ABCDEF";

void appendEscapedRune(std::string& out, char32_t r, char quoteChar, bool asciiOnly) {
  if (r == static_cast<char32_t>(quoteChar) || r == '\\') {
    out += '\\';
    appendRune(out, r);
    return;
  }
  if (asciiOnly ? (r < 0x80 && isPrint(r)) : isPrint(r)) {
    appendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    out += kLowerHex[r >> 4];
    out += kLowerHex[r & 0xF];
    return;
  }
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  const bool big = r >= 0x10000;
  out += big ? "\\U" : "\\u";
  for (int shift = big ? 28 : 12; shift >= 0; shift -= 4) out += kLowerHex[(r >> shift) & 0xF];
}

std::string quoteWith(std::string_view s, char quoteChar, bool asciiOnly) {
  std::string out;
  out.reserve(s.size() + 2);
  out += quoteChar;
  for (std::size_t i = 0; i < s.size();) {
    DecodedRune d = decodeRune(s, i);
    // A replacement rune of size 1 marks a byte that is not valid UTF-8; a genuine U+FFFD takes
    // three bytes. The raw byte is kept visible, so 0xFF becomes \xff and stays distinct from a
    // real U+FFFD.
    if (d.rune == 0xFFFD && d.size == 1) {
      const auto b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += kLowerHex[b >> 4];
      out += kLowerHex[b & 0xF];
    } else {
      appendEscapedRune(out, d.rune, quoteChar, asciiOnly);
    }
    i += d.size;
  }
  out += quoteChar;
  return out;
}

// Flags, width and precision of one verb.
struct Spec {
  // run() keeps minus and zero from being set together: a '-' clears zero, and a '0' after it has
  // no effect. wid and prec count only while their Present flag is set.
  bool plus = false, minus = false, sharp = false, space = false, zero = false;
  bool widPresent = false, precPresent = false;
  int wid = 0, prec = 0;
};

// Formats one text. run() parses the format, fills spec_ afresh for each verb and calls printArg,
// whose helpers append to out_ and read spec_. Use one Printer per text, since run() moves out_
// away when it returns.
class Printer {
 public:
  explicit Printer(bool wrapErrs) : wrapErrs_(wrapErrs) {}

  std::string run(std::string_view format, const FmtArg* args, std::size_t nargs);
  const Error& wrapped() const { return wrapped_; }

 private:
  void writePadding(int n) {
    // pad() passes a negative count when the text is already wider than the width; nothing is cut
    // then.
    if (n <= 0) return;
    out_.append(static_cast<std::size_t>(n), spec_.zero && !spec_.minus ? '0' : ' ');
  }
  // Pads b to the width, counted in runes.
  void pad(std::string_view b) {
    if (!spec_.widPresent || spec_.wid == 0) {
      out_ += b;
      return;
    }
    // Counting runes rather than bytes keeps columns aligned: "é" in width 3 gets two blanks
    // although it is two bytes long.
    const int width = spec_.wid - static_cast<int>(runeCount(b));
    if (!spec_.minus) {
      writePadding(width);
      out_ += b;
    } else {
      out_ += b;
      writePadding(width);
    }
  }
  // Applies the precision as a limit in runes, cutting only at rune boundaries: %.2s of "héllo"
  // gives "hé", which is three bytes.
  std::string truncate(std::string_view s) const {
    if (!spec_.precPresent) return std::string(s);
    std::size_t i = 0;
    for (int n = 0; i < s.size() && n < spec_.prec; ++n) i += decodeRune(s, i).size;
    return std::string(s.substr(0, i));
  }

  void fmtString(std::string_view s, char32_t verb);
  void fmtInteger(std::uint64_t u, int base, bool isSigned, char32_t verb, bool upper);
  void fmtFloatVerb(double v, char verb, int prec);
  void printArg(const FmtArg& arg, char32_t verb);
  void badVerb(const FmtArg* arg, char32_t verb);
  static const char* typeName(const FmtArg& arg);

  bool wrapErrs_;
  Error wrapped_;
  std::string out_;
  Spec spec_;
};

void Printer::fmtString(std::string_view s, char32_t verb) {
  switch (verb) {
    case 'v':
      if (spec_.sharp) {
        pad(quoteWith(truncate(s), '"', false));
        return;
      }
      [[fallthrough]];
    case 's': pad(truncate(s)); return;
    case 'q': {
      std::string t = truncate(s);
      pad(spec_.plus ? quoteASCII(t) : quote(t));
      return;
    }
    case 'x':
    case 'X': {
      const char* digits = verb == 'x' ? kLowerHex : kUpperHex;
      std::size_t n = s.size();
      // For hex the precision limits bytes of input, not runes and not output digits: %.1x of "hi"
      // gives "68".
      if (spec_.precPresent && static_cast<std::size_t>(spec_.prec) < n) n = spec_.prec;
      std::string b;
      for (std::size_t i = 0; i < n; ++i) {
        if (spec_.space && i > 0) b += ' ';
        // With both '#' and a blank each byte gets its own prefix, otherwise just the first: "hi"
        // prints as 0x6869 with %#x, and as 0x68 0x69 with %# x.
        if (spec_.sharp && (spec_.space || i == 0)) b += verb == 'x' ? "0x" : "0X";
        const auto c = static_cast<unsigned char>(s[i]);
        b += digits[c >> 4];
        b += digits[c & 0xF];
      }
      pad(b);
      return;
    }
    default: break;
  }
}

// Builds the number from the inside out: digits, leading zeros, base prefix, sign, then blank
// padding. That order puts the zeros after the sign and prefix. u carries the bits of a signed
// value when isSigned is set.
void Printer::fmtInteger(std::uint64_t u, int base, bool isSigned, char32_t verb, bool upper) {
  const bool negative = isSigned && static_cast<std::int64_t>(u) < 0;
  // Negating in unsigned arithmetic also works for the smallest int64, whose magnitude does not
  // fit in a signed one.
  if (negative) u = 0 - u;
  int prec = 0;
  if (spec_.precPresent) {
    prec = spec_.prec;
    // Precision 0 and value 0 print nothing but the padding.
    if (prec == 0 && u == 0) {
      const bool oldZero = spec_.zero;
      spec_.zero = false;
      writePadding(spec_.wid);
      spec_.zero = oldZero;
      return;
    }
  } else if (spec_.zero && !spec_.minus && spec_.widPresent) {
    prec = spec_.wid;
    // The sign takes one place of the width: %05d of -42 gives prec 4, digits "0042" and the text
    // "-0042". A base prefix is not counted, so %#06x of 255 gives "0x0000ff", eight wide.
    if (negative || spec_.plus || spec_.space) --prec;  // room for the sign
  }
  const char* digits = upper ? kUpperHex : kLowerHex;
  std::string b;
  // The loop body runs at least once so that zero yields "0" rather than an empty text.
  do {
    b.insert(b.begin(), digits[u % static_cast<unsigned>(base)]);
    u /= static_cast<unsigned>(base);
  } while (u != 0);
  if (static_cast<int>(b.size()) < prec) b.insert(0, static_cast<std::size_t>(prec) - b.size(), '0');
  if (spec_.sharp) {
    if (base == 2) b.insert(0, "0b");
    // A number that already starts with 0, from zero padding or because it is zero, gets no second
    // one.
    if (base == 8 && b[0] != '0') b.insert(0, "0");
    if (base == 16) b.insert(0, upper ? "0X" : "0x");
  }
  if (verb == 'O') b.insert(0, "0o");
  if (negative) {
    b.insert(0, "-");
  } else if (spec_.plus) {
    b.insert(0, "+");
  } else if (spec_.space) {
    b.insert(0, " ");
  }
  // Zero padding was done above as precision; the rest pads with blanks.
  const bool oldZero = spec_.zero;
  spec_.zero = false;
  pad(b);
  spec_.zero = oldZero;
}

// Formats with formatFloat, then handles sign and padding itself. prec is the verb's default,
// which a precision in the format replaces. From the sign step on, num[0] is a sign or a blank and
// num[1] is the first character of the value, which the tests below rely on.
void Printer::fmtFloatVerb(double v, char verb, int prec) {
  if (spec_.precPresent) prec = spec_.prec;
  std::string num = formatFloat(v, verb, prec);
  // Always carry a sign in front, then decide whether to show it.
  if (num[0] != '-' && num[0] != '+') num.insert(0, "+");
  if (spec_.space && num[0] == '+' && !spec_.plus) num[0] = ' ';
  if (num[1] == 'I' || num[1] == 'N') {
    // Infinities and NaN are never padded with zeros.
    const bool oldZero = spec_.zero;
    spec_.zero = false;
    // NaN loses the '+' added above unless a sign or blank was asked for; an infinity keeps its
    // sign even under a plain verb.
    if (num[1] == 'N' && !spec_.space && !spec_.plus) num.erase(0, 1);
    pad(num);
    spec_.zero = oldZero;
    return;
  }
  if (spec_.plus || num[0] != '+') {
    // Zero padding goes between the sign and the digits.
    if (spec_.zero && !spec_.minus && spec_.widPresent && spec_.wid > static_cast<int>(num.size())) {
      out_ += num[0];
      writePadding(spec_.wid - static_cast<int>(num.size()));
      out_.append(num, 1);
      return;
    }
    pad(num);
    return;
  }
  // The '+' was added here and not asked for, so it is dropped before padding. Plain zero padding
  // is right now that no sign remains: %08.2f of 3.14159 gives "00003.14".
  pad(std::string_view(num).substr(1));
}

const char* Printer::typeName(const FmtArg& arg) {
  // The case numbers follow the order of the alternatives in FmtArg's variant; reordering them
  // there requires the same change here, or the markers name the wrong type.
  switch (arg.v.index()) {
    case 0: return "string";
    case 1: return "int";
    case 2: return "uint";
    case 3: return "float64";
    case 4: return "bool";
    case 5: return "[]string";
    default: return "*errors.errorString";
  }
}

// Reports a verb that does not suit its argument, in the text itself: %d with "hi" gives
// %!d(string=hi). The value goes back through printArg with 'v', which each argument type accepts,
// so the two do not call each other endlessly. spec_ still applies, so %5d pads the "hi" inside
// the marker to five.
void Printer::badVerb(const FmtArg* arg, char32_t verb) {
  out_ += "%!";
  appendRune(out_, verb);
  out_ += '(';
  const auto* err = arg ? std::get_if<Error>(&arg->v) : nullptr;
  if (arg == nullptr || (err && !*err)) {
    out_ += "<nil>";
  } else {
    out_ += typeName(*arg);
    out_ += '=';
    printArg(*arg, 'v');
  }
  out_ += ')';
}

// Picks the formatter by the argument's type, then by verb. A combination that is not handled
// leaves its branch without returning and reaches badVerb at the end.
void Printer::printArg(const FmtArg& arg, char32_t verb) {
  if (const auto* s = std::get_if<std::string>(&arg.v)) {
    if (verb == 'v' || verb == 's' || verb == 'q' || verb == 'x' || verb == 'X') return fmtString(*s, verb);
  } else if (const auto* i = std::get_if<std::int64_t>(&arg.v)) {
    const auto u = static_cast<std::uint64_t>(*i);
    switch (verb) {
      case 'v':
      case 'd': return fmtInteger(u, 10, true, verb, false);
      case 'b': return fmtInteger(u, 2, true, verb, false);
      case 'o':
      case 'O': return fmtInteger(u, 8, true, verb, false);
      case 'x': return fmtInteger(u, 16, true, verb, false);
      case 'X': return fmtInteger(u, 16, true, verb, true);
      case 'c': {
        std::string r;
        // A number outside the Unicode range prints as the replacement character; the check comes
        // before the cast, which would otherwise drop the high bits.
        appendRune(r, static_cast<char32_t>(*i < 0 || *i > 0x10FFFF ? 0xFFFD : *i));
        return pad(r);
      }
      case 'q': {
        std::string r;
        appendRune(r, static_cast<char32_t>(*i < 0 || *i > 0x10FFFF ? 0xFFFD : *i));
        return pad(quoteWith(r, '\'', spec_.plus));
      }
      default: break;
    }
  } else if (const auto* u = std::get_if<std::uint64_t>(&arg.v)) {
    switch (verb) {
      case 'v':
      case 'd': return fmtInteger(*u, 10, false, verb, false);
      case 'b': return fmtInteger(*u, 2, false, verb, false);
      case 'o':
      case 'O': return fmtInteger(*u, 8, false, verb, false);
      case 'x': return fmtInteger(*u, 16, false, verb, false);
      case 'X': return fmtInteger(*u, 16, false, verb, true);
      default: break;
    }
  } else if (const auto* d = std::get_if<double>(&arg.v)) {
    switch (verb) {
      case 'v': return fmtFloatVerb(*d, 'g', -1);
      case 'g':
      case 'G': return fmtFloatVerb(*d, static_cast<char>(verb), -1);
      case 'e':
      case 'E':
      case 'f': return fmtFloatVerb(*d, static_cast<char>(verb), 6);
      case 'F': return fmtFloatVerb(*d, 'f', 6);
      default: break;
    }
  } else if (const auto* b = std::get_if<bool>(&arg.v)) {
    if (verb == 'v' || verb == 't') return pad(*b ? "true" : "false");
  } else if (const auto* list = std::get_if<std::vector<std::string>>(&arg.v)) {
    // Each item gets the verb and its width, as Go prints a slice.
    out_ += '[';
    for (std::size_t k = 0; k < list->size(); ++k) {
      if (k > 0) out_ += ' ';
      // An unsuitable verb is therefore reported per item: %d of [a b] gives [%!d(string=a)
      // %!d(string=b)].
      printArg(FmtArg((*list)[k]), verb);
    }
    out_ += ']';
    return;
  } else if (const auto* e = std::get_if<Error>(&arg.v)) {
    // A null Error has no message to read. %v prints <nil>, and other verbs fall through to
    // badVerb, so %s gives %!s(<nil>).
    if (!*e) {
      if (verb == 'v') return pad("<nil>");
    } else if (verb == 'v' || verb == 's' || verb == 'q' || verb == 'x' || verb == 'X') {
      return fmtString(e->message(), verb);
    }
  }
  badVerb(&arg, verb);
}

// Copies literal text up to each '%', then reads flags, index, width, precision, index and verb in
// that order. argNum is the next argument to use; verbs and '*' advance it and an explicit index
// sets it. Mistakes in the format become markers in the result, so the call itself reports no
// failure.
std::string Printer::run(std::string_view format, const FmtArg* args, std::size_t nargs) {
  const std::size_t end = format.size();
  std::size_t argNum = 0;
  // Once an explicit index such as %[2]d appears, unused arguments are no
  // longer reported as EXTRA (the format may use them out of order).
  bool reordered = false;
  for (std::size_t i = 0; i < end;) {
    // False when this verb's explicit index is bad or misplaced.
    bool goodArgNum = true;
    // Whether the last thing read was an index like [3].
    bool afterIndex = false;
    const std::size_t lasti = i;
    while (i < end && format[i] != '%') ++i;
    if (i > lasti) out_.append(format.substr(lasti, i - lasti));
    if (i >= end) break;
    ++i;  // skip '%'

    // Starting from a clean Spec keeps one verb's flags and width out of the next.
    spec_ = Spec{};
    for (; i < end; ++i) {
      const char c = format[i];
      if (c == '#') {
        spec_.sharp = true;
      } else if (c == '0') {
        spec_.zero = !spec_.minus;  // zero padding only on the left
      } else if (c == '+') {
        spec_.plus = true;
      } else if (c == '-') {
        spec_.minus = true;
        spec_.zero = false;
      } else if (c == ' ') {
        spec_.space = true;
      } else {
        break;
      }
    }

    // An int argument for '*' width or precision.
    auto intFromArg = [&](int& value) {
      bool ok = false;
      if (argNum < nargs) {
        if (const auto* v = std::get_if<std::int64_t>(&args[argNum].v)) {
          // The bound of one million either way keeps the narrowing to int exact and limits how
          // much padding an argument can request.
          if (*v >= -1000000 && *v <= 1000000) {
            value = static_cast<int>(*v);
            ok = true;
          }
        } else if (const auto* u = std::get_if<std::uint64_t>(&args[argNum].v)) {
          if (*u <= 1000000) {
            value = static_cast<int>(*u);
            ok = true;
          }
        }
        // An argument of the wrong type or size is used up all the same, so after %!(BADWIDTH) the
        // verb takes the one after it.
        ++argNum;
      }
      return ok;
    };
    auto parseNum = [&](int& value) {
      const std::size_t start = i;
      value = 0;
      while (i < end && format[i] >= '0' && format[i] <= '9') {
        // Once the value reaches 1000000 further digits are skipped without being added, so it
        // stays at most 9999999 and cannot overflow, while i still moves past the whole number.
        if (value < 1000000) value = value * 10 + (format[i] - '0');
        ++i;
      }
      return i > start;
    };
    // An explicit argument index "[n]" (one-based) at format[i]: selects
    // argument n for what follows. A malformed or out-of-range index marks
    // the verb BADINDEX; the index text is skipped either way.
    auto argNumber = [&]() {
      if (i >= end || format[i] != '[') return false;
      reordered = true;
      // Go needs at least "[n]"; without a closing bracket only the '[' is consumed.
      const std::size_t close = end - i < 3 ? std::string_view::npos : format.find(']', i + 1);
      if (close == std::string_view::npos) {
        ++i;
        goodArgNum = false;
        return false;
      }
      const std::string_view digits = format.substr(i + 1, close - i - 1);
      std::size_t index = 0;
      bool ok = !digits.empty();
      for (char c : digits) {
        if (c < '0' || c > '9' || index > 1000000) {
          ok = false;
          break;
        }
        index = index * 10 + static_cast<std::size_t>(c - '0');
      }
      i = close + 1;
      if (ok && index >= 1 && index <= nargs) {
        argNum = index - 1;
        return true;
      }
      goodArgNum = false;
      // A well-formed index that is out of range still returns true, so the caller knows an index
      // was read; goodArgNum carries the failure. With one argument, %[9]d prints %!d(BADINDEX).
      return ok;
    };

    afterIndex = argNumber();

    if (i < end && format[i] == '*') {
      ++i;
      spec_.widPresent = intFromArg(spec_.wid);
      if (!spec_.widPresent) out_ += "%!(BADWIDTH)";
      // A negative width from an argument means left-justify: -6 acts like "-6" written in the
      // format, which also switches zero padding off.
      if (spec_.wid < 0) {
        spec_.wid = -spec_.wid;
        spec_.minus = true;
        spec_.zero = false;
      }
      // Clearing this lets the verb have an index of its own. In %[2]*[1]d with arguments 12 and
      // 6, the width is 6 and 12 is printed after four blanks.
      afterIndex = false;
    } else {
      spec_.widPresent = parseNum(spec_.wid);
      if (afterIndex && spec_.widPresent) goodArgNum = false;  // "%[3]2d"
    }
    if (i + 1 < end && format[i] == '.') {
      ++i;
      if (afterIndex) goodArgNum = false;  // "%[3].2d"
      afterIndex = argNumber();
      if (i < end && format[i] == '*') {
        ++i;
        spec_.precPresent = intFromArg(spec_.prec);
        if (spec_.prec < 0) {
          spec_.prec = 0;
          spec_.precPresent = false;
        }
        if (!spec_.precPresent) out_ += "%!(BADPREC)";
        afterIndex = false;
      } else {
        // A dot without digits counts as precision 0, so the result of parseNum is not needed: %.f
        // prints no decimals.
        parseNum(spec_.prec);
        spec_.precPresent = true;
      }
    }
    if (!afterIndex) afterIndex = argNumber();
    // The format ended inside a verb: "100%" gives "100%!(NOVERB)". The check must come before
    // decoding, and leftover arguments are still reported below.
    if (i >= end) {
      out_ += "%!(NOVERB)";
      break;
    }
    DecodedRune vr = decodeRune(format, i);
    char32_t verb = vr.rune;
    i += vr.size;

    // Tested before the argument checks because "%%" needs no argument and uses none up. A bad
    // index is tested before a missing argument, since argNum does not hold the intended position
    // then.
    if (verb == '%') {
      out_ += '%';
    } else if (!goodArgNum) {
      out_ += "%!";
      appendRune(out_, verb);
      out_ += "(BADINDEX)";
    } else if (argNum >= nargs) {
      out_ += "%!";
      appendRune(out_, verb);
      out_ += "(MISSING)";
    } else if (verb == 'w') {
      // %w prints an error's text; errorf also keeps it as the cause.
      const auto* err = std::get_if<Error>(&args[argNum].v);
      if (err && *err) {
        // Only the first non-null error given to %w becomes the cause; later ones just contribute
        // their text.
        if (wrapErrs_ && !wrapped_) wrapped_ = *err;
        printArg(args[argNum], 'v');
      } else {
        badVerb(&args[argNum], verb);
      }
      ++argNum;
    } else {
      if (verb == 'v') {
        // %#v keeps its '#' for quoting texts; %+v prints like %v.
        spec_.plus = false;
      }
      printArg(args[argNum], verb);
      ++argNum;
    }
  }
  // Arguments that no verb used are listed with their types: "%d" with 1 and 2 gives "1%!(EXTRA
  // int=2)". The Spec is reset so that the last verb's width and flags do not shape the list.
  if (!reordered && argNum < nargs) {
    spec_ = Spec{};
    out_ += "%!(EXTRA ";
    for (std::size_t k = argNum; k < nargs; ++k) {
      if (k > argNum) out_ += ", ";
      const auto* err = std::get_if<Error>(&args[k].v);
      if (err && !*err) {
        out_ += "<nil>";
        continue;
      }
      out_ += typeName(args[k]);
      out_ += '=';
      printArg(args[k], 'v');
    }
    out_ += ')';
  }
  return std::move(out_);
}

}  // namespace

std::string quote(std::string_view s) { return quoteWith(s, '"', false); }

std::string quoteASCII(std::string_view s) { return quoteWith(s, '"', true); }

// Joins the items with blanks and without quoting, so an item that contains a blank looks like
// two; an empty list gives "[]".
std::string formatList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += items[i];
  }
  out += ']';
  return out;
}

std::string goSprintf(std::string_view format, std::initializer_list<FmtArg> args) {
  Printer p(false);
  return p.run(format, args.begin(), args.size());
}

Error errorf(std::string_view format, std::initializer_list<FmtArg> args) {
  Printer p(true);
  std::string msg = p.run(format, args.begin(), args.size());
  // With a cause from %w the new error wraps it, so the cause stays reachable from the result;
  // otherwise the error is the text alone.
  if (p.wrapped()) return Error::Wrapf(p.wrapped(), std::move(msg));
  return Error::New(std::move(msg));
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, which puts the leap day at the end of the year: January and February
  // belong to the year before. 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306, doe 135080;
  // 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  // Division rounds toward zero, so negative years are shifted to round down: January of year 0
  // becomes y = -1, era -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Adding -3 to an unsigned month wraps around to the intended 0 to 9 for March to December. The
  // fraction gives the days before the month: 0 for March, 31 for April.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads exactly n decimal digits at `at`, with no sign or blank accepted. On false, out may hold a
// partial value or be unset, so callers must not use it.
bool digitsAt(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

// Parses strictly by position and returns nanoseconds since 1970-01-01 UTC, or nothing when a part
// is malformed or out of range.
std::optional<std::int64_t> parseRFC3339Nanos(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The length test stands before the direct index reads, which rely on it. Twenty characters is
  // the shortest form: nineteen for date and time, plus "Z".
  if (!digitsAt(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digitsAt(s, 5, 2, month) || s[7] != '-' ||
      !digitsAt(s, 8, 2, day) || s[10] != 'T' || !digitsAt(s, 11, 2, hour) || s[13] != ':' ||
      !digitsAt(s, 14, 2, minute) || s[16] != ':' || !digitsAt(s, 17, 2, second)) {
    return std::nullopt;
  }
  static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month is checked before it indexes the table. The table allows 29 days in February, so the
  // leap test rejects that day in other years. A second of 60 is refused.
  if (month < 1 || month > 12 || day < 1 || day > kMonthDays[month - 1] || (month == 2 && day == 29 && !leap) ||
      hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  std::size_t i = 19;
  std::int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    std::size_t digits = 0;
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
      // Digits past the ninth are read but dropped, so the fraction is cut, not rounded. Shorter
      // ones are scaled up below: ".5" becomes 500000000.
      if (digits < 9) nanos = nanos * 10 + (s[i] - '0');
    }
    if (digits == 0) return std::nullopt;
    for (; digits < 9; ++digits) nanos *= 10;
  }
  std::int64_t offset = 0;
  if (i < s.size() && s[i] == 'Z') {
    ++i;
  } else {
    int oh, om;
    if (i >= s.size() || (s[i] != '+' && s[i] != '-') || !digitsAt(s, i + 1, 2, oh) || i + 3 >= s.size() ||
        s[i + 3] != ':' || !digitsAt(s, i + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    // The offset is how far local time is ahead of UTC and is subtracted below:
    // 1970-01-01T02:00:00+02:00 gives 7200 - 7200 = 0.
    offset = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  }
  // Text after the zone makes the whole value invalid.
  if (i != s.size()) return std::nullopt;
  const std::int64_t secs = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                            hour * 3600 + minute * 60 + second - offset;
  return secs * 1000000000 + nanos;
}

}  // namespace tollvane::base
