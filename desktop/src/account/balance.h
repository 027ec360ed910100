// The signed-in account's balance in US dollars, from the client's status
// record with the live balance; an expired session is told apart.
#pragma once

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

// The code for a failed account run: "session_expired" when the redacted
// standard error holds the client's invalid-credentials marker, else
// "unavailable".
std::string account_failure_code(const SidecarOutput& out);

// Runs an account command and reads its record on success; a failed run
// gives account_failure_code.
base::Result<base::ojson> run_account_record(AppHandle& app, std::vector<std::string> args,
                                             std::chrono::milliseconds deadline, std::size_t cap,
                                             base::Result<base::ojson> (*read)(std::string_view));

}  // namespace tollvane::desktop
