/*
 * Downloads a release archive with its signature, checks both, and swaps the program on disk.
 * installSignedRelease fixes the order: key present, not a downgrade, download, signature over the
 * whole archive, tag in the signed comment, unpacking, replacement. Each step returns its error at
 * once, and the executable is touched only in replaceExecutable, the last one. Archive and program
 * are held in memory throughout, within the size caps below.
 */
#include "cli/cmd/version/signed_release.h"

#include <algorithm>

#include "base/fs.h"
#include "base/gofmt.h"
#include "base/http.h"
#include "base/minisign.h"
#include "base/strings.h"
#include "base/tar.h"
#include "cli/cmd/version/semver.h"

#ifndef TOLLVANE_UPDATE_PUBKEY
#define TOLLVANE_UPDATE_PUBKEY ""
#endif

namespace tollvane::cmd {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxArchive = 256u << 20;    // bytes downloaded
// Separate from the download cap because a small gzip stream can expand to far more than its own
// size.
constexpr std::size_t kMaxExtracted = 512u << 20;  // bytes after gunzip
constexpr std::size_t kMaxSignature = 4096;

// The tag the trusted comment of a signature file names in its one "tag:"
// field ("timestamp:1765700000\tfile:tollvane_linux_amd64.tar.gz\ttag:v1.5.0"),
// or "" when it names none, or more than one.
std::string signedTag(std::string_view signatureFile) {
  auto sig = base::minisign::parseSignature(signatureFile);
  if (!sig.ok()) return "";
  std::string_view rest = sig->trustedComment;
  std::string tag;
  int found = 0;
  while (!rest.empty()) {
    // find_first_of returns npos for the last field, and min turns that into the length of the
    // rest.
    const auto end = std::min(rest.find_first_of(" \t"), rest.size());
    const std::string_view field = rest.substr(0, end);
    if (field.starts_with("tag:")) {
      tag = std::string(field.substr(4));
      ++found;
    }
    // Skips the field and its separator; the min keeps the last field, which has no separator,
    // from removing one character too many. With "file:a\ttag:v1.5.0" the first round removes 7
    // characters and the second all 10.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return found == 1 ? tag : "";
}

// The cap is handed to the client as the limit for the body. Redirects are not switched off here
// as they are in fetchLatestTag, and any final status but 200 is an error.
base::Result<std::string> download(app::Context& ctx, const base::Context& deadline, const std::string& url,
                                   std::size_t cap) {
  base::http::ClientOptions opt;
  opt.timeout = std::chrono::minutes(5);
  auto client = ctx.clients.plain(opt);
  base::http::Request req("GET", url);
  auto resp = client->send(deadline, req, cap);
  if (!resp.ok()) return base::wrap(resp.error(), "download " + url);
  if (resp->status != 200) return base::errorf("download %s: status %d", {url, resp->status});
  return std::move(resp->body);
}

}  // namespace

std::string_view updateSigningKey() { return TOLLVANE_UPDATE_PUBKEY; }

// The key is parsed first, so a build without a usable key reports that and not a fault in the
// signature file.
base::Error verifyMinisign(std::string_view data, std::string_view signatureFile, std::string_view publicKey) {
  auto key = base::minisign::parsePublicKey(publicKey);
  if (!key.ok()) return base::Error::New("signature: no valid public key in this build");
  auto sig = base::minisign::parseSignature(signatureFile);
  if (!sig.ok()) return sig.error();
  return base::minisign::verify(*key, *sig, data);
}

base::Result<std::string> extractFromTarGz(std::string_view archive, std::string_view name) {
  auto entries = base::tar::readTarGz(archive, kMaxExtracted);
  if (!entries.ok()) return entries.error();
  for (auto& entry : *entries) {
    if (entry.kind != base::tar::Kind::File) continue;
    const auto slash = entry.name.find_last_of('/');
    // Only the last path step is compared, so "tollvane_linux/tollvane" matches "tollvane". The
    // first regular file with that name decides, and a refused path ends the search instead of
    // moving on to a later entry.
    const std::string_view base =
        slash == std::string::npos ? std::string_view(entry.name) : std::string_view(entry.name).substr(slash + 1);
    if (base != name) continue;
    // An entry that unpacks outside the archive's folder is no release of ours.
    if (entry.name.empty() || !base::tar::staysInside(entry.name))
      return base::errorf("tar: unsafe entry name %q", {entry.name});
    return std::move(entry.data);
  }
  return base::errorf("tar: no %s in the archive", {std::string(name)});
}

base::Error replaceExecutable(const fs::path& exe, std::string_view content) {
  // Checked before anything on disk changes, so an empty program costs neither the executable nor
  // the earlier ".old" file.
  if (content.empty()) return base::Error::New("replace binary: empty program");
  const fs::path old = exe.string() + ".old";
  std::error_code ec;
  // create_hard_link fails when its target exists, so an earlier backup has to go first. An error
  // here is not reported, since the link or copy that follows yields its own.
  fs::remove(old, ec);
  // A hard link keeps the old program under its new name while the running
  // one is never missing; a copy where links are not possible.
  fs::create_hard_link(exe, old, ec);
  if (ec) {
    ec.clear();
    fs::copy_file(exe, old, fs::copy_options::overwrite_existing, ec);
    if (ec) return base::errorf("keep %s: %s", {old.string(), ec.message()});
  }
  // The new file takes over the name at exe while the hard link still refers to the old contents.
  // Writing into the existing file in place would change the backup too, as both names share one
  // file.
  base::WriteOptions opt;
  opt.mode = 0755;
  opt.sync = true;
  opt.createDirs = false;
  if (base::Error e = base::writeFileAtomic(exe, content, opt)) return base::wrap(e, "replace binary");
  return {};
}

// Call this only after verifyMinisign has accepted the same file: it parses the trusted comment
// but does not check it. The tag must match character for character, so "1.5.0" does not satisfy
// "v1.5.0".
base::Error checkSignedTag(std::string_view signatureFile, std::string_view tag) {
  const std::string named = signedTag(signatureFile);
  if (named.empty()) return base::errorf("signature: names no release; want %s", {std::string(tag)});
  if (named != tag) return base::errorf("signature: made for release %s, not %s", {named, std::string(tag)});
  return {};
}

base::Error installSignedRelease(app::Context& ctx, const base::Context& deadline, const ReleaseToInstall& release,
                                 const fs::path& exe, std::string_view publicKey) {
  if (base::trimSpaceASCII(publicKey).empty())
    return base::Error::New("this build carries no release signing key; download the release by hand");
  // Only a lower version is refused, before any download; installing the running version again is
  // allowed.
  if (compareSemver(release.tag, release.runningVersion) < 0) {
    return base::errorf("%s is older than the running version %s; not installed",
                        {release.tag, release.runningVersion});
  }
  auto archive = download(ctx, deadline, release.archiveURL, kMaxArchive);
  if (!archive.ok()) return archive.error();
  auto signature = download(ctx, deadline, release.archiveURL + ".minisig", kMaxSignature);
  if (!signature.ok()) return base::wrap(signature.error(), "release signature missing");
  if (base::Error e = verifyMinisign(*archive, *signature, publicKey)) return e;
  // A good signature over some release is not enough: it must be this one,
  // or an old archive could be served under a new tag.
  if (base::Error e = checkSignedTag(*signature, release.tag)) return e;
  // The archive is unpacked only now, after signature and tag have both passed.
  auto program = extractFromTarGz(*archive, release.binaryName);
  if (!program.ok()) return program.error();
  return replaceExecutable(exe, *program);
}

}  // namespace tollvane::cmd
