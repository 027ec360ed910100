// The front end's files, carried in the executable Brotli-compressed and
// served by path. An HTML page is answered together with its content
// security policy: the window's policy with the script hashes added.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tollvane::desktop {

struct AssetEntry {
  std::string_view path;        // "/index.html", "/assets/index-XXXX.js"
  std::string_view compressed;  // Brotli stream
  std::size_t size;             // decompressed length
};

// What the build generates from the front end's output folder.
struct AssetTable {
  std::vector<AssetEntry> entries;
  // Hash sources that apply to every page: the SHA-256 of the script bundle,
  // as 'sha256-<base64>'.
  std::vector<std::string> globalScriptHashes;
  // Further hash sources per HTML page.
  std::map<std::string, std::vector<std::string>> pageScriptHashes;
};

struct ServedAsset {
  std::string path;   // the key that answered
  std::string bytes;  // decompressed
  std::string mimeType;
  std::optional<std::string> csp;  // for HTML pages
};

class AssetStore {
 public:
  AssetStore() = default;
  explicit AssetStore(const AssetTable* table) : table_(table) {}

  // The answer for a request path: the path itself, else with ".html", else
  // with "/index.html", else the index page, so that any address inside the
  // front end loads it. `policy` is the window's policy without script-src.
  base::Result<ServedAsset> get(std::string_view path, std::string_view policy) const;

  // The policy an HTML page at `key` is served with.
  std::string pagePolicy(std::string_view key, std::string_view policy) const;

  const AssetTable* table() const { return table_; }

 private:
  const AssetEntry* find(std::string_view key) const;
  const AssetTable* table_ = nullptr;
};

// The content type answered for a file, by its extension.
std::string mimeTypeFor(std::string_view path);

// Brotli decompression of one stored file.
base::Result<std::string> brotliDecompress(std::string_view compressed, std::size_t size);

}  // namespace tollvane::desktop
