/*
 * Keeps each error in a shared Data node that points to its cause, so copying an Error or walking
 * its chain shares nodes instead of duplicating text.
 */
#include "base/error.h"

namespace tollvane::base {

Sentinel::operator Error() const {
  auto d = std::make_shared<Error::Data>();
  d->message = message_;
  // The node stores the sentinel's address, so a sentinel must outlive the errors made from it.
  d->sentinel = this;
  return Error(std::move(d));
}

Error Error::New(std::string message) {
  auto d = std::make_shared<Data>();
  d->message = std::move(message);
  return Error(std::move(d));
}

Error Error::Wrapf(const Error& cause, std::string message) {
  auto d = std::make_shared<Data>();
  d->message = std::move(message);
  d->cause = cause.data_;
  return Error(std::move(d));
}

const std::string& Error::message() const {
  // Gives callers a reference that stays valid even when there is no error.
  static const std::string empty;
  return data_ ? data_->message : empty;
}

Error Error::cause() const {
  if (!data_ || !data_->cause) return Error();
  return Error(std::const_pointer_cast<Data>(data_->cause));
}

Error wrap(const Error& cause, std::string_view context) {
  if (!cause) return Error();
  std::string msg(context);
  msg += ": ";
  msg += cause.message();
  return Error::Wrapf(cause, std::move(msg));
}

bool is(const Error& err, const Sentinel& sentinel) {
  // Starts with err itself, then follows the causes; an empty error ends the walk.
  for (Error e = err; e; e = e.cause()) {
    if (e.sentinel() == &sentinel) return true;
  }
  return false;
}

}  // namespace tollvane::base
