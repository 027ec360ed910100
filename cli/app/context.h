// What a command of the table receives besides its words: the standard
// streams with their console flags. Production wires the real ones once in
// the entry; tests run the entry and the routers in-process with string
// streams and read what they printed.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "base/error.h"

namespace tollvane::app {

using Words = std::vector<std::string>;

struct Context {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool stdinConsole = false;
  bool stdoutConsole = false;

  // Both standard input and standard output are consoles.
  bool interactive() const { return stdinConsole && stdoutConsole; }
};

// "help", "--help" or "-h": the words that ask for a usage text.
inline bool isHelpWord(const std::string& w) { return w == "help" || w == "--help" || w == "-h"; }

// A command's run function: the words after its command word; no error on success.
using RunFunc = std::function<base::Error(Context&, const Words&)>;

// Adapts a run function that only takes its words (it prints to cliout::Out).
template <class F>
RunFunc wordsOnly(F f) {
  return [f](Context&, const Words& w) { return f(w); };
}

}  // namespace tollvane::app
