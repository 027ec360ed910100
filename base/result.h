// Result<T>: a value or an Error.
#pragma once

#include <cassert>
#include <utility>
#include <variant>

#include "base/error.h"

namespace tollvane::base {

// Holds either a T or an Error in one variant whose index says which, so a function returns either
// one directly and its caller tests ok() before reading the value.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(Error err) : v_(std::in_place_index<1>, std::move(err)) {   // NOLINT
    assert(std::get<1>(v_) && "Result built from an empty Error");
  }
  // Lets a function return a sentinel directly: going through Error would take two user-defined
  // conversions, which C++ does not chain implicitly.
  Result(const Sentinel& s) : Result(Error(s)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  // For a Result<bool> holding false this is still true; the flag itself is read with *r.
  explicit operator bool() const { return ok(); }

  // Throws std::bad_variant_access when an error is held, as do the operators built on it.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  // Moves the value out; ok() stays true afterwards, over a moved-from T.
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The error; empty when the result holds a value.
  Error error() const { return ok() ? Error() : std::get<1>(v_); }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace tollvane::base
