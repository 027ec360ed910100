// `tollvane account user` (its words also reached as `account info`,
// `account 2fa` …): the profile and security state, two-factor
// authentication, passkey status, OAuth bindings, the affiliate code and its
// rewards, username and display name, the password, and the quota-warning
// notification channel.
#pragma once

#include "base/error.h"
#include "cli/app/context.h"

namespace tollvane::cmd::user {

// The words after `user` (or all words for `account info`, `account 2fa` …).
base::Error Run(app::Context& ctx, const app::Words& words);

}  // namespace tollvane::cmd::user
