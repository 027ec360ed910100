#include "desktop/src/update/manifest.h"

#include <set>

#include "base/json.h"
#include "base/platform/os.h"
#include "base/url.h"

namespace tollvane::desktop {

namespace {

// The keys of an object must be exactly these.
base::Error exactKeys(const base::ojson& o, const std::set<std::string>& keys, const std::string& what) {
  for (const auto& [k, v] : o.items())
    if (!keys.count(k)) return base::Error::New(what + ": unexpected key \"" + k + "\"");
  for (const auto& k : keys)
    if (!o.contains(k)) return base::Error::New(what + ": missing key \"" + k + "\"");
  return {};
}

base::Result<std::string> text(const base::ojson& o, const std::string& key, const std::string& what) {
  const auto& v = o.at(key);
  if (!v.is_string()) return base::Error::New(what + ": \"" + key + "\" is not a string");
  return v.get<std::string>();
}

}  // namespace

base::Result<ReleaseManifest> parseReleaseManifest(std::string_view body) {
  auto doc = base::parseStrict(body);
  if (!doc) return base::wrap(doc.error(), "release json");
  if (!doc->is_object()) return base::Error::New("release json: not an object");
  if (auto e = exactKeys(*doc, {"version", "notes", "pub_date", "platforms"}, "release json")) return e;
  ReleaseManifest m;
  auto version = text(*doc, "version", "release json");
  if (!version) return version.error();
  auto parsed = parseReleaseVersion(*version);
  if (!parsed) return base::Error::New("release json: \"version\" is not a semantic version");
  m.version = std::move(*parsed);
  auto notes = text(*doc, "notes", "release json");
  if (!notes) return notes.error();
  m.notes = std::move(*notes);
  auto date = text(*doc, "pub_date", "release json");
  if (!date) return date.error();
  m.pubDate = std::move(*date);
  const auto& platforms = doc->at("platforms");
  if (!platforms.is_object() || platforms.empty())
    return base::Error::New("release json: \"platforms\" is not a non-empty object");
  for (const auto& [key, entry] : platforms.items()) {
    const std::string what = "release json: platform " + key;
    if (!entry.is_object()) return base::Error::New(what + ": not an object");
    if (auto e = exactKeys(entry, {"url", "signature"}, what)) return e;
    auto url = text(entry, "url", what);
    if (!url) return url.error();
    auto u = base::parseURL(*url);
    if (!u || u->scheme != "https" || u->host.empty()) return base::Error::New(what + ": \"url\" is not an https URL");
    auto sig = text(entry, "signature", what);
    if (!sig) return sig.error();
    m.platforms[key] = ReleasePackage{std::move(*url), std::move(*sig)};
  }
  return m;
}

std::string currentPlatformKey() {
  // The release keys name the processors as the kernel does.
  const std::string_view arch = platform::currentArch();
  const char* key = arch == "amd64" ? "x86_64" : arch == "arm64" ? "aarch64" : "unknown";
  return std::string(platform::currentOS()) + "-" + key;
}

}  // namespace tollvane::desktop
