/*
 * Attaches a code and message to an error as its payload, and finds that payload again along the
 * chain.
 */
#include "cli/internal/computeruse/errors.h"

namespace tollvane::computeruse {

const base::Sentinel ErrSnapshotNotFound{"computer-use snapshot not found"};

base::Error NewError(std::string code, std::string message, const base::Error& cause) {
  // The message is copied here because the next line still moves it into the error's text.
  Error record{std::move(code), message};
  return base::Error::WithPayload(std::move(message), std::move(record), cause);
}

const Error* findError(const base::Error& err) { return base::as<Error>(err); }

std::string ErrorCode(const base::Error& err) {
  if (!err) return "";
  if (const Error* e = findError(err)) return e->Code;
  return code::kInternalError;
}

}  // namespace tollvane::computeruse
