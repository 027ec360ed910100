/*
 * Uploads an HTML file as a hosted page, replaces the content of such a page, or deletes it, and
 * prints the result as text or JSON. Run ties process signals and the context's stop request to
 * one token, and runWith parses the words, loads the credentials and builds the client. Share and
 * update both go through uploadArtifact, which checks the account, reads the file, sends it and
 * validates the reply; delete makes its request directly. The account and, for uploads, the file
 * are checked before anything is sent, and a page's URL is reduced to its id by artifactID before
 * it becomes part of a request.
 */
#include "cli/cmd/artifacts/artifacts.h"

#include <algorithm>
#include <cctype>

#include "base/crypto.h"
#include "base/deployment.h"
#include "base/fs.h"
#include "base/gofmt.h"
#include "base/http.h"
#include "base/json.h"
#include "base/platform/stop_signals.h"
#include "base/url.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/i18n/i18n.h"
#include "sdk/config/config.h"

namespace tollvane::cmd::artifacts {

namespace {

using app::Context;
using app::Words;
using base::Error;

// The product is 5,242,880 bytes; a file of exactly that size is still accepted.
constexpr std::uint64_t kMaxArtifactBytes = 5 * 1024 * 1024;
constexpr std::size_t kMaxReplyBytes = 64 * 1024;

struct PublishResult {
  std::string url;
  std::string expiresAt;
};

// What one request needs besides its method and URL.
struct Call {
  // The members are references, so a Call owns nothing. The client, context and credentials it
  // names are locals of runWith and must outlive it.
  const Service& service;
  const base::http::Client& client;
  const base::Context& cancel;
  const config::Credentials& creds;
  const config::Store& config;
};

// Text that does not parse as a URL is returned whole, so the message built from it still names
// something.
std::string hostOf(std::string_view base) {
  auto u = base::parseURL(base);
  return u.ok() ? u->hostname() : std::string(base);
}

// The official API base the account is signed in through: sent along as the
// auth origin of its access token.
base::Result<std::string> artifactAuthOrigin(const config::Store& store, const config::Credentials& creds) {
  // A token made up only of blanks counts as signed out, and so does a user id of zero or below.
  if (creds.AccessToken.find_first_not_of(" \t\r\n") == std::string::npos || creds.UserID <= 0) {
    return Error(config::ErrNotLoggedIn);
  }
  const std::string origin = store.ResolveAPIBaseForBase(creds.APIBase);
  // The comparison is on the whole string, not on the host, so the resolved base must match one of
  // the two constants exactly.
  if (origin != deployment::kGlobalAPIBase && origin != deployment::kCNAPIBase) {
    return Error::New(
        i18n::Tf("artifacts.official_only", {hostOf(deployment::kGlobalAPIBase), hostOf(deployment::kCNAPIBase)}));
  }
  return origin;
}

void addAuth(base::http::Request& req, const config::Credentials& creds, const std::string& origin) {
  req.headers.set("Authorization", "Bearer " + creds.AccessToken);
  req.headers.set("Tollvane-User-Id", std::to_string(creds.UserID));
  req.headers.set("X-Tollvane-Auth-Origin", origin);
}

// The reply of a refused request: the service's own reason when it gave one.
Error serviceError(int status, const std::string& body) {
  // A body that is not JSON, or has no non-empty "error" text, is no failure of its own: the
  // message then falls back to the HTTP status. A reply cut off at the read limit usually ends up
  // there too.
  auto j = base::parseJSON(body);
  if (j.ok() && j->is_object()) {
    auto it = j->find("error");
    if (it != j->end() && it->is_string() && !it->get<std::string>().empty()) {
      return Error::New("artifact service rejected the request: " + frame::clean(it->get<std::string>()));
    }
  }
  return base::errorf("artifact service returned HTTP %d", {status});
}

// Sends the request and reads at most 64 KiB of the reply.
base::Result<base::http::Response> exchange(const Call& call, base::http::Request req, const char* failure) {
  auto stream = call.client.open(call.cancel, std::move(req));
  if (!stream.ok()) return base::errorf("%s: %w", {failure, stream.error()});
  auto body = (*stream)->readUpTo(kMaxReplyBytes);
  (*stream)->close();
  // The stream is closed before this test, so a failed read does not leave it open.
  if (!body.ok()) return base::errorf("read artifact response: %w", {body.error()});
  return base::http::Response{.status = (*stream)->status(), .body = std::move(*body)};
}

}  // namespace

base::Result<std::string> readArtifact(const std::string& path, const ReadHooks& hooks) {
  const std::string name = baseName(path);
  // The extension is taken from the base name, so a dot in a directory name does not count.
  // "out.html/report" has none and is refused, while "Q3.final.HTML" yields ".html".
  const auto dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext != ".html" && ext != ".htm") return Error::New(i18n::T("artifacts.html_required"));

  // Looking at the path before opening it refuses a directory or pipe without opening it; opening
  // a pipe could block until a writer appears.
  auto named = base::statFile(path);
  if (!named.ok()) return base::errorf("stat artifact: %w", {named.error()});
  if (!named->regular) return Error::New(i18n::T("artifacts.regular_required"));
  if (hooks.afterLookup) hooks.afterLookup();
  auto file = base::ReadOnlyFile::open(path);
  if (!file.ok()) return base::errorf("open artifact: %w", {file.error()});
  auto opened = file->info();
  if (!opened.ok()) return base::errorf("stat artifact: %w", {opened.error()});
  // The path may point to something else by the time it is opened, so the open file is compared
  // with the one looked up. From here on only the open handle is used.
  if (!opened->regular || !opened->sameFile(*named)) return Error::New(i18n::T("artifacts.regular_required"));
  // Tested before the buffer is allocated, so a huge file costs no memory.
  if (opened->size > kMaxArtifactBytes) {
    return Error::New(i18n::Tf("artifacts.too_large", {opened->size, kMaxArtifactBytes}));
  }
  // Exactly the size announced as the content length: a file that grows or
  // shrinks meanwhile is refused rather than sent torn.
  if (hooks.afterOpen) hooks.afterOpen();
  std::string data(opened->size, '\0');
  std::size_t have = 0;
  char probe = 0;
  for (;;) {
    // While the buffer has room, reads fill it; once it is full, a one-byte read checks for the
    // end. With 100 bytes announced, reads of 60 and 40 fill it, and the probe must then return 0.
    // If the probe returns a byte, the file has grown. An empty file goes straight to the probe
    // and yields an empty string.
    auto n = have < data.size() ? file->read(data.data() + have, data.size() - have) : file->read(&probe, 1);
    if (!n.ok()) return base::errorf("read artifact: %w", {n.error()});
    if (*n == 0) break;
    if (have == data.size()) return Error::New("read artifact: the file changed while it was read");
    have += *n;
  }
  // The end came early: 60 bytes read of 100 announced means the file shrank.
  if (have != data.size()) return Error::New("read artifact: the file changed while it was read");
  return data;
}

namespace {

// Serves both share and update, which differ in method, URL and expected status. The account is
// checked before the file is read, so a signed-out user gets that error even if the path is wrong
// too.
base::Result<PublishResult> uploadArtifact(const Call& call, const std::string& method, const std::string& url,
                                           int wantStatus, const std::string& path) {
  auto origin = artifactAuthOrigin(call.config, call.creds);
  if (!origin.ok()) return origin.error();
  auto body = readArtifact(path);
  if (!body.ok()) return body.error();
  base::http::Request req(method, url, std::move(*body));
  addAuth(req, call.creds, *origin);
  req.headers.set("Content-Type", "text/html; charset=utf-8");
  // File names may hold characters that a header cannot carry, so the name travels as unpadded
  // URL-style Base64. Only the base name is sent, not the directories of the local path.
  req.headers.set("X-Artifact-Filename", base::base64Encode(baseName(path), base::Base64::RawURL));
  auto reply = exchange(call, std::move(req), "publish artifact");
  if (!reply.ok()) return reply.error();
  // Only the one expected status passes; a 200 in answer to a share, which wants 201, is reported
  // as an error like a 4xx.
  if (reply->status != wantStatus) return serviceError(reply->status, reply->body);

  auto j = base::parseJSON(reply->body);
  if (!j.ok()) return base::errorf("decode artifact response: %w", {j.error()});
  PublishResult r;
  if (!j->is_object()) return Error::New("decode artifact response: not an object");
  for (auto [key, field] : {std::pair{"url", &r.url}, std::pair{"expires_at", &r.expiresAt}}) {
    auto it = j->find(key);
    // A missing or null key leaves its field empty, which the completeness check after the loop
    // rejects. A value of another type gets its own message.
    if (it == j->end() || it->is_null()) continue;
    if (!it->is_string()) return base::errorf("decode artifact response: %q is not a text", {key});
    *field = it->get<std::string>();
  }
  if (r.url.empty() || r.expiresAt.empty()) return Error::New("artifact service returned an incomplete response");
  // The returned URL must have the form that update and delete accept, so whatever is printed can
  // be passed back to them.
  if (!artifactID(r.url, call.service.host)) return Error::New("artifact service returned an invalid public URL");
  if (!base::parseRFC3339Nanos(r.expiresAt)) {
    return Error::New("artifact service returned an invalid expiration time");
  }
  return r;
}

// Slashes at the end of the base are dropped so that the join never doubles them. An empty id
// gives the collection path used by share; "Ab3" would give a path ending in "/api/artifacts/Ab3".
std::string apiURL(const Service& s, const std::string& id) {
  std::string base = s.base;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/api/artifacts" + (id.empty() ? "" : "/" + id);
}

Error printPublished(Context& ctx, const PublishResult& r, bool json) {
  if (!json) {
    ctx.out << frame::clean(r.url) << "\n";
    return {};
  }
  base::ojson out = {{"url", r.url}, {"expires_at", r.expiresAt}};
  ctx.out << base::goMarshal(out) << "\n" << std::flush;
  // The stream is flushed first, because a write that only reached a buffer would not show its
  // failure yet.
  if (!ctx.out) return Error::New("write artifact JSON: write failed");
  return {};
}

Error usageError() { return Error::New(i18n::T("artifacts.usage")); }

}  // namespace

Service productService() {
  return Service{std::string(deployment::kArtifactBase), std::string(deployment::kArtifactHost), ""};
}

// Both separators count on every platform, and the drive prefix goes first, so "C:a.html" and
// "C:\out\a.html" both give "a.html". A path that ends in a separator gives an empty name.
std::string baseName(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) path.remove_prefix(2);
  const auto sep = path.find_last_of("/\\");
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::optional<std::string> artifactID(std::string_view url, std::string_view host) {
  auto u = base::parseURL(url);
  if (!u.ok() || u->scheme != "https" || u->host != host || u->hasUser || !u->rawQuery.empty() || u->forceQuery ||
      !u->fragment.empty() || !u->rawPath.empty() || !u->opaque.empty()) {
    return std::nullopt;
  }
  const std::string& p = u->path;
  // Thirteen is the leading slash plus the 12 characters of the id.
  if (p.size() != 13 || p[0] != '/') return std::nullopt;
  for (std::size_t i = 1; i < p.size(); ++i) {
    const char c = p[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return std::nullopt;
  }
  // The URL as given must be exactly the canonical form: nothing escaped.
  if (url != "https://" + std::string(host) + p) return std::nullopt;
  return p.substr(1);
}

Error runWith(Context& ctx, const Words& words, const Service& service, std::stop_token stop) {
  if (words.empty() || (words.size() == 1 && app::isHelpWord(words[0]))) {
    ctx.out << i18n::T("artifacts.usage") << "\n";
    return {};
  }
  const std::string sub = words[0];
  if (sub != "share" && sub != "update" && sub != "delete") {
    return Error::New(i18n::Tf("artifacts.unknown_sub", {sub}));
  }
  bool json = false;
  Words args;
  // The JSON switch may stand anywhere after the subcommand. Any other word, even one starting
  // with a dash, counts as an argument, so a mistyped flag usually ends in the usage error.
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "--json") json = true;
    else args.push_back(words[i]);
  }
  // Update takes a URL and a file; share takes just the file and delete just the URL.
  if (args.size() != (sub == "update" ? 2u : 1u)) return usageError();

  auto creds = ctx.config.Load();
  if (!creds.ok()) return creds.error();

  base::http::ClientOptions options;
  options.timeout = std::chrono::seconds(120);
  // The requests carry the access token, so they are not forwarded to another address. A redirect
  // comes back as an ordinary status and fails the check for the expected one.
  options.followRedirects = false;
  options.caFile = service.caFile;
  std::unique_ptr<base::http::Client> client = ctx.clients.plain(options);
  const base::Context cancel = ctx.call().withStop(std::move(stop));
  const Call call{service, *client, cancel, *creds, ctx.config};

  if (sub == "share") {
    auto r = uploadArtifact(call, "POST", apiURL(service, ""), 201, args[0]);
    if (!r.ok()) return r.error();
    return printPublished(ctx, *r, json);
  }
  // Only the checked id reaches apiURL, so the argument cannot add path segments or a query to the
  // request.
  auto id = artifactID(args[0], service.host);
  if (!id) return Error::New("invalid artifact URL");
  if (sub == "update") {
    auto r = uploadArtifact(call, "PUT", apiURL(service, *id), 200, args[1]);
    if (!r.ok()) return r.error();
    const std::string got = artifactID(r->url, service.host).value_or("");
    // The reply must name the page that was asked for; otherwise the user would be shown the
    // address of a different one.
    if (got != *id) return base::errorf("artifact service returned URL for %s, expected %s", {got, *id});
    return printPublished(ctx, *r, json);
  }
  // Delete does not pass through uploadArtifact, so it has to make the account check itself.
  auto origin = artifactAuthOrigin(ctx.config, *creds);
  if (!origin.ok()) return origin.error();
  base::http::Request req("DELETE", apiURL(service, *id));
  addAuth(req, *creds, *origin);
  auto reply = exchange(call, std::move(req), "delete artifact");
  if (!reply.ok()) return reply.error();
  if (reply->status != 204) return serviceError(reply->status, reply->body);
  if (json) {
    ctx.out << base::goMarshal(base::ojson{{"url", args[0]}, {"deleted", true}}) << "\n" << std::flush;
    if (!ctx.out) return Error::New("write artifact JSON: write failed");
    return {};
  }
  ctx.out << i18n::Tf("artifacts.deleted", {frame::clean(args[0])}) << "\n";
  return {};
}

Error Run(Context& ctx, const Words& words) {
  auto signals = platform::SignalStop::start();
  if (!signals.ok()) return signals.error();
  // The callback uses a raw pointer into signals. It is declared later and therefore destroyed
  // first, so it cannot run on a stopper that is gone. If the context was already stopped, it
  // fires right here and runWith starts with a stopped token.
  const std::stop_callback fromRun(ctx.stop, [s = signals->get()] { s->requestStop(); });
  return runWith(ctx, words, productService(), (*signals)->token());
}

}  // namespace tollvane::cmd::artifacts
