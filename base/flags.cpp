/*
 * Defines typed options and reads them from a list of words in the style of Go's flag package. A
 * definition such as Int() stores a Flag in the set and returns a pointer to the value inside it,
 * so options are defined first, Parse() fills the values in place and the caller reads them
 * through its pointers. Parse() leaves the words it did not consume in args_. A refused word goes
 * through fail(), which prints the message and the usage and returns the same text as an error.
 */
#include "base/flags.h"

#include <locale.h>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "base/gofmt.h"

namespace tollvane::base {

const Sentinel ErrHelp{"flag: help requested"};

namespace {

// The two reasons a value is refused, with the texts users see after
// "invalid value ... for flag -x: ".
const char kParseError[] = "parse error";
const char kRangeError[] = "value out of range";

// Handles ASCII letters alone, so the result does not depend on the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Underscores may only separate digits, or follow a base prefix ("0x_1f").
bool underscoreOK(std::string_view s) {
  // Remembers the kind of the previous character: '^' at the start, '0' for a digit or base
  // prefix, '_' for an underscore, '!' for anything else. An underscore needs '0' before it and a
  // digit after it, so "1_000" passes while "_1", "1__0", "1_" and "1_e5" fail.
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// An integer with Go's literal prefixes (0x, 0o, 0b, leading 0 for octal).
Result<std::int64_t> parseInt(std::string_view s0) {
  // The full text stays in s0 because underscoreOK needs to see the sign and the base prefix.
  std::string_view s = s0;
  if (s.empty()) return Error::New(kParseError);
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
    if (s.empty()) return Error::New(kParseError);
  }
  unsigned base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      // A leading zero means octal: "010" is 8 and "08" is refused. A bare "0" leaves no digits
      // and yields 0. A prefix without digits, such as "0x", also lands here and fails because 'x'
      // counts as 33, beyond base 8.
      base = 8;
      s.remove_prefix(1);
    }
  }
  std::uint64_t n = 0;
  bool underscores = false, overflow = false;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      d = static_cast<unsigned>(lower(c) - 'a' + 10);
    } else {
      return Error::New(kParseError);
    }
    if (d >= base) return Error::New(kParseError);
    // Tests before multiplying whether n * base + d would pass the 64-bit maximum. The loop goes
    // on after an overflow so that a bad character further along is still reported as a parse
    // error; the wrapped n is not used then.
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / base) overflow = true;
    n = n * base + d;
  }
  if (underscores && !underscoreOK(s0)) return Error::New(kParseError);
  // The negative range reaches one further than the positive: -9223372036854775808 is accepted,
  // 9223372036854775808 is out of range.
  const std::uint64_t limit = std::uint64_t{1} << 63;
  if (overflow || (neg && n > limit) || (!neg && n >= limit)) return Error::New(kRangeError);
  // Negating while still unsigned avoids signed overflow for the smallest value, whose magnitude
  // does not fit a positive int64_t.
  return neg ? static_cast<std::int64_t>(0 - n) : static_cast<std::int64_t>(n);
}

bool isDigitIn(char c, bool hex) { return (c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f'); }

// A float in Go's literal syntax: decimal or hexadecimal (with a "p"
// exponent), "inf", "infinity" and "nan" in any case.
Result<double> parseFloat(std::string_view s) {
  if (s.empty()) return Error::New(kParseError);
  std::string_view body = s;
  bool neg = false;
  bool sign = false;
  if (body[0] == '+' || body[0] == '-') {
    neg = body[0] == '-';
    sign = true;
    body.remove_prefix(1);
  }
  std::string lowered;
  for (char c : body) lowered += lower(c);
  if (lowered == "inf" || lowered == "infinity") {
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // A signed "nan" is refused: it falls through to the grammar check, which finds no digits.
  if (lowered == "nan" && !sign) return std::numeric_limits<double>::quiet_NaN();

  // Check the grammar here; the C library then does the correctly rounded conversion.
  const bool hex = body.size() >= 2 && body[0] == '0' && lower(body[1]) == 'x';
  std::size_t i = hex ? 2 : 0;
  bool digits = false, underscores = false;
  // Collects the number without its sign and underscores, which strtod_l would not take in this
  // form. The sign is put back at the end.
  std::string clean = hex ? "0x" : "";
  for (bool point = false; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '_') {
      underscores = true;
    } else if (c == '.' && !point) {
      point = true;
      clean += c;
    } else if (isDigitIn(c, hex)) {
      digits = true;
      clean += c;
    } else {
      break;
    }
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
  if (!digits) return Error::New(kParseError);
  // In hexadecimal 'e' is a digit, so the exponent letter is 'p' there. Exponent digits are
  // decimal in both forms.
  if (i < body.size() && lower(body[i]) == (hex ? 'p' : 'e')) {
    clean += body[i++];
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) clean += body[i++];
    bool expDigits = false;
    for (; i < body.size(); ++i) {
      if (body[i] == '_') {
        underscores = true;
      } else if (body[i] >= '0' && body[i] <= '9') {
        expDigits = true;
        clean += body[i];
      } else {
        break;
      }
    }
    if (!expDigits) return Error::New(kParseError);
  } else if (hex) {
    return Error::New(kParseError);  // a hexadecimal mantissa needs its "p" exponent
  }
  // Anything left over, as in "1.5x" or "1.2.3", makes the whole text invalid.
  if (i != body.size()) return Error::New(kParseError);
  if (underscores && !underscoreOK(s)) return Error::New(kParseError);

  // Made once on first use and kept for the whole run. A fixed "C" locale makes "." the decimal
  // point; under a locale with a decimal comma "1.5" would be read as 1.
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  errno = 0;
  double v = strtod_l(clean.c_str(), nullptr, cLocale);
  // ERANGE is also set when a value is too small, so infinity is tested too: "1e400" is out of
  // range, while "1e-400" is accepted as zero or nearly so.
  if (errno == ERANGE && std::isinf(v)) return Error::New(kRangeError);
  return neg ? -v : v;
}

}  // namespace

// Accepts just these spellings; "yes", "on" or "tRUE" are parse errors.
Result<bool> parseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") return false;
  return Error::New(kParseError);
}

// One option of any kind: kind selects which of the value fields is in use. The pointers FlagSet
// hands out lead into this object, so it must stay at its address for as long as callers use them,
// which is why the set holds it through a unique_ptr.
struct FlagSet::Flag {
  enum class Kind { String, Bool, Int, Float, Duration, Strings, Func };
  explicit Flag(Kind k) : kind(k) {}

  Kind kind;
  std::string name;
  std::string usage;
  // The default as text, fixed at definition, so the usage shows it even after Parse() has changed
  // the value.
  std::string defValue;
  bool visited = false;
  std::string s;
  bool b = false;
  std::int64_t i = 0;
  double f = 0;
  std::chrono::nanoseconds d{0};
  std::vector<std::string> list;
  std::function<Error(const std::string&)> func;

  // Sets the value from its text; the error is "parse error" or "value out of range".
  Error set(const std::string& text) {
    // Parsed kinds store the value after the parse has succeeded, so a refused text leaves the
    // earlier value in place. A repeated option overwrites, except for Strings, which appends each
    // value.
    switch (kind) {
      case Kind::String: s = text; return {};
      case Kind::Strings: list.push_back(text); return {};
      case Kind::Bool: {
        auto v = parseBool(text);
        if (!v.ok()) return v.error();
        b = *v;
        return {};
      }
      case Kind::Int: {
        auto v = parseInt(text);
        if (!v.ok()) return v.error();
        i = *v;
        return {};
      }
      case Kind::Float: {
        auto v = parseFloat(text);
        if (!v.ok()) return v.error();
        f = *v;
        return {};
      }
      case Kind::Duration: {
        auto v = parseDuration(text);
        // Replaces the duration parser's own message, so the user sees the same "parse error" as
        // for numbers.
        if (!v.ok()) return Error::New(kParseError);
        d = *v;
        return {};
      }
      // The callback's error is passed on as it is, so its text may differ from the two above.
      case Kind::Func: return func(text);
    }
    return {};
  }

  // The word shown after the option name in the usage, and whether the
  // default equals the type's zero value (then no "(default …)" is shown).
  const char* typeWord() const {
    switch (kind) {
      case Kind::String: return "string";
      case Kind::Bool: return "";
      case Kind::Int: return "int";
      case Kind::Float: return "float";
      case Kind::Duration: return "duration";
      case Kind::Strings: return "value";
      case Kind::Func: return "value";
    }
    return "value";
  }
  // Compares text, so these literals must match what the defining methods put into defValue; a
  // change in the number or duration format would bring "(default 0)" into the usage.
  bool defaultIsZero() const {
    switch (kind) {
      case Kind::String: return defValue.empty();
      case Kind::Bool: return defValue == "false";
      case Kind::Int:
      case Kind::Float: return defValue == "0";
      case Kind::Duration: return defValue == "0s";
      case Kind::Strings: return true;
      case Kind::Func: return true;
    }
    return false;
  }
};

FlagSet::FlagSet(std::string name) : name_(std::move(name)), out_(&std::cerr) {}
// Defaulted here, where Flag is complete, because destroying or moving the set may need to delete
// Flag objects. A move passes on the owning pointers, so value pointers handed out earlier stay
// good.
FlagSet::~FlagSet() = default;
FlagSet::FlagSet(FlagSet&&) noexcept = default;
FlagSet& FlagSet::operator=(FlagSet&&) noexcept = default;

FlagSet::Flag* FlagSet::add(const std::string& name, std::string usage, std::unique_ptr<Flag> f) {
  if (flags_.count(name) != 0) {
    // Defining an option twice is a programming error, found by the first test run.
    std::cerr << name_ << " flag redefined: " << name << std::endl;
    std::abort();
  }
  f->name = name;
  f->usage = std::move(usage);
  // Taken before the move, which empties f; the set owns the object from then on.
  Flag* raw = f.get();
  flags_[name] = std::move(f);
  return raw;
}

std::string* FlagSet::String(const std::string& name, std::string def, std::string usage) {
  auto f = std::make_unique<Flag>(Flag::Kind::String);
  // The copy for the usage is made before def is moved into the value.
  f->defValue = def;
  f->s = std::move(def);
  return &add(name, std::move(usage), std::move(f))->s;
}

bool* FlagSet::Bool(const std::string& name, bool def, std::string usage) {
  auto f = std::make_unique<Flag>(Flag::Kind::Bool);
  f->defValue = def ? "true" : "false";
  f->b = def;
  return &add(name, std::move(usage), std::move(f))->b;
}

int64_t* FlagSet::Int(const std::string& name, int64_t def, std::string usage) {
  auto f = std::make_unique<Flag>(Flag::Kind::Int);
  f->defValue = std::to_string(def);
  f->i = def;
  return &add(name, std::move(usage), std::move(f))->i;
}

double* FlagSet::Float(const std::string& name, double def, std::string usage) {
  auto f = std::make_unique<Flag>(Flag::Kind::Float);
  f->defValue = formatFloat(def);
  f->f = def;
  return &add(name, std::move(usage), std::move(f))->f;
}

std::chrono::nanoseconds* FlagSet::Duration(const std::string& name, std::chrono::nanoseconds def, std::string usage) {
  auto f = std::make_unique<Flag>(Flag::Kind::Duration);
  f->defValue = formatDuration(def);
  f->d = def;
  return &add(name, std::move(usage), std::move(f))->d;
}

std::vector<std::string>* FlagSet::Strings(const std::string& name, std::string usage) {
  return &add(name, std::move(usage), std::make_unique<Flag>(Flag::Kind::Strings))->list;
}

void FlagSet::Func(const std::string& name, std::string usage, std::function<Error(const std::string&)> set) {
  auto f = std::make_unique<Flag>(Flag::Kind::Func);
  f->func = std::move(set);
  add(name, std::move(usage), std::move(f));
}

// Tells an option given on the command line from one left at its default, even when both have the
// same value. An unknown name gives false.
bool FlagSet::Visited(const std::string& name) const {
  auto it = flags_.find(name);
  return it != flags_.end() && it->second->visited;
}

void FlagSet::PrintDefaults(std::ostream& out) const {
  for (const auto& [name, flag] : flags_) {
    std::string line = "  -" + name;
    // A back-quoted word in the usage names the value: "`path` to the file".
    std::string usage = flag->usage;
    std::string word = flag->typeWord();
    // "`path` to the file" gives the word "path" and the usage "path to the file". Without a
    // closing quote both stay as they were.
    const std::size_t open = usage.find('`');
    if (open != std::string::npos) {
      const std::size_t close = usage.find('`', open + 1);
      if (close != std::string::npos) {
        word = usage.substr(open + 1, close - open - 1);
        usage = usage.substr(0, open) + word + usage.substr(close + 1);
      }
    }
    // Added before the length test below: "  -v" has 4 characters and keeps its usage on the line,
    // "  -n int" has 8 and puts it on the next.
    if (!word.empty()) line += " " + word;
    // One-letter options without a value word keep their usage on the same line.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    for (char c : usage) {
      if (c == '\n') {
        line += "\n    \t";
      } else {
        line += c;
      }
    }
    if (!flag->defaultIsZero()) {
      line += " (default ";
      // Quoting makes spaces and the ends of a text default visible.
      line += flag->kind == Flag::Kind::String ? quote(flag->defValue) : flag->defValue;
      line += ")";
    }
    out << line << "\n";
  }
}

void FlagSet::Usage() const {
  // A custom usage function replaces the whole text and runs even when the output is null.
  if (usage_) {
    usage_();
    return;
  }
  if (out_ == nullptr) return;
  if (name_.empty()) {
    *out_ << "Usage:\n";
  } else {
    *out_ << "Usage of " << name_ << ":\n";
  }
  PrintDefaults(*out_);
}

// Prints the message ahead of the usage, then returns it, so a caller that prints the error as
// well shows it twice. A null output silences the message.
Error FlagSet::fail(std::string message) {
  if (out_ != nullptr) *out_ << message << "\n";
  Usage();
  return Error::New(std::move(message));
}

Error FlagSet::Parse(const std::vector<std::string>& args) {
  args_ = args;
  std::size_t pos = 0;
  // Drops the words before pos, so args_ holds the unread rest after success and after each kind
  // of failure. It invalidates references into args_, such as s below.
  auto finish = [&] { args_.erase(args_.begin(), args_.begin() + static_cast<std::ptrdiff_t>(pos)); };
  while (pos < args_.size()) {
    const std::string& s = args_[pos];
    // Parsing ends here, so options after a positional word are not read: "a -v" leaves both words
    // in args_. A single "-" counts as positional too.
    if (s.size() < 2 || s[0] != '-') break;  // the first positional word
    std::size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) {  // "--" ends the options
        ++pos;
        break;
      }
    }
    std::string name = s.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      // The message is made before finish(), which drops the word `s` names.
      std::string message = "bad flag syntax: " + s;
      ++pos;
      finish();
      return fail(std::move(message));
    }
    ++pos;
    bool hasValue = false;
    std::string value;
    // The first "=" splits name and value: "-x=a=b" sets x to "a=b", and "-x=" gives an empty
    // value that still counts as given.
    const std::size_t eq = name.find('=', 1);
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      hasValue = true;
      name.resize(eq);
    }
    auto it = flags_.find(name);
    if (it == flags_.end()) {
      finish();
      // Checked after the lookup, so a program can define its own "help" or "h". Asking for help
      // prints the usage without an error message, and ErrHelp lets the caller tell it from a real
      // mistake.
      if (name == "help" || name == "h") {
        Usage();
        return ErrHelp;
      }
      return fail("flag provided but not defined: -" + name);
    }
    Flag& flag = *it->second;
    // In "-b false" the word "false" is not the value: b becomes true, and "false" ends the
    // options as a positional word.
    if (flag.kind == Flag::Kind::Bool) {
      // A bool option takes no separate word; "-b=false" turns it off.
      if (Error err = flag.set(hasValue ? value : "true")) {
        finish();
        return fail("invalid boolean value " + quote(value) + " for -" + name + ": " + err.message());
      }
    } else {
      if (!hasValue && pos < args_.size()) {
        // The next word is taken whatever it looks like: "-name -v" sets name to "-v".
        value = args_[pos++];
        hasValue = true;
      }
      if (!hasValue) {
        finish();
        return fail("flag needs an argument: -" + name);
      }
      if (Error err = flag.set(value)) {
        finish();
        return fail("invalid value " + quote(value) + " for flag -" + name + ": " + err.message());
      }
    }
    // Reached after a successful set(), so a refused value does not mark the option as visited.
    flag.visited = true;
  }
  finish();
  return {};
}

Error noPositional(const std::vector<std::string>& args) {
  // An empty list is the accepted case; otherwise the error names all the words at once.
  if (args.empty()) return {};
  return Error::New("unexpected positional arguments: " + formatList(args));
}

}  // namespace tollvane::base
