/*
 * Asks the release host for the newest version over two routes. fetchLatestTag reads the tag out
 * of a redirect and needs no JSON, while fetchLatestRelease parses the API record and sends a
 * token when the environment has one. Both take their addresses from releaseHost on each call and
 * return ErrNoPublicRelease when no tag can be found. changelogRelease wraps the API route and
 * turns its failures into a minimal record, so a caller gets something to show either way.
 */
#include "cli/cmd/version/release_feed.h"

#include <ctime>

#include "base/deployment.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/strings.h"
#include "cli/internal/version/version.h"

namespace tollvane::cmd {

const base::Sentinel ErrNoPublicRelease("no public release tagged yet");

namespace {

constexpr auto kTimeout = std::chrono::seconds(10);
// The API record is small; a cap keeps a broken host from filling memory.
constexpr std::size_t kMaxRecord = 8 << 20;

bool isLoopbackHTTP(const std::string& url) {
  for (const char* prefix : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/"}) {
    if (url.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Whatever fails the loopback test, empty text included, yields def. Trailing slashes go first
// because ReleaseHost appends paths that begin with one.
std::string override(const app::Environment& env, const char* name, std::string_view def) {
  std::string v = env.trimmed(name);
  while (!v.empty() && v.back() == '/') v.pop_back();
  return isLoopbackHTTP(v) ? v : std::string(def);
}

std::string trimSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

ReleaseHost releaseHost(const app::Environment& env) {
  return {override(env, "TOLLVANE_RELEASE_REPO_WEB", deployment::kReleaseRepoWeb),
          override(env, "TOLLVANE_RELEASE_REPO_API", deployment::kReleaseRepoAPI)};
}

std::string releaseUserAgent() { return std::string("tollvane-cli/") + version::BuildVersion; }

base::Result<std::string> fetchLatestTag(app::Context& ctx, const base::Context& deadline) {
  base::http::ClientOptions opt;
  opt.timeout = kTimeout;
  // The answer wanted is the Location header of the redirect itself; following it would lose that
  // header.
  opt.followRedirects = false;
  auto client = ctx.clients.plain(opt);
  base::http::Request req("GET", releaseHost(ctx.env).latestPage());
  req.headers.set("User-Agent", releaseUserAgent());
  auto resp = client->send(deadline, req, 1 << 20);
  if (!resp.ok()) return resp.error();
  if (resp->status == 404) return base::Error(ErrNoPublicRelease);
  const std::string location = resp->headers.get("Location");
  if (resp->status >= 300 && resp->status < 400 && !location.empty()) {
    constexpr std::string_view marker = "/releases/tag/";
    // The last marker counts, and the text after it is trimmed: ".../releases/tag/v1.5.0/" gives
    // "v1.5.0". A redirect to a page without the marker is reported as no release, not as a
    // failure.
    const auto at = location.rfind(marker);
    if (at == std::string::npos) return base::Error(ErrNoPublicRelease);
    std::string tag = trimSlashes(base::trimSpaceASCII(std::string_view(location).substr(at + marker.size())));
    if (tag.empty()) return base::Error(ErrNoPublicRelease);
    return tag;
  }
  // A plain 200 also ends here, as does a redirect without a Location.
  return base::errorf("github releases redirect returned %d", {resp->status});
}

base::Error githubAPIError(app::Context& ctx, const base::http::Response& resp) {
  constexpr std::string_view hint =
      "set GITHUB_TOKEN env var to authenticate (bumps the limit from 60 to 5000 req/hour)";
  // A 403 counts as a rate limit only when the remaining quota is exactly "0"; other refusals fall
  // through to the bare status message.
  if (resp.status == 403 && resp.headers.get("X-RateLimit-Remaining") == "0") {
    const std::string reset = resp.headers.get("X-RateLimit-Reset");
    long long secs = 0;
    bool parsed = !reset.empty();
    // Only digits with at most one leading sign pass, because std::stoll alone would also accept
    // leading blanks and trailing text. A lone "+" or "-" is refused, and a number too large for
    // long long is caught below. In each case the message merely omits the reset time.
    for (std::size_t i = 0; i < reset.size() && parsed; ++i) {
      const char c = reset[i];
      if (!(c >= '0' && c <= '9') && !(i == 0 && (c == '-' || c == '+') && reset.size() > 1)) parsed = false;
    }
    if (parsed) {
      try {
        secs = std::stoll(reset);
      } catch (...) {
        parsed = false;
      }
    }
    if (parsed) {
      const auto now = std::chrono::duration_cast<std::chrono::seconds>(ctx.clock.now().time_since_epoch()).count();
      // With a reset at 1000 and the clock at 940 the wait is 60 seconds; a reset already past
      // gives 0 instead of a negative duration.
      const long long wait = secs > now ? secs - now : 0;
      std::time_t t = static_cast<std::time_t>(secs);
      std::tm local{};
      localtime_r(&t, &local);
      char clock[16];
      std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
      return base::errorf("github rate-limit exhausted; resets in %s (%s) — %s",
                          {base::formatDuration(std::chrono::seconds(wait)), std::string(clock), hint});
    }
    return base::errorf("github rate-limit exhausted — %s", {hint});
  }
  return base::errorf("github releases API returned %d", {resp.status});
}

base::Result<latestRelease> fetchLatestRelease(app::Context& ctx, const base::Context& deadline) {
  base::http::ClientOptions opt;
  opt.timeout = kTimeout;
  auto client = ctx.clients.plain(opt);
  base::http::Request req("GET", releaseHost(ctx.env).latestRecord());
  req.headers.set("Accept", "application/vnd.github+json");
  req.headers.set("User-Agent", releaseUserAgent());
  // The first variable that is set decides, even when it holds only blanks.
  std::optional<std::string> token = ctx.env.get("GH_TOKEN");
  // An empty GH_TOKEN is treated like an unset one and gives way to GITHUB_TOKEN.
  if (!token || token->empty()) token = ctx.env.get("GITHUB_TOKEN");
  if (token) {
    // A GH_TOKEN of blanks trims to nothing here, so the request goes out without an Authorization
    // header even if GITHUB_TOKEN holds a value.
    const std::string t(base::trimSpaceASCII(*token));
    if (!t.empty()) req.headers.set("Authorization", "Bearer " + t);
  }
  auto resp = client->send(deadline, req, kMaxRecord);
  if (!resp.ok()) return resp.error();
  if (resp->status == 404) return base::Error(ErrNoPublicRelease);
  if (resp->status < 200 || resp->status >= 300) return githubAPIError(ctx, *resp);
  auto doc = base::parseJSON(resp->body);
  if (!doc.ok()) return doc.error();
  latestRelease rel;
  // A missing key or a value that is not a string, such as a null body, reads as empty text. Of
  // the three fields only the tag is required.
  auto text = [&](const char* key) {
    if (doc->is_object() && doc->contains(key) && (*doc)[key].is_string()) return (*doc)[key].get<std::string>();
    return std::string();
  };
  if (!doc->is_object()) return base::Error::New("json: cannot unmarshal into release record");
  rel.Tag = std::string(base::trimSpaceASCII(text("tag_name")));
  rel.Body = text("body");
  rel.HTMLURL = text("html_url");
  if (rel.Tag.empty()) return base::Error(ErrNoPublicRelease);
  return rel;
}

// On success the tag argument is unused and the record is whatever the API calls latest. On
// failure the empty body makes renderChangelog print its "no notes" text above the link to the
// tag's page.
latestRelease changelogRelease(app::Context& ctx, const base::Context& deadline, const std::string& tag) {
  auto rel = fetchLatestRelease(ctx, deadline);
  if (rel.ok()) return *rel;
  return {tag, "", releaseHost(ctx.env).tagPage(tag)};
}

}  // namespace tollvane::cmd
