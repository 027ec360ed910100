// The launch's own model catalogue for Claude Code, grok and hermes: catalogue
// requests are answered locally with the launch models (Claude Code sees
// non-Claude ids under Claude-style aliases, turned back into the real id in
// request bodies), every other request passes on to the relay, either inside
// the sanitizer or through a small loopback reverse proxy.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/revproxy.h"
#include "base/server.h"
#include "cli/cmd/use/launch_log.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::cmd {

using AliasMap = std::map<std::string, std::string>;  // alias -> real id
using Middleware = base::revproxy::Middleware;

// 64 MiB: the largest request body the alias rewrite examines.
inline constexpr std::size_t kAliasRewriteLimit = 64u * 1024u * 1024u;

// "claude-tollvane-<id with unsafe characters as '-', 48 bytes at most>-<8 hex of SHA-256>".
std::string claudeModelAlias(std::string_view realID);

std::pair<std::vector<tools::Model>, AliasMap> claudeCatalogModels(const std::vector<tools::Model>& models);

// The catalogue answers (keys in byte order, Go-escaped, final newline).
std::string catalogListJSON(const std::vector<tools::Model>& published);
std::string catalogModelJSON(const tools::Model& m);

Middleware modelCatalogTransform(std::vector<tools::Model> published, AliasMap aliases,
                                 std::shared_ptr<LaunchLogger> logger);

void serveLaunchModelCatalog(base::server::ResponseWriter& w, const base::server::Request& req,
                             const std::vector<tools::Model>& published);

// Replaces an alias in the top-level "model" member of the body. The error
// carries `tooLarge` for a body past the limit.
struct AliasRewriteError {
  bool tooLarge = false;
};
base::Error rewriteModelAlias(base::server::Request& req, const AliasMap& aliases);

struct ValueRange {
  std::size_t start = 0, end = 0;
};
std::optional<ValueRange> topLevelStringValueRange(std::string_view body, std::string_view key);
std::optional<std::size_t> jsonValueEnd(std::string_view body, std::size_t start);

struct CatalogProxy {
  std::string url;             // "http://127.0.0.1:<port>"
  std::function<void()> stop;  // runs once
};
base::Result<CatalogProxy> startModelCatalogProxy(const std::string& upstream, const Middleware& transform,
                                                  std::shared_ptr<LaunchLogger> logger);

}  // namespace tollvane::cmd
