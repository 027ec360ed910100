// What a command answers: a JSON result, or a failure. A command body fails
// only with a short snake_case code, written as {"code": …} (a few with a
// "cause" of a closed set beside it); the shell's own
// refusals (permissions, unknown commands, unreadable arguments) are plain
// texts instead, which the front end tells apart from codes.
#pragma once

#include <string>

#include "base/json.h"

namespace tollvane::desktop {

using base::ojson;

struct Answer {
  bool ok = true;
  ojson value;  // the result, or the failure value

  static Answer success(ojson v = nullptr) { return {true, std::move(v)}; }
  // A command body's failure: the object whose key is "code", and "cause"
  // when the code comes with one.
  static Answer code(const std::string& c, const std::string& cause = {}) {
    ojson o = command_error_json(c);
    if (!cause.empty()) o["cause"] = cause;
    return {false, std::move(o)};
  }
  // A refusal of the shell, as plain text.
  static Answer text(const std::string& t) { return {false, ojson(t)}; }

  static ojson command_error_json(const std::string& c) {
    ojson o = ojson::object();
    o["code"] = c;
    return o;
  }
};

// The answer of a command whose body a later part of the app brings.
inline Answer unavailable() { return Answer::code("unavailable"); }

}  // namespace tollvane::desktop
