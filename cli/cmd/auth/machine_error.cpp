/*
 * Turns failures of the auth commands into errors whose text starts with a marker and a code, and
 * reads such codes back from an error chain. The public builders pass through markerError(), which
 * stores the same parts as a MachineError payload, so machineErrorCode() needs no text parsing.
 * Status errors also get a cause word when the code is "unavailable". The account and
 * credential-load classifiers choose the code and then hand over to statusMachineError().
 */
#include "cli/cmd/auth/machine_error.h"

#include <algorithm>
#include <cctype>
#include <ostream>

#include "base/fs.h"
#include "base/strings.h"
#include "sdk/api/client.h"
#include "sdk/config/config.h"

namespace tollvane::cmd {

namespace {

// Joins the parts in a fixed order: marker "M", code "c" and word "w" give "M:c:w", and
// `withCause` adds ": " and the cause's message. Without it the message stays out of the text, but
// the cause is still attached to the error.
base::Error markerError(const char* marker, const std::string& code, const base::Error& cause, bool withCause,
                        std::string why = {}) {
  std::string text = std::string(marker) + ":" + code;
  if (!why.empty()) text += ":" + why;
  if (withCause) text += ": " + cause.message();
  return base::Error::WithPayload(std::move(text), MachineError{marker, code, std::move(why)}, cause);
}

// The switch has no default, so a compiler can point out a new enumerator; a value without a case
// ends as "other". The words are part of the output that the desktop app tells apart.
const char* serviceCauseWord(api::ServiceFailure::Cause cause) {
  using C = api::ServiceFailure::Cause;
  switch (cause) {
    case C::Refused: return "refused";
    case C::HostNotFound: return "host_not_found";
    case C::Unreachable: return "unreachable";
    case C::Timeout: return "timeout";
    case C::TLS: return "tls";
    case C::Lost: return "lost";
    case C::WebPage: return "web_page";
    case C::Empty: return "empty";
    case C::CutShort: return "cut_short";
    case C::NotJSON: return "not_json";
  }
  return "other";
}

}  // namespace

base::Error loginMachineError(const std::string& code, const base::Error& cause) {
  return markerError(kLoginMarker, code, cause, false);
}

base::Error statusMachineError(const std::string& code, const base::Error& cause, std::string_view why) {
  std::string word;
  // The word belongs to "unavailable" alone; with another code a given `why` is ignored.
  if (code == "unavailable") word = why.empty() ? machineFailureCause(cause) : std::string(why);
  return markerError(kStatusMarker, code, cause, false, std::move(word));
}

// The first match wins, so an error that holds a service failure gets that failure's word even if
// a deadline error is also in its chain.
std::string machineFailureCause(const base::Error& err) {
  if (const api::ServiceFailure* f = api::serviceFailure(err)) return serviceCauseWord(f->cause);
  if (base::is(err, base::ErrLockTimeout)) return "credentials_locked";
  if (base::is(err, base::ErrDeadlineExceeded)) return "timeout";
  if (base::as<api::APIError>(err) || base::as<api::EnvelopeError>(err) || base::is(err, api::ErrUnexpectedReply))
    return "service_error";
  return "other";
}

base::Error credentialError(const std::string& code, const base::Error& cause) {
  return markerError(kCredentialMarker, code, cause, true);
}

// Searches from the outside inwards, so the outermost error with this marker decides. Payloads of
// other types or with other markers are passed over.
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
  // Separators become spaces so that message keys match too: "ACCESS_TOKEN.INVALID" is read as
  // "access token invalid". Only ASCII bytes are replaced, which leaves the UTF-8 words below
  // intact.
  for (char& c : m) {
    if (c == '_' || c == '.' || c == '-') c = ' ';
  }
  // The English phrase is required even when the word for "invalid" is in another language.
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
  // The word is given here because machineFailureCause() never returns it.
  return statusMachineError("unavailable", err, "credentials_unreadable");
}

bool writeRecordLine(std::ostream& out, const base::Record& r) {
  out << r.marshal() << "\n";
  out.flush();
  // One test covers both steps, as a stream that failed on the write stays failed through the
  // flush.
  return static_cast<bool>(out);
}

}  // namespace tollvane::cmd
