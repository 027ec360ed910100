// The signed-in account's balance in US dollars, from the client's status
// record with the live balance; an expired session is told apart.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "base/json.h"
#include "desktop/src/shell_core/app.h"
#include "desktop/src/sidecar/command_error.h"
#include "desktop/src/sidecar/runner.h"

namespace tollvane::desktop {

base::Result<std::optional<double>> read_account_balance(std::string_view bytes);
// {"balance_usd": number or null}
base::Result<base::ojson> account_balance(AppHandle& app);

// Why an account record was unavailable, as the client's machine record
// names it after its code ("TOLLVANE_STATUS_ERROR:unavailable:refused"),
// and "helper_failed" for a run that ended without a record. The first
// eleven are the service's failures, the others this computer's. The page
// gets only these words, checked here, never the client's text.
inline constexpr std::array<std::string_view, 15> kAccountFailureCauses{"refused",
                                                                        "host_not_found",
                                                                        "unreachable",
                                                                        "timeout",
                                                                        "tls",
                                                                        "lost",
                                                                        "web_page",
                                                                        "empty",
                                                                        "cut_short",
                                                                        "not_json",
                                                                        "service_error",
                                                                        "credentials_unreadable",
                                                                        "credentials_locked",
                                                                        "other",
                                                                        "helper_failed"};

// The failure of an account run that ended without success:
// "session_expired" when the redacted standard error holds the client's
// invalid-credentials marker, else "unavailable" with the cause its record
// names, when it is one of kAccountFailureCauses. A record without a cause
// (an older client's) or with one unknown here gives "unavailable" alone.
base::Error account_failure(const SidecarOutput& out);

// Runs an account command and reads its record on success; a failed run
// gives account_failure.
base::Result<base::ojson> run_account_record(AppHandle& app, std::vector<std::string> args,
                                             std::chrono::milliseconds deadline, std::size_t cap,
                                             base::Result<base::ojson> (*read)(std::string_view));

}  // namespace tollvane::desktop
