// The self-update of a binary installed by the install script on platforms
// other than Windows: the release archive and its detached minisign
// signature are downloaded, the signature is checked against the public key
// built into the client and must name the release being installed (never one
// older than the running client), and the executable is replaced through a
// temporary file and a rename, keeping the previous one as "<binary>.old".
// Nothing is replaced unless every step before the rename succeeded.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "cli/app/context.h"

namespace tollvane::cmd {

// The minisign public key the release files are signed with (the Base64
// line of a minisign public key file); a build setting, empty when unset.
std::string_view updateSigningKey();

// Checks a minisign signature file (both the legacy and the pre-hashed form,
// and the trusted comment's global signature) over `data`.
base::Error verifyMinisign(std::string_view data, std::string_view signatureFile, std::string_view publicKey);

// Refuses a signature file (already verified) whose trusted comment does not
// name `tag` in exactly one "tag:" field.
base::Error checkSignedTag(std::string_view signatureFile, std::string_view tag);

// The contents of the regular file named `name` (at any depth) in a gzip'd
// tar archive. An entry of that name with an absolute path or a ".." step is
// refused.
base::Result<std::string> extractFromTarGz(std::string_view archive, std::string_view name);

// Writes `content` over the executable at `exe` (mode 0755) through a
// temporary file in its folder and a rename; the old file stays as
// "<exe>.old".
base::Error replaceExecutable(const std::filesystem::path& exe, std::string_view content);

struct ReleaseToInstall {
  std::string tag;             // "v1.5.0"
  std::string archiveURL;      // its signature is archiveURL + ".minisig"
  std::string binaryName;      // the program's name in the archive
  std::string runningVersion;  // a tag older than this is refused
};

// Downloads the release's archive and signature, verifies the signature and
// that it names the release's tag, extracts the program and replaces `exe`
// with it.
base::Error installSignedRelease(app::Context& ctx, const base::Context& deadline, const ReleaseToInstall& release,
                                 const std::filesystem::path& exe, std::string_view publicKey);

}  // namespace tollvane::cmd
