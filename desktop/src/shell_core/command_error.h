// What a command answers: a JSON result, or a failure. A command body fails
// only with a short snake_case code, written as {"code": …}; the shell's own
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
  // A command body's failure: the object whose only key is "code".
  static Answer code(const std::string& c) { return {false, command_error_json(c)}; }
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
