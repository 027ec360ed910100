// `auth avatar --format=json`: the signed-in user's picture as Base64 data
// for the desktop app's account view.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "cli/app/context.h"

namespace tollvane::cmd {

inline constexpr std::size_t kMaxAvatarBytes = 393216;

base::Error AvatarMachine(app::Context& ctx, const std::vector<std::string>& args);

struct FetchedAvatar {
  std::string mime;
  std::string bytes;
};
// GET of the picture through a plain client of `clients`: 10 s, status 200,
// a PNG, JPEG or WebP type, at most 393,216 bytes. Redirects are followed
// only to https addresses. It ends early when `until` does.
base::Result<FetchedAvatar> fetchAvatar(const app::ClientFactory& clients, const std::string& url,
                                        const base::Context& until = {});

// Whether the avatar address may be fetched: http(s), a host, no user
// information; plain http only to a loopback host.
bool avatarURLAllowed(const std::string& url);

std::string encodeAvatarOutput(const std::string& mime, const std::string& base64);

}  // namespace tollvane::cmd
