#include "cli/cmd/auth/machine_error.h"

#include <algorithm>
#include <cctype>
#include <ostream>

#include "base/strings.h"
#include "sdk/api/client.h"
#include "sdk/config/config.h"

namespace tollvane::cmd {

namespace {

base::Error markerError(const char* marker, const std::string& code, const base::Error& cause, bool withCause) {
  std::string text = std::string(marker) + ":" + code;
  if (withCause) text += ": " + cause.message();
  return base::Error::WithPayload(std::move(text), MachineError{marker, code}, cause);
}

}  // namespace

base::Error loginMachineError(const std::string& code, const base::Error& cause) {
  return markerError(kLoginMarker, code, cause, false);
}

base::Error statusMachineError(const std::string& code, const base::Error& cause) {
  return markerError(kStatusMarker, code, cause, false);
}

base::Error credentialError(const std::string& code, const base::Error& cause) {
  return markerError(kCredentialMarker, code, cause, true);
}

std::string machineErrorCode(const base::Error& err, const std::string& marker) {
  for (base::Error e = err; e; e = e.cause()) {
    if (const std::any* p = e.payload()) {
      if (const auto* m = std::any_cast<MachineError>(p); m && m->marker == marker) return m->code;
    }
  }
  return "";
}

bool isLegacyAccountUnauthorized(const base::Error& err) {
  const auto* env = base::as<api::EnvelopeError>(err);
  if (env == nullptr) return false;
  std::string m = base::toLowerASCII(env->Message);
  for (char& c : m) {
    if (c == '_' || c == '.' || c == '-') c = ' ';
  }
  if (m.find("access token") == std::string::npos) return false;
  static const char* const kInvalid[] = {"invalid",  "not valid", "invalide", "inválido", "no válido",
                                         "ungültig", "无效",      "無效",     "無効",     "유효하지"};
  return std::any_of(std::begin(kInvalid), std::end(kInvalid),
                     [&](const char* w) { return m.find(w) != std::string::npos; });
}

base::Error accountMachineError(const base::Error& err) {
  if (api::IsUnauthorized(err) || isLegacyAccountUnauthorized(err))
    return statusMachineError("invalid_credentials", err);
  return statusMachineError("unavailable", err);
}

base::Error credentialLoadMachineError(const base::Error& err) {
  if (base::is(err, config::ErrNotLoggedIn)) return statusMachineError("invalid_credentials", err);
  return statusMachineError("unavailable", err);
}

bool writeRecordLine(std::ostream& out, const base::Record& r) {
  out << r.marshal() << "\n";
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace tollvane::cmd
