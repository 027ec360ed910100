#include "cli/cmd/version/signed_release.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/gofmt.h"
#include "base/http.h"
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
constexpr std::size_t kMaxExtracted = 512u << 20;  // bytes after gunzip
constexpr std::size_t kMaxSignature = 4096;

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(start, end - start);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    out.push_back(l);
    start = end + 1;
  }
  return out;
}

std::string cstr(const char* p, std::size_t max) { return std::string(p, strnlen(p, max)); }

bool octal(const char* p, std::size_t len, std::uint64_t& out) {
  out = 0;
  std::size_t i = 0;
  while (i < len && (p[i] == ' ' || p[i] == '\0')) ++i;
  bool any = false;
  for (; i < len && p[i] >= '0' && p[i] <= '7'; ++i) {
    any = true;
    if (out > (UINT64_MAX >> 3)) return false;
    out = out * 8 + static_cast<std::uint64_t>(p[i] - '0');
  }
  return any;
}

// The "path" record of a pax extended header ("<length> path=<name>\n"
// records), or "" when it has none.
std::string paxPath(std::string_view records) {
  std::string path;
  while (!records.empty()) {
    const auto space = records.find(' ');
    if (space == std::string_view::npos) break;
    std::uint64_t len = 0;
    for (char c : records.substr(0, space)) {
      if (c < '0' || c > '9' || len > records.size()) return path;
      len = len * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (len <= space + 1 || len > records.size()) break;
    std::string_view record = records.substr(space + 1, len - space - 1);
    if (!record.empty() && record.back() == '\n') record.remove_suffix(1);
    if (record.starts_with("path=")) path = std::string(record.substr(5));
    records.remove_prefix(len);
  }
  return path;
}

// A name that stays inside the folder it is unpacked in: not absolute, no
// ".." step.
bool staysInside(std::string_view entry) {
  if (entry.empty() || entry.front() == '/') return false;
  std::size_t start = 0;
  while (start <= entry.size()) {
    const auto slash = std::min(entry.find('/', start), entry.size());
    if (entry.substr(start, slash - start) == "..") return false;
    start = slash + 1;
  }
  return true;
}

// The tag the trusted comment of a signature file names in its one "tag:"
// field ("timestamp:1765700000\tfile:tollvane_linux_amd64.tar.gz\ttag:v1.5.0"),
// or "" when it names none, or more than one.
std::string signedTag(std::string_view signatureFile) {
  const auto ls = lines(signatureFile);
  if (ls.size() < 3 || !ls[2].starts_with("trusted comment: ")) return "";
  std::string_view rest = ls[2].substr(std::strlen("trusted comment: "));
  std::string tag;
  int found = 0;
  while (!rest.empty()) {
    const auto end = std::min(rest.find_first_of(" \t"), rest.size());
    const std::string_view field = rest.substr(0, end);
    if (field.starts_with("tag:")) {
      tag = std::string(field.substr(4));
      ++found;
    }
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return found == 1 ? tag : "";
}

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

base::Error verifyMinisign(std::string_view data, std::string_view signatureFile, std::string_view publicKey) {
  if (sodium_init() < 0) return base::Error::New("signature: crypto library unavailable");
  auto pk = base::base64Decode(base::trimSpaceASCII(publicKey));
  if (!pk.ok() || pk->size() != 42 || pk->compare(0, 2, "Ed") != 0)
    return base::Error::New("signature: no valid public key in this build");
  const auto ls = lines(signatureFile);
  if (ls.size() < 4 || ls[0].rfind("untrusted comment:", 0) != 0 || ls[2].rfind("trusted comment: ", 0) != 0)
    return base::Error::New("signature: not a minisign signature file");
  auto sig = base::base64Decode(base::trimSpaceASCII(ls[1]));
  if (!sig.ok() || sig->size() != 74) return base::Error::New("signature: malformed signature line");
  const std::string alg = sig->substr(0, 2);
  if (alg != "Ed" && alg != "ED") return base::Error::New("signature: unsupported algorithm");
  if (!base::constantTimeEqual(sig->substr(2, 8), pk->substr(2, 8)))
    return base::Error::New("signature: made with a different key");
  const auto* sigBytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  const auto* key = reinterpret_cast<const unsigned char*>(pk->data() + 10);
  int bad;
  if (alg == "ED") {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    bad = crypto_sign_verify_detached(sigBytes, hash, sizeof hash, key);
  } else {
    bad = crypto_sign_verify_detached(sigBytes, reinterpret_cast<const unsigned char*>(data.data()), data.size(), key);
  }
  if (bad != 0) return base::Error::New("signature: verification failed");
  const std::string_view trusted = ls[2].substr(std::strlen("trusted comment: "));
  auto global = base::base64Decode(base::trimSpaceASCII(ls[3]));
  if (!global.ok() || global->size() != 64) return base::Error::New("signature: malformed trusted comment signature");
  std::string signedComment = sig->substr(10, 64);
  signedComment.append(trusted);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signedComment.data()), signedComment.size(),
                                  key) != 0)
    return base::Error::New("signature: trusted comment verification failed");
  return {};
}

base::Result<std::string> extractFromTarGz(std::string_view archive, std::string_view name) {
  auto tar = base::tar::gunzip(archive, kMaxExtracted);
  if (!tar.ok()) return tar.error();
  std::string_view t = *tar;
  std::string longName;
  std::size_t off = 0;
  while (off + 512 <= t.size()) {
    const char* h = t.data() + off;
    if (std::all_of(h, h + 512, [](char c) { return c == '\0'; })) break;
    std::uint64_t size = 0;
    if (!octal(h + 124, 12, size)) return base::Error::New("tar: malformed header");
    const char type = h[156];
    std::string entry = cstr(h, 100);
    if (std::memcmp(h + 257, "ustar", 5) == 0) {
      const std::string prefix = cstr(h + 345, 155);
      if (!prefix.empty()) entry = prefix + "/" + entry;
    }
    if (!longName.empty()) {
      entry = longName;
      longName.clear();
    }
    off += 512;
    if (size > t.size() - off) return base::Error::New("tar: truncated archive");
    const std::string_view body = t.substr(off, size);
    off += (size + 511) / 512 * 512;
    if (type == 'L') {
      longName = cstr(body.data(), body.size());
      continue;
    }
    if (type == 'x') {
      longName = paxPath(body);
      continue;
    }
    if (type != '0' && type != '\0') continue;
    const auto slash = entry.find_last_of('/');
    const std::string_view base =
        slash == std::string::npos ? std::string_view(entry) : std::string_view(entry).substr(slash + 1);
    if (base != name) continue;
    // An entry that unpacks outside the archive's folder is no release of ours.
    if (!staysInside(entry)) return base::errorf("tar: unsafe entry name %q", {entry});
    return std::string(body);
  }
  return base::errorf("tar: no %s in the archive", {std::string(name)});
}

base::Error replaceExecutable(const fs::path& exe, std::string_view content) {
  if (content.empty()) return base::Error::New("replace binary: empty program");
  const fs::path old = exe.string() + ".old";
  std::error_code ec;
  fs::remove(old, ec);
  // A hard link keeps the old program under its new name while the running
  // one is never missing; a copy where links are not possible.
  fs::create_hard_link(exe, old, ec);
  if (ec) {
    ec.clear();
    fs::copy_file(exe, old, fs::copy_options::overwrite_existing, ec);
    if (ec) return base::errorf("keep %s: %s", {old.string(), ec.message()});
  }
  base::WriteOptions opt;
  opt.mode = 0755;
  opt.sync = true;
  opt.createDirs = false;
  if (base::Error e = base::writeFileAtomic(exe, content, opt)) return base::wrap(e, "replace binary");
  return {};
}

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
  auto program = extractFromTarGz(*archive, release.binaryName);
  if (!program.ok()) return program.error();
  return replaceExecutable(exe, *program);
}

}  // namespace tollvane::cmd
