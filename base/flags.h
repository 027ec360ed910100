// Option parsing with the command line's rules: one or two dashes, the value
// after "=" or as the next word, bool options turned off with "=false",
// parsing stops at the first positional word or after "--". A help option
// prints the usage and returns ErrHelp. Errors are returned, never exit.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace tollvane::base {

// "flag: help requested": the parser has printed its usage; the entry ends with status 0.
extern const Sentinel ErrHelp;

class FlagSet {
 public:
  explicit FlagSet(std::string name);
  ~FlagSet();
  FlagSet(FlagSet&&) noexcept;
  FlagSet& operator=(FlagSet&&) noexcept;

  const std::string& name() const { return name_; }

  // Where usage and parse errors go; nullptr sends them nowhere. Default: std::cerr.
  void setOutput(std::ostream* out) { out_ = out; }
  // Replaces the default "Usage of <name>:" + PrintDefaults text.
  void setUsage(std::function<void()> usage) { usage_ = std::move(usage); }

  std::string* String(const std::string& name, std::string def, std::string usage);
  bool* Bool(const std::string& name, bool def, std::string usage);
  int64_t* Int(const std::string& name, int64_t def, std::string usage);
  double* Float(const std::string& name, double def, std::string usage);
  std::chrono::nanoseconds* Duration(const std::string& name, std::chrono::nanoseconds def, std::string usage);
  // A repeatable text option: each occurrence appends its value, in order.
  std::vector<std::string>* Strings(const std::string& name, std::string usage);
  // A custom-valued option: `set` reads each value given; its error's text is
  // the reason after "invalid value %q for flag -%s: ".
  void Func(const std::string& name, std::string usage, std::function<Error(const std::string&)> set);

  // Parses the words. Unknown option: "flag provided but not defined: -%s";
  // bad value: "invalid value %q for flag -%s: %v"; missing value:
  // "flag needs an argument: -%s". Each is printed with the usage before it is returned.
  Error Parse(const std::vector<std::string>& args);

  // The words left after parsing.
  const std::vector<std::string>& Args() const { return args_; }
  // Whether the option was given on the command line.
  bool Visited(const std::string& name) const;
  // Each option with its usage text and default, in name order.
  void PrintDefaults(std::ostream& out) const;
  void Usage() const;

 private:
  struct Flag;
  Flag* add(const std::string& name, std::string usage, std::unique_ptr<Flag> f);
  Error fail(std::string message);
  std::string name_;
  std::ostream* out_;
  std::function<void()> usage_;
  std::map<std::string, std::unique_ptr<Flag>> flags_;
  std::vector<std::string> args_;
};

// A boolean option's value: 1, t, T, TRUE, true, True or their false
// counterparts 0, f, F, FALSE, false, False; anything else is "parse error".
Result<bool> parseBool(std::string_view s);

// "unexpected positional arguments: [a b]"; no error for an empty list.
Error noPositional(const std::vector<std::string>& args);

}  // namespace tollvane::base
