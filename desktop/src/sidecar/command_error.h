// A desktop command's failure: one short snake_case code and nothing else.
// Whatever detail a failure had is dropped where its code is chosen, so no
// message text of the command-line client ever reaches the page.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "desktop/src/shell/command_error.h"

namespace tollvane::desktop {

struct CommandError {
  std::string code;
};

// A value or a CommandError.
template <class T>
class [[nodiscard]] Coded {
 public:
  Coded(T value) : v_(std::in_place_index<0>, std::move(value)) {}         // NOLINT
  Coded(CommandError err) : v_(std::in_place_index<1>, std::move(err)) {}  // NOLINT
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& code() const { return std::get<1>(v_).code; }
  CommandError error() const { return std::get<1>(v_); }

 private:
  std::variant<T, CommandError> v_;
};

inline CommandError commandError(std::string code) { return CommandError{std::move(code)}; }

// {"code": <code>}, the form every command failure takes on the bridge.
inline ojson command_error_json(const std::string& code) { return Answer::command_error_json(code); }

// The answer of a command body from a Coded result.
template <class T>
Answer answerOf(const Coded<T>& r) {
  return r ? Answer::success(ojson(*r)) : Answer::code(r.code());
}

}  // namespace tollvane::desktop
