// The failure values of the machine-readable auth commands that the desktop
// app runs as its sidecar. Each carries a marker and a code in its text, and
// keeps its cause reachable for identity tests (a help request included).
#pragma once

#include <iosfwd>
#include <string>

#include "base/error.h"
#include "base/json.h"

namespace tollvane::cmd {

struct MachineError {
  std::string marker;  // "TOLLVANE_LOGIN_ERROR" …
  std::string code;    // "unavailable" …
};

inline constexpr const char* kLoginMarker = "TOLLVANE_LOGIN_ERROR";
inline constexpr const char* kStatusMarker = "TOLLVANE_STATUS_ERROR";
inline constexpr const char* kCredentialMarker = "TOLLVANE_CREDENTIAL_ERROR";
inline constexpr const char* kDiagnosticChatMarker = "TOLLVANE_DIAGNOSTIC_CHAT_ERROR";

// Text "TOLLVANE_LOGIN_ERROR:<code>".
base::Error loginMachineError(const std::string& code, const base::Error& cause);
// Text "TOLLVANE_STATUS_ERROR:<code>".
base::Error statusMachineError(const std::string& code, const base::Error& cause);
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
