// A desktop command's failure: one short snake_case code and nothing else.
// A command body returns a base::Result whose error carries the code as a
// CommandError payload; codeOf() is the only thing read back from a failure,
// so whatever detail an error had, no message text of the command-line client
// ever reaches the page.
#pragma once

#include <string>
#include <utility>

#include "base/error.h"
#include "base/result.h"
#include "desktop/src/shell_core/command_error.h"

namespace tollvane::desktop {

struct CommandError {
  std::string code;
  // Why, for the few codes that tell it: a word of a closed set the native
  // side checked (the account records' failure causes), or empty.
  std::string cause;
};

// A failure standing for `code` (and `cause`). The code is the error's text
// as well, so a log line that prints the error shows the code and nothing
// more.
inline base::Error commandError(std::string code, std::string cause = {}) {
  std::string text = code;
  return base::Error::WithPayload(std::move(text), CommandError{std::move(code), std::move(cause)});
}

// The code a failure stands for. An error that carries no code (one no
// command body chose a code for) is "internal", never its text; no error at
// all has the empty code.
inline std::string codeOf(const base::Error& err) {
  if (!err) return {};
  if (const CommandError* e = base::as<CommandError>(err)) return e->code;
  return "internal";
}
template <class T>
std::string codeOf(const base::Result<T>& r) {
  return codeOf(r.error());
}

// The cause a failure carries beside its code, or empty.
inline std::string causeOf(const base::Error& err) {
  const CommandError* e = err ? base::as<CommandError>(err) : nullptr;
  return e ? e->cause : std::string();
}

// The failure as the bridge carries it: {"code": …}, with "cause" when it
// has one.
inline Answer failureAnswer(const base::Error& err) { return Answer::code(codeOf(err), causeOf(err)); }

// {"code": <code>}, the form every command failure takes on the bridge.
inline ojson command_error_json(const std::string& code) { return Answer::command_error_json(code); }

// The answer of a command body from its result.
template <class T>
Answer answerOf(const base::Result<T>& r) {
  return r ? Answer::success(ojson(*r)) : failureAnswer(r.error());
}

}  // namespace tollvane::desktop
