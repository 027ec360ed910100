// The record of a sign-out under way names the session it signs out, so that
// the next start finishes it only for that session: a sign-in in a terminal
// meanwhile (`tollvane auth login`) is the user's newer wish and is never
// signed out by an old record.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "desktop/src/targets/host.h"

namespace tollvane::desktop::targets {

// The client's credentials.json: in "tollvane" under XDG_CONFIG_HOME, else
// under ".config" in the profile folder (on Windows too); nothing when
// neither is set.
std::optional<fs::path> client_credentials_file(const TargetHost& host);

// What the record says of the session the client holds now: "session: none"
// without credentials, else "session: " and the SHA-256 of its access token
// in hex (the token itself is never written). Credentials that cannot be read
// leave the session line out, and the record's time decides at the start.
std::string pending_sign_out_text(const TargetHost& host);

// Whether the recorded sign-out at `record` is still to be finished: there is
// a record, and the client holds no credentials (nothing of a newer session
// to lose) or holds the session that was recorded. A record without a
// session line counts for the credentials only when they are older than the
// record. A record for another session is removed, without touching the
// credentials or any client file, and one line on `log` says so.
bool pending_sign_out_applies(const TargetHost& host, const fs::path& record, std::ostream& log);

}  // namespace tollvane::desktop::targets
