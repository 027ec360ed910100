/*
 * Fetches the signed-in user's picture and writes it as one JSON line with its type and Base64
 * data. AvatarMachine reads the session, tests the stored address with avatarURLAllowed and hands
 * it to fetchAvatar, which follows redirects itself and checks status, type and size before
 * returning the bytes. Having no session or no usable address still yields a record, with empty
 * picture fields, while a failed fetch is reported as a machine error.
 */
#include "cli/cmd/auth/avatar.h"

#include <memory>
#include <ostream>

#include "base/crypto.h"
#include "base/gofmt.h"
#include "base/http.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/url.h"
#include "cli/cmd/auth/format_scan.h"
#include "cli/cmd/auth/machine_error.h"
#include "cli/cmd/auth/signed_in_record.h"

namespace tollvane::cmd {

namespace {

// The target of a redirect: absolute, or a path on the same origin.
std::string redirectTarget(const base::URL& from, const std::string& location) {
  // This test must come before the next one, since "//host/a.png" also starts with a single slash.
  // A location like "a.png" is returned unchanged and then refused by fetchAvatar for having no
  // scheme.
  if (location.rfind("//", 0) == 0) return from.scheme + ":" + location;
  if (!location.empty() && location[0] == '/') return from.scheme + "://" + from.host + location;
  return location;
}

}  // namespace

bool avatarURLAllowed(const std::string& url) {
  auto u = base::parseURL(url);
  if (!u.ok() || u->host.empty() || u->hasUser) return false;
  if (u->scheme == "https") return true;
  return u->scheme == "http" && base::isLoopbackHost(u->hostname());
}

// The first address is fetched as given, so callers check it with avatarURLAllowed beforehand;
// only redirect targets are checked in here.
base::Result<FetchedAvatar> fetchAvatar(const app::ClientFactory& clients, const std::string& url,
                                        const base::Context& until) {
  base::http::ClientOptions opts;
  opts.timeout = std::chrono::seconds(10);
  // Redirects are followed here, one at a time, so that none leads to a
  // plain-http address.
  opts.followRedirects = false;
  const std::unique_ptr<base::http::Client> client = clients.plain(opts);
  // Created once, outside the loop, so the ten seconds cover the whole chain of redirects and not
  // each hop.
  const auto ctx = until.withTimeout(std::chrono::seconds(10));
  std::string current = url;
  for (int hop = 0;; ++hop) {
    auto parsed = base::parseURL(current);
    if (!parsed.ok()) return base::wrap(parsed.error(), "build avatar request");
    auto stream = client->open(ctx, base::http::Request("GET", current));
    if (!stream.ok()) return base::wrap(stream.error(), "fetch avatar");
    std::unique_ptr<base::http::ResponseStream> body = std::move(*stream);
    const int status = body->status();
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      body->close();
      const std::string next = redirectTarget(*parsed, body->headers().get("Location"));
      auto target = base::parseURL(next);
      // Hop 0 is the original address, so ten redirects are followed and the eleventh is refused.
      if (hop >= 10) return base::Error::New("fetch avatar: stopped after 10 redirects");
      // Stricter than the rule for the first address: even a loopback host needs https here. A
      // missing Location header gives an empty target and fails here as well.
      if (!target.ok() || target->scheme != "https" || target->host.empty())
        return base::errorf("fetch avatar: redirect to a non-https address %q", {next});
      current = next;
      continue;
    }
    if (status != 200) {
      body->close();
      return base::errorf("fetch avatar: status %d", {status});
    }
    std::string type = body->headers().get("Content-Type");
    // Parameters and letter case are dropped before the comparison, so "image/PNG; q=1" counts as
    // "image/png".
    type = base::toLowerASCII(base::trimSpace(type.substr(0, type.find(';'))));
    if (type != "image/png" && type != "image/jpeg" && type != "image/webp") {
      body->close();
      return base::errorf("fetch avatar: unsupported content type %q", {type});
    }
    // One byte over the limit is requested so that a picture of exactly 393,216 bytes can be told
    // from a larger one, without reading the rest.
    auto data = body->readUpTo(kMaxAvatarBytes + 1);
    body->close();
    if (!data.ok()) return base::wrap(data.error(), "read avatar");
    if (data->empty()) return base::Error::New("read avatar: empty body");
    if (data->size() > kMaxAvatarBytes)
      return base::errorf("read avatar: larger than %d bytes", {static_cast<long long>(kMaxAvatarBytes)});
    return FetchedAvatar{type, std::move(*data)};
  }
}

std::string encodeAvatarOutput(const std::string& mime, const std::string& base64) {
  base::Record r;
  r.set("version", 1);
  r.optional("mime", mime);
  r.optional("data", base64);
  return r.marshal() + "\n";
}

base::Error AvatarMachine(app::Context& ctx, const std::vector<std::string>& args) {
  if (!scanForFormat(args, "json"))
    return statusMachineError("invalid_request", base::Error::New("avatar requires --format=json"));
  SignedInRecord session;
  if (base::Error e = openSignedInRecord(ctx, session, "invalid_credentials")) return e;
  std::string record;
  if (!session.creds) {
    record = encodeAvatarOutput("", "");
  } else {
    const std::string raw = base::trimSpace(session.creds->AvatarURL);
    auto u = base::parseURL(raw);
    if (raw.empty() || !avatarURLAllowed(raw)) {
      record = encodeAvatarOutput("", "");
    } else {
      // Dereferencing u relies on the check above: avatarURLAllowed parsed the same text and
      // refuses what does not parse.
      auto got = fetchAvatar(ctx.clients, u->string(), ctx.call());
      if (!got.ok()) return statusMachineError("unavailable", got.error());
      record = encodeAvatarOutput(got->mime, base::base64Encode(got->bytes));
    }
  }
  std::ostream& out = ctx.out;
  out << record;
  out.flush();
  if (!out) return statusMachineError("unavailable", base::Error::New("write avatar record"));
  return {};
}

}  // namespace tollvane::cmd
