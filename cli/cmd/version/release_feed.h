// The client's published releases on the public code host: the newest tag
// from the redirect of the latest-release page, and the latest release's
// record (notes and page) from the host's JSON API.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/http.h"
#include "base/result.h"
#include "cli/app/context.h"

namespace tollvane::cmd {

// "no public release tagged yet".
extern const base::Sentinel ErrNoPublicRelease;

// The repository's web and API addresses (no trailing slash). The deployment
// values, unless the environment points them at a loopback test host
// (TOLLVANE_RELEASE_REPO_WEB, TOLLVANE_RELEASE_REPO_API; only http://127.0.0.1
// and http://localhost addresses are taken).
struct ReleaseHost {
  std::string web;
  std::string api;

  std::string latestPage() const { return web + "/releases/latest"; }
  std::string latestRecord() const { return api + "/releases/latest"; }
  std::string tagPage(const std::string& tag) const { return web + "/releases/tag/" + tag; }
  std::string download(const std::string& tag, const std::string& file) const {
    return web + "/releases/download/" + tag + "/" + file;
  }
};
ReleaseHost releaseHost(const app::Environment& env);

struct latestRelease {
  std::string Tag;
  std::string Body;
  std::string HTMLURL;
};

// The newest release tag, from the latest-release page's redirect.
base::Result<std::string> fetchLatestTag(app::Context& ctx, const base::Context& deadline);
// The API's latest-release record.
base::Result<latestRelease> fetchLatestRelease(app::Context& ctx, const base::Context& deadline);
// The error of an unexpected API answer (rate limits explained).
base::Error githubAPIError(app::Context& ctx, const base::http::Response& resp);
// The latest release's notes, or the tag and its page when they cannot be had.
latestRelease changelogRelease(app::Context& ctx, const base::Context& deadline, const std::string& tag);

// "tollvane-cli/<build version>".
std::string releaseUserAgent();

}  // namespace tollvane::cmd
