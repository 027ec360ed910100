/*
 * Puts an error chain that holds a service failure into words in the interface language.
 * ServiceFailureSentence picks the wording from the status and the cause. FailureLine and
 * FailureText both ask it first and fall back to the error's own message when it returns nothing.
 */
#include "cli/internal/cliout/service_failure.h"

#include "cli/internal/cliout/cliout.h"
#include "cli/internal/i18n/i18n.h"
#include "sdk/api/client.h"

namespace tollvane::cliout {

std::optional<std::string> ServiceFailureSentence(const base::Error& err) {
  const api::ServiceFailure* failure = api::serviceFailure(err);
  if (!failure) return std::nullopt;
  const std::string& host = failure->host;
  auto unreachable = [&](std::string_view cause) {
    return i18n::Tf("common.service_unreachable", {host, i18n::T(cause)});
  };
  using C = api::ServiceFailure::Cause;
  // An answer that refused the request names its status; what it held is
  // said, never shown.
  if (failure->status != 0) {
    const std::int64_t status = failure->status;
    // With a status set, only Empty has wording of its own; any other cause, Timeout and TLS
    // included, gets the page sentence.
    switch (failure->cause) {
      case C::Empty: return i18n::Tf("common.service_status_empty", {host, status});
      default: return i18n::Tf("common.service_status_page", {host, status});
    }
  }
  switch (failure->cause) {
    case C::Refused: return unreachable("common.cause_refused");
    case C::HostNotFound: return unreachable("common.cause_host_not_found");
    case C::Unreachable: return unreachable("common.cause_unreachable");
    case C::TLS: return unreachable("common.cause_tls");
    case C::Timeout: return i18n::Tf("common.service_timeout", {host});
    case C::Lost: return i18n::Tf("common.service_lost", {host});
    case C::WebPage: return i18n::Tf("common.service_web_page", {host});
    case C::Empty: return i18n::Tf("common.service_empty", {host});
    case C::CutShort: return i18n::Tf("common.service_cut_short", {host});
    case C::NotJSON: return i18n::Tf("common.service_not_json", {host});
  }
  // Reached only for a cause the switch does not list; both callers then use the plain message.
  return std::nullopt;
}

std::string FailureLine(const base::Error& err) {
  if (auto said = ServiceFailureSentence(err)) return *said;
  return err.message();
}

std::string FailureText(const base::Error& err) {
  std::string text = SanitizeLines(err.message());
  // Sanitize keeps the sentence on one line, so the only breaks are this one and the chain's own.
  if (auto said = ServiceFailureSentence(err)) return Sanitize(*said) + "\n  " + text;
  return text;
}

}  // namespace tollvane::cliout
