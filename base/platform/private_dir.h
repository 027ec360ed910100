// A folder that only its owner uses, inside a place other users can write to
// (the system's temporary folder): it is made owner-only, and before each use
// it must be a real folder, not a link, owned by this user.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace tollvane::platform {

// Creates `dir` and its missing parents owner-only (0700). An existing one
// must be a folder, not a link, and owned by this user; access by group and
// others is then taken away. Otherwise the error says what is wrong.
base::Error ensurePrivateDir(const std::filesystem::path& dir);

// Whether `dir` is a real folder (not a link) that belongs to this user: one
// that this user's programs made, not one another user put in a shared
// place under a name of ours.
bool isOwnFolder(const std::filesystem::path& dir);

}  // namespace tollvane::platform
