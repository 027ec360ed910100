#include "desktop/src/update/release_notes.h"

#include <charconv>

#include "base/deployment.h"
#include "base/http.h"
#include "base/strings.h"

namespace tollvane::desktop {

namespace {

constexpr std::size_t kMaxNotesCodePoints = 2000;

// The first `max` code points of a valid UTF-8 text.
std::string firstCodePoints(const std::string& s, std::size_t max) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (count++ == max) return s.substr(0, i);
  }
  return s;
}

// One mirror's document body, or nothing when the mirror fails in any way.
std::optional<std::string> fetchDocument(const base::http::Client& client, const std::string& url,
                                         const ReleaseNotesSource& source) {
  base::http::Request req("GET", url);
  req.headers.set("User-Agent", "Tollvane-Connect");
  // The client's time-out bounds the transfer; the context bounds the reads
  // too, so a mirror that stalls mid-body is left within the same limit.
  const auto ctx = base::Context::Background().withTimeout(source.timeout);
  auto stream = client.open(ctx, req);
  if (!stream) return std::nullopt;
  auto& s = **stream;
  if (s.status() < 200 || s.status() > 299) return std::nullopt;
  const std::string declared = s.headers().get("Content-Length");
  if (!declared.empty()) {
    unsigned long long n = 0;
    auto [end, ec] = std::from_chars(declared.data(), declared.data() + declared.size(), n);
    // An unreadable length is left to the body's own cap below.
    if (ec == std::errc::result_out_of_range ||
        (ec == std::errc() && end == declared.data() + declared.size() && n > source.maxBody))
      return std::nullopt;
  }
  auto body = s.readUpTo(source.maxBody + 1);
  if (!body || body->size() > source.maxBody) return std::nullopt;
  return std::move(*body);
}

}  // namespace

std::optional<std::string> pick_release_notes(std::string_view document, std::string_view version,
                                              std::string_view language) {
  auto doc = base::parseJSON(document);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto v = doc->find("version");
  if (v == doc->end() || !v->is_string() || v->get_ref<const std::string&>() != version) return std::nullopt;
  auto locales = doc->find("locales");
  if (locales == doc->end() || !locales->is_object()) return std::nullopt;
  // The language's own entry decides when it exists, even when it is unusable.
  auto entry = locales->find(std::string(language));
  if (entry == locales->end()) entry = locales->find("en");
  if (entry == locales->end() || !entry->is_string()) return std::nullopt;
  std::string text = base::trimSpace(entry->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return firstCodePoints(text, kMaxNotesCodePoints);
}

ReleaseNotesSource defaultReleaseNotesSource() {
  ReleaseNotesSource s;
  for (auto m : deployment::kReleaseNotesMirrors) s.mirrors.emplace_back(m);
  return s;
}

base::ojson update_release_notes(const std::string& version, const std::string& language,
                                 const ReleaseNotesSource& source) {
  base::http::ClientOptions opt;
  opt.timeout = source.timeout;
  opt.caFile = source.caFile;
  base::http::Client client(opt);
  // One mirror after the other, never both at once; the first usable text wins.
  for (const auto& url : source.mirrors) {
    auto body = fetchDocument(client, url, source);
    if (!body) continue;
    if (auto notes = pick_release_notes(*body, version, language)) return *notes;
  }
  return nullptr;
}

}  // namespace tollvane::desktop
