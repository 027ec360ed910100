// The failure values of the machine-readable auth commands that the desktop
// app runs as its sidecar. Each carries a marker and a code in its text, and
// keeps its cause reachable for identity tests (a help request included).
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace tollvane::cmd {

struct MachineError {
  std::string marker;  // "TOLLVANE_LOGIN_ERROR" …
  std::string code;    // "unavailable" …
  std::string cause;   // why an `unavailable` status record failed ("refused" …), or empty
};

inline constexpr const char* kLoginMarker = "TOLLVANE_LOGIN_ERROR";
inline constexpr const char* kStatusMarker = "TOLLVANE_STATUS_ERROR";
inline constexpr const char* kCredentialMarker = "TOLLVANE_CREDENTIAL_ERROR";
inline constexpr const char* kDiagnosticChatMarker = "TOLLVANE_DIAGNOSTIC_CHAT_ERROR";

// Text "TOLLVANE_LOGIN_ERROR:<code>".
base::Error loginMachineError(const std::string& code, const base::Error& cause);
// Text "TOLLVANE_STATUS_ERROR:<code>", and for `unavailable` the failure's
// cause after one more colon ("TOLLVANE_STATUS_ERROR:unavailable:refused"):
// `cause`, or when that is empty the one machineFailureCause() finds.
base::Error statusMachineError(const std::string& code, const base::Error& cause, std::string_view why = {});

// Why a status record is unavailable, in one word the desktop app tells
// apart: the service's failures (refused, host_not_found, unreachable,
// timeout, tls, lost, web_page, empty, cut_short, not_json, and
// service_error for an answer that refused the request or was not what was
// asked), the credentials lock held past the wait (credentials_locked), or
// other. An unreadable credentials file (credentials_unreadable) is told by
// the caller that loaded it.
std::string machineFailureCause(const base::Error& err);
// Text "TOLLVANE_CREDENTIAL_ERROR:<code>: <cause>".
base::Error credentialError(const std::string& code, const base::Error& cause);

// The code of a machine error along the chain with the given marker ("" when none).
std::string machineErrorCode(const base::Error& err, const std::string& marker);

// invalid_credentials for a 401 reply or an envelope saying the access token
// is invalid, else unavailable (the account records' classifier).
base::Error accountMachineError(const base::Error& err);
bool isLegacyAccountUnauthorized(const base::Error& err);
// invalid_credentials when not signed in, else unavailable.
base::Error credentialLoadMachineError(const base::Error& err);

// Writes the record as one JSON line and flushes; false when the stream failed.
bool writeRecordLine(std::ostream& out, const base::Record& r);

}  // namespace tollvane::cmd
