// The coded error of computer use: a snake_case code and a fixed English
// message, carried as the payload of a base::Error whose text is the message
// alone. The cause stays reachable along the chain but is never serialised.
#pragma once

#include <string>
#include <utility>

#include "base/error.h"
#include "cli/internal/computeruse/records.h"

namespace tollvane::computeruse {

namespace code {
inline constexpr char kUnsupportedPlatform[] = "unsupported_platform";
inline constexpr char kInvalidArgument[] = "invalid_argument";
inline constexpr char kAppBlocked[] = "app_blocked";
inline constexpr char kSensitiveText[] = "sensitive_text";
inline constexpr char kAppNotFound[] = "app_not_found";
inline constexpr char kAppAmbiguous[] = "app_ambiguous";
inline constexpr char kWindowNotFound[] = "window_not_found";
inline constexpr char kAppStale[] = "app_stale";
inline constexpr char kWindowStale[] = "window_stale";
inline constexpr char kElementStale[] = "element_stale";
inline constexpr char kElementNotFound[] = "element_not_found";
inline constexpr char kActionNotSupported[] = "action_not_supported";
inline constexpr char kActionTimeout[] = "action_timeout";
inline constexpr char kInternalError[] = "internal_error";
}  // namespace code

// A coded error; `cause` (may be empty) stays reachable through the chain.
base::Error NewError(std::string code, std::string message, const base::Error& cause = {});

// NewError with code::kInvalidArgument.
inline base::Error invalidArgument(std::string message) { return NewError(code::kInvalidArgument, std::move(message)); }

// The first coded error along the chain, or nullptr.
const Error* findError(const base::Error& err);

// The code of the first coded error along the chain; "internal_error" for
// any other error, "" for no error.
std::string ErrorCode(const base::Error& err);

// "computer-use snapshot not found": a store's Load with no record for the key.
extern const base::Sentinel ErrSnapshotNotFound;

}  // namespace tollvane::computeruse
