#include "desktop/src/account/balance.h"

#include <cmath>

#include "desktop/src/auth/status.h"
#include "desktop/src/auth/status_record.h"
#include "desktop/src/redact/redact.h"

namespace tollvane::desktop {

std::string account_failure_code(const SidecarOutput& out) {
  return redact_text(out.stderr_).find("TOLLVANE_STATUS_ERROR:invalid_credentials") != std::string::npos
             ? "session_expired"
             : "unavailable";
}

base::Result<base::ojson> run_account_record(AppHandle& app, std::vector<std::string> args,
                                             std::chrono::milliseconds deadline, std::size_t cap,
                                             base::Result<base::ojson> (*read)(std::string_view)) {
  auto out = run_sidecar(app, std::move(args), deadline, cap);
  if (!out) return out.error();
  if (out->exit_code != 0) return commandError(account_failure_code(*out));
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
  if (!std::isfinite(v) || std::fabs(v) > 1e12) return commandError("invalid_protocol");
  return std::optional<double>{v};
}

base::Result<base::ojson> account_balance(AppHandle& app) {
  auto out = run_sidecar_with_defaults(app, {"auth", "status", "--format=json", "--include-balance"});
  if (!out) return out.error();
  if (out->exit_code != 0) return commandError(account_failure_code(*out));
  auto balance = read_account_balance(out->stdout_);
  if (!balance) return balance.error();
  base::ojson o = base::ojson::object();
  o["balance_usd"] = *balance ? base::ojson(**balance) : base::ojson(nullptr);
  return o;
}

}  // namespace tollvane::desktop
