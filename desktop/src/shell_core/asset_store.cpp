/*
 * Answers a request by trying a few keys against the table, unpacking the first match and
 * labelling it by extension, with a policy added for HTML. The store only points at its table,
 * which must outlive it and the entries that find returns.
 */
#include "desktop/src/shell_core/asset_store.h"

#include <brotli/decode.h>

namespace tollvane::desktop {

using base::Error;
using base::Result;

namespace {
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
}  // namespace

std::string mimeTypeFor(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},   {".js", "text/javascript"}, {".css", "text/css"},      {".png", "image/png"},
      {".woff2", "font/woff2"}, {".woff", "font/woff"},     {".svg", "image/svg+xml"}, {".json", "application/json"},
      {".ico", "image/x-icon"}, {".webp", "image/webp"},    {".jpg", "image/jpeg"},
  };
  for (const auto& [ext, type] : types)
    if (endsWith(path, ext)) return std::string(type);
  return "application/octet-stream";
}

// The size is both the room given and the exact length demanded: a longer stream does not fit and
// fails, a shorter one leaves outSize below size.
Result<std::string> brotliDecompress(std::string_view compressed, std::size_t size) {
  std::string out(size, '\0');
  std::size_t outSize = size;
  auto rc = BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const uint8_t*>(compressed.data()), &outSize,
                                    reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || outSize != size) return Error::New("corrupt compressed asset");
  return out;
}

const AssetEntry* AssetStore::find(std::string_view key) const {
  if (!table_) return nullptr;
  for (const auto& e : table_->entries)
    if (e.path == key) return &e;
  return nullptr;
}

std::string AssetStore::pagePolicy(std::string_view key, std::string_view policy) const {
  std::string out(policy);
  // The policy passed in must not hold a script-src already, since browsers ignore a repeated
  // directive and the hashes would have no effect.
  out += "; script-src 'self'";
  if (table_) {
    for (const auto& h : table_->globalScriptHashes) out += " " + h;
    auto it = table_->pageScriptHashes.find(std::string(key));
    if (it != table_->pageScriptHashes.end())
      for (const auto& h : it->second) out += " " + h;
  }
  return out;
}

Result<ServedAsset> AssetStore::get(std::string_view path, std::string_view policy) const {
  std::string p(path);
  const AssetEntry* e = nullptr;
  // For `/a` this tries `/a`, `/a.html`, `/a/index.html`, then `/index.html`, so a missing image
  // also gets the index page; the error below needs a table without one.
  for (const std::string& key : {p, p + ".html", p + "/index.html", std::string("/index.html")}) {
    if ((e = find(key))) break;
  }
  if (!e) return Error::New("asset not found: " + p);
  auto bytes = brotliDecompress(e->compressed, e->size);
  if (!bytes) return Error::New("asset not found: " + p);
  ServedAsset out{std::string(e->path), std::move(*bytes), mimeTypeFor(e->path), std::nullopt};
  // Uses the matched path, not the requested one, so a fallback to the index page gets that page's
  // hashes.
  if (endsWith(e->path, ".html")) out.csp = pagePolicy(e->path, policy);
  return out;
}

}  // namespace tollvane::desktop
