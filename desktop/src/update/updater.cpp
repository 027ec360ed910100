/*
 * Turns a list of manifest addresses into at most one offer, and an offer into a package file
 * whose signature has been verified. A check walks the endpoints in order and lets the first valid
 * manifest decide. A download begins with the checks that need only the offer, then streams the
 * body once, feeding each chunk to the signature verifier and to the file, and hands the path back
 * only when the verifier accepts the whole.
 */
#include "desktop/src/update/updater.h"

#include <charconv>
#include <fstream>

#include "base/http.h"
#include "base/minisign.h"

namespace tollvane::desktop {

namespace fs = std::filesystem;

namespace {

base::http::Client makeClient(const UpdaterSettings& s, std::chrono::milliseconds timeout) {
  base::http::ClientOptions opt;
  opt.timeout = timeout;
  opt.caFile = s.caFile;
  return base::http::Client(opt);
}

bool https(const std::string& url) { return url.rfind("https://", 0) == 0; }

// One endpoint's manifest, or why it gave none; `answered` is set when the
// host sent an answer at all.
base::Result<ReleaseManifest> fetchManifest(const base::http::Client& client, const std::string& url,
                                            const UpdaterSettings& s, const base::Context& ctx, bool& answered) {
  if (!https(url)) return base::Error::New(url + ": not an https endpoint");
  base::http::Request req("GET", url);
  req.headers.set("User-Agent", "Tollvane-Connect");
  req.headers.set("Accept", "application/json");
  auto resp = client.send(ctx, req, s.maxManifest);
  if (!resp) return resp.error();
  // Set before the status and the body are judged: a host that answers 404 was reached, so the
  // check then speaks of no valid release json, not of unreachable servers.
  answered = true;
  if (!https(resp->url)) return base::Error::New(url + ": redirected away from https");
  if (resp->status < 200 || resp->status > 299)
    return base::Error::New(url + ": status " + std::to_string(resp->status));
  return parseReleaseManifest(resp->body);
}

// The checks that do not need the package: the version order, and the
// signature's key, algorithm and trusted comment.
base::Result<base::minisign::Verifier> startVerification(const UpdaterSettings& s, const UpdateOffer& offer) {
  auto current = parseReleaseVersion(s.currentVersion);
  if (!current) return base::Error::New("update: the running version is unreadable");
  // Equal versions are refused too: an offer of 1.2.0 to a running 1.2.0 stops here, before the
  // package is requested.
  if (compareReleaseVersions(offer.version, *current) <= 0)
    return base::Error::New("update: version " + offer.version.text() + " is not newer than the running " +
                            current->text());
  auto key = base::minisign::parsePublicKey(s.pubkey);
  if (!key) return base::wrap(key.error(), "update: the built-in key is unusable");
  auto sig = base::minisign::parseSignature(offer.package.signature);
  if (!sig) return base::wrap(sig.error(), "update");
  auto verifier = base::minisign::Verifier::start(*key, *sig);
  if (!verifier) return base::wrap(verifier.error(), "update");
  // Ties the signature to the offered version: a package signed for 1.2.0 is refused when a
  // manifest offers it as 1.3.0.
  if (!base::minisign::trustedCommentNamesVersion(sig->trustedComment, offer.version.text()))
    return base::Error::New("update: the signature is for another version than " + offer.version.text());
  return verifier;
}

}  // namespace

UpdaterSettings updaterSettings(std::vector<std::string> endpoints, std::string pubkey, std::string currentVersion) {
  UpdaterSettings s;
  s.endpoints = std::move(endpoints);
  s.pubkey = std::move(pubkey);
  s.currentVersion = std::move(currentVersion);
  s.platform = currentPlatformKey();
  return s;
}

base::Result<std::optional<UpdateOffer>> check_for_update(const UpdaterSettings& s, const base::Context& ctx) {
  auto current = parseReleaseVersion(s.currentVersion);
  if (!current) return base::Error::New("update: the running version is unreadable");
  const auto client = makeClient(s, s.checkTimeout);
  // The next endpoint is asked when one cannot be reached, answers with an
  // error, or serves something that is not a valid manifest.
  base::Error last;
  // Shared by all the endpoints and never reset, so one host that answered rules out the
  // unreachable text, even when the last one could not be reached.
  bool answered = false;
  for (const auto& url : s.endpoints) {
    auto manifest = fetchManifest(client, url, s, ctx, answered);
    if (!manifest) {
      last = manifest.error();
      continue;
    }
    // The first valid manifest settles the check: when it is not newer, or names no package for
    // this platform, later endpoints are not asked.
    if (compareReleaseVersions(manifest->version, *current) <= 0) return std::optional<UpdateOffer>();
    auto pkg = manifest->platforms.find(s.platform);
    if (pkg == manifest->platforms.end())
      return base::Error::New("update: the release json names no package for the platform " + s.platform);
    UpdateOffer offer;
    offer.version = manifest->version;
    offer.currentVersion = s.currentVersion;
    offer.date = manifest->pubDate;
    offer.notes = manifest->notes;
    offer.package = pkg->second;
    return std::optional<UpdateOffer>(std::move(offer));
  }
  // Still empty here only when the endpoint list is empty, as each failed pass sets it.
  if (!last) last = base::Error::New("no endpoints");
  // No host answered at all (no network, or none can be reached): that is
  // not "nothing published".
  if (!answered && !s.endpoints.empty()) return base::wrap(last, kReleaseHostsUnreachable);
  return base::wrap(last, std::string(kNoValidReleaseJSON) + " from the remote");
}

base::Result<fs::path> download_verified_update(const UpdaterSettings& s, const UpdateOffer& offer, const fs::path& dir,
                                                const base::Context& ctx, const DownloadEvents& events) {
  // Everything that can be refused without the package is refused first.
  auto verifier = startVerification(s, offer);
  if (!verifier) return verifier.error();
  if (!https(offer.package.url)) return base::Error::New("update: the package address is not https");

  const auto client = makeClient(s, s.downloadTimeout);
  base::http::Request req("GET", offer.package.url);
  req.headers.set("User-Agent", "Tollvane-Connect");
  req.headers.set("Accept", "application/octet-stream");
  auto opened = client.open(ctx, req);
  if (!opened) return base::wrap(opened.error(), "download update");
  auto& stream = **opened;
  if (!https(stream.url())) return base::Error::New("download update: redirected away from https");
  if (stream.status() < 200 || stream.status() > 299)
    return base::Error::New("download update: status " + std::to_string(stream.status()));
  // Stays zero when no length is declared, which skips the length comparison after the loop.
  std::uint64_t total = 0;
  const std::string declared = stream.headers().get("Content-Length");
  if (!declared.empty()) {
    auto [end, ec] = std::from_chars(declared.data(), declared.data() + declared.size(), total);
    // The number must fill the whole header value: "12x" gives 12 but stops before the end, and is
    // refused.
    if (ec != std::errc() || end != declared.data() + declared.size())
      return base::Error::New("download update: unreadable content length");
    if (total > s.maxPackage) return base::Error::New("download update: the package is too large");
  }
  if (events.started) events.started(total);

  const fs::path file = dir / "update-package";
  // From here on a file may exist, so failures return through this; an error of the removal is
  // dropped in favour of the one that led to it.
  auto fail = [&](base::Error e) -> base::Result<fs::path> {
    std::error_code ec;
    fs::remove(file, ec);
    return e;
  };
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return fail(base::Error::New("download update: cannot create " + file.string()));
  std::string buf(std::size_t{1} << 16, '\0');
  std::uint64_t received = 0;
  while (true) {
    auto n = stream.read(buf.data(), buf.size());
    if (!n) return fail(base::wrap(n.error(), "download update"));
    if (*n == 0) break;
    received += *n;
    // Counts the bytes that arrive, since the declared length may be missing; the chunk that
    // crosses the limit is neither verified nor written.
    if (received > s.maxPackage) return fail(base::Error::New("download update: the package is too large"));
    const std::string_view chunk(buf.data(), *n);
    verifier->update(chunk);
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!out) return fail(base::Error::New("download update: cannot write " + file.string()));
    if (events.progress) events.progress(*n);
  }
  // Closing flushes what the stream still buffers, so a full disk may show only now; hence the
  // second test of its state.
  out.close();
  if (!out) return fail(base::Error::New("download update: cannot write " + file.string()));
  if (total != 0 && received != total)
    return fail(base::Error::New("download update: the package was cut short (" + std::to_string(received) + " of " +
                                 std::to_string(total) + " bytes)"));
  // The signature's verdict needs the last chunk. The finished event follows it, so a listener is
  // not told of an end for a refused package.
  if (auto e = verifier->finish()) return fail(base::wrap(e, "update"));
  if (events.finished) events.finished();
  return file;
}

}  // namespace tollvane::desktop
