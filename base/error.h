// Errors as values. An Error is either empty ("no error") or carries a message,
// an optional cause, an optional sentinel identity and an optional typed payload.
// Layers add context with wrap(); callers test identity with is() and find typed
// payloads with as<T>(), both along the whole cause chain. An Error may not be
// dropped unread: a call whose error does not matter says so with a void cast.
#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tollvane::base {

class Error;

// A well-known condition compared by identity (its address), never by text.
class Sentinel {
 public:
  explicit constexpr Sentinel(const char* message) : message_(message) {}
  Sentinel(const Sentinel&) = delete;
  Sentinel& operator=(const Sentinel&) = delete;
  const char* message() const { return message_; }
  operator Error() const;  // NOLINT: a sentinel is returned where an Error is expected

 private:
  const char* message_;
};

class [[nodiscard]] Error {
 public:
  Error() = default;  // no error

  // A plain error with the given text.
  static Error New(std::string message);
  // An error with a typed payload (APIError …) that as<T>() finds. The text
  // is given in full; a non-empty `cause` stays reachable, so is() and as()
  // also see the sentinels and payloads inside it ("cache relay key: <cause>").
  template <class T>
  static Error WithPayload(std::string message, T payload, const Error& cause = Error()) {
    Error e = Wrapf(cause, std::move(message));
    e.data_->payload = std::move(payload);
    return e;
  }
  // An error whose text is given in full but which keeps `cause` reachable
  // (the "%w in the middle" case: "find process 12: <cause>").
  static Error Wrapf(const Error& cause, std::string message);

  explicit operator bool() const { return data_ != nullptr; }
  bool ok() const { return data_ == nullptr; }

  const std::string& message() const;
  // The wrapped cause; empty when there is none.
  Error cause() const;
  const Sentinel* sentinel() const { return data_ ? data_->sentinel : nullptr; }
  const std::any* payload() const { return data_ && data_->payload.has_value() ? &data_->payload : nullptr; }

 private:
  friend class Sentinel;
  struct Data {
    std::string message;
    std::shared_ptr<const Data> cause;
    const Sentinel* sentinel = nullptr;
    std::any payload;
  };
  explicit Error(std::shared_ptr<Data> d) : data_(std::move(d)) {}
  std::shared_ptr<Data> data_;
};

// "context: <cause message>", cause kept reachable. Wrapping no error gives no error.
Error wrap(const Error& cause, std::string_view context);

// True when err or any error in its cause chain carries the sentinel's identity.
bool is(const Error& err, const Sentinel& sentinel);

// The first payload of type T along the cause chain, or nullptr.
template <class T>
const T* as(const Error& err) {
  for (Error e = err; e; e = e.cause()) {
    if (const std::any* p = e.payload()) {
      if (const T* v = std::any_cast<T>(p)) return v;
    }
  }
  return nullptr;
}

}  // namespace tollvane::base
