/*
 * Runs the client's record commands and reads their answers, here the account balance. Standard
 * output is parsed after exit code 0; any other code sends the redacted standard error through
 * account_failure, which maps the client's marker line to a command error. A missing balance,
 * whether signed out or not reported, becomes a JSON null rather than an error.
 */
#include "desktop/src/account/balance.h"

#include <cmath>

#include "desktop/src/auth/status.h"
#include "desktop/src/auth/status_record.h"
#include "desktop/src/redact/redact.h"

namespace tollvane::desktop {

namespace {

constexpr std::string_view kStatusMarker = "TOLLVANE_STATUS_ERROR:";

// The lower-case word (letters and "_") that starts at `from`.
std::string_view wordAt(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '_')) ++end;
  return from < text.size() ? text.substr(from, end - from) : std::string_view();
}

}  // namespace

base::Error account_failure(const SidecarOutput& out) {
  const std::string text = redact_text(out.stderr_);
  // Searched anywhere in the text and before the marker is parsed, so rejected credentials win
  // over a later marker line.
  if (text.find("TOLLVANE_STATUS_ERROR:invalid_credentials") != std::string::npos)
    return commandError("session_expired");
  // The client ends every failure of its records with the marker line; a
  // run without one ended before it could say why (a crash, a signal).
  const auto at = text.rfind(kStatusMarker);
  if (at == std::string::npos) return commandError("unavailable", "helper_failed");
  const std::size_t codeAt = at + kStatusMarker.size();
  const std::string_view code = wordAt(text, codeAt);
  // If the text is the marker, "unavailable", a colon and a cause, codeAt is 22 and causeAt is 22
  // + 11 + 1 = 34, so text[33] has to be the colon. If the text ends right after the code, causeAt
  // is one more than its size, and the size test stops the read.
  const std::size_t causeAt = codeAt + code.size() + 1;
  if (code != "unavailable" || causeAt > text.size() || text[causeAt - 1] != ':') return commandError("unavailable");
  const std::string_view cause = wordAt(text, causeAt);
  // A cause outside the known list is dropped, so the error does not carry unexpected helper text.
  for (std::string_view known : kAccountFailureCauses)
    if (cause == known) return commandError("unavailable", std::string(cause));
  return commandError("unavailable");
}

base::Result<base::ojson> run_account_record(AppHandle& app, std::vector<std::string> args,
                                             std::chrono::milliseconds deadline, std::size_t cap,
                                             base::Result<base::ojson> (*read)(std::string_view)) {
  auto out = run_sidecar(app, std::move(args), deadline, cap);
  if (!out) return out.error();
  if (out->exit_code != 0) return account_failure(*out);
  return read(out->stdout_);
}

base::Result<std::optional<double>> read_account_balance(std::string_view bytes) {
  auto doc = read_status_document(bytes, {"balance_usd"});
  if (!doc) return doc.error();
  if (!(*doc)["signed_in"].get<bool>()) return std::optional<double>{};
  auto fields = read_signed_in_fields(*doc);
  if (!fields) return fields.error();
  auto it = doc->find("balance_usd");
  if (it == doc->end() || it->is_null()) return std::optional<double>{};
  double v = it->get<double>();
  // Negative balances pass, as the limit is on the magnitude; exactly 1e12 is still accepted.
  if (!std::isfinite(v) || std::fabs(v) > 1e12) return commandError("invalid_protocol");
  return std::optional<double>{v};
}

base::Result<base::ojson> account_balance(AppHandle& app) {
  auto out = run_sidecar_with_defaults(app, {"auth", "status", "--format=json", "--include-balance"});
  if (!out) return out.error();
  if (out->exit_code != 0) return account_failure(*out);
  auto balance = read_account_balance(out->stdout_);
  if (!balance) return balance.error();
  base::ojson o = base::ojson::object();
  o["balance_usd"] = *balance ? base::ojson(**balance) : base::ojson(nullptr);
  return o;
}

}  // namespace tollvane::desktop
