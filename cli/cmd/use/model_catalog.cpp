#include "cli/cmd/use/model_catalog.h"

#include "base/crypto.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/revproxy.h"
#include "base/strings.h"
#include "base/url.h"

namespace tollvane::cmd {

namespace {

using base::ojson;
namespace server = base::server;
namespace revproxy = base::revproxy;
using revproxy::plainError;

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skipWhite(std::string_view b, std::size_t i) {
  while (i < b.size() && isWhite(b[i])) ++i;
  return i;
}

// The position after the closing quote of the string starting at i (b[i] == '"').
std::optional<std::size_t> stringEnd(std::string_view b, std::size_t i) {
  for (std::size_t j = i + 1; j < b.size(); ++j) {
    if (b[j] == '\\') {
      ++j;
    } else if (b[j] == '"') {
      return j + 1;
    }
  }
  return std::nullopt;
}

std::optional<std::string> decodeJSONString(std::string_view quoted) {
  auto v = base::parseStrict(quoted);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

ojson modelObject(const tools::Model& m) {
  ojson o = ojson::object();
  o["created_at"] = "1970-01-01T00:00:00Z";
  o["display_name"] = m.DisplayName.empty() ? m.ID : m.DisplayName;
  o["id"] = m.ID;
  o["object"] = "model";
  o["owned_by"] = m.OwnedBy;
  o["supported_endpoint_types"] = m.SupportedEndpointTypes.empty() ? ojson(nullptr) : ojson(m.SupportedEndpointTypes);
  o["type"] = "model";
  return o;
}

}  // namespace

std::string claudeModelAlias(std::string_view realID) {
  std::string safe;
  for (std::size_t i = 0; i < realID.size();) {
    unsigned char c = static_cast<unsigned char>(realID[i]);
    if (std::isalnum(c) && c < 0x80) {
      safe += static_cast<char>(c);
      ++i;
    } else if (c == '.' || c == '_' || c == '-') {
      safe += static_cast<char>(c);
      ++i;
    } else {
      safe += '-';
      auto r = base::decodeRune(realID, i);
      i += r.size > 0 ? r.size : 1;
    }
  }
  if (safe.size() > 48) safe.resize(48);
  const std::string digest = base::sha256(realID);
  return "claude-tollvane-" + safe + "-" + base::hexEncode(std::string_view(digest).substr(0, 4));
}

std::pair<std::vector<tools::Model>, AliasMap> claudeCatalogModels(const std::vector<tools::Model>& models) {
  std::vector<tools::Model> published;
  AliasMap aliases;
  for (const auto& m : models) {
    if (base::toLowerASCII(m.ID).starts_with("claude-")) {
      published.push_back(m);
      continue;
    }
    tools::Model copy = m;
    copy.ID = claudeModelAlias(m.ID);
    copy.DisplayName = m.ID;
    aliases[copy.ID] = m.ID;
    published.push_back(std::move(copy));
  }
  return {std::move(published), std::move(aliases)};
}

std::string catalogModelJSON(const tools::Model& m) { return base::goMarshal(modelObject(m)) + "\n"; }

std::string catalogListJSON(const std::vector<tools::Model>& published) {
  ojson data = ojson::array();
  for (const auto& m : published) data.push_back(modelObject(m));
  ojson o = ojson::object();
  o["data"] = data;
  if (!published.empty()) o["first_id"] = published.front().ID;
  o["has_more"] = false;
  if (!published.empty()) o["last_id"] = published.back().ID;
  o["object"] = "list";
  return base::goMarshal(o) + "\n";
}

void serveLaunchModelCatalog(server::ResponseWriter& w, const server::Request& req,
                             const std::vector<tools::Model>& published) {
  w.headers().set("Content-Type", "application/json");
  if (req.path == "/v1/models") {
    static_cast<void>(w.writeHeader(200));  // the tool may have dropped the connection; there is no one left to tell
    static_cast<void>(w.write(catalogListJSON(published)));
    return;
  }
  const std::string id =
      base::pathUnescape(std::string_view(req.path).substr(std::string_view("/v1/models/").size())).value_or("");
  for (const auto& m : published) {
    if (!id.empty() && m.ID == id) {
      static_cast<void>(w.writeHeader(200));  // the tool may have dropped the connection; there is no one left to tell
      static_cast<void>(w.write(catalogModelJSON(m)));
      return;
    }
  }
  plainError(w, 404, "404 page not found");
}

std::optional<std::size_t> jsonValueEnd(std::string_view b, std::size_t p) {
  if (p >= b.size()) return std::nullopt;
  if (b[p] == '"') return stringEnd(b, p);
  if (b[p] == '[' || b[p] == '{') {
    int depth = 0;
    for (std::size_t i = p; i < b.size(); ++i) {
      char c = b[i];
      if (c == '"') {
        auto e = stringEnd(b, i);
        if (!e) return std::nullopt;
        i = *e - 1;
      } else if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        if (--depth == 0) return i + 1;
      }
    }
    return std::nullopt;
  }
  std::size_t i = p;
  while (i < b.size() && b[i] != ',' && b[i] != '}') ++i;
  std::size_t end = i;
  while (end > p && isWhite(b[end - 1])) --end;
  if (end == p) return std::nullopt;
  return end;
}

std::optional<ValueRange> topLevelStringValueRange(std::string_view b, std::string_view key) {
  std::size_t i = skipWhite(b, 0);
  if (i >= b.size() || b[i] != '{') return std::nullopt;
  ++i;
  for (;;) {
    i = skipWhite(b, i);
    if (i >= b.size() || b[i] == '}') return std::nullopt;
    if (b[i] != '"') return std::nullopt;
    auto nameEnd = stringEnd(b, i);
    if (!nameEnd) return std::nullopt;
    auto name = decodeJSONString(b.substr(i, *nameEnd - i));
    if (!name) return std::nullopt;
    i = skipWhite(b, *nameEnd);
    if (i >= b.size() || b[i] != ':') return std::nullopt;
    i = skipWhite(b, i + 1);
    auto valueEnd = jsonValueEnd(b, i);
    if (!valueEnd) return std::nullopt;
    if (*name == key && b[i] == '"') return ValueRange{i, *valueEnd};
    i = skipWhite(b, *valueEnd);
    if (i >= b.size() || b[i] != ',') return std::nullopt;
    ++i;
  }
}

base::Error rewriteModelAlias(server::Request& req, const AliasMap& aliases) {
  if (req.body.empty() || req.method == "GET" || req.method == "HEAD") return {};
  if (req.body.size() > kAliasRewriteLimit) {
    return base::Error::WithPayload("request body exceeds 64 MiB alias-rewrite limit", AliasRewriteError{true});
  }
  auto range = topLevelStringValueRange(req.body, "model");
  if (!range) return {};
  auto id = decodeJSONString(std::string_view(req.body).substr(range->start, range->end - range->start));
  if (!id) return {};
  auto it = aliases.find(*id);
  if (it == aliases.end()) return {};
  // One new buffer, written once: a large body is not copied piece by piece.
  const std::string real = base::goQuoteJSON(it->second);
  std::string body;
  body.reserve(req.body.size() - (range->end - range->start) + real.size());
  body.append(req.body, 0, range->start).append(real).append(req.body, range->end, std::string::npos);
  req.body = std::move(body);
  if (req.headers.has("Content-Length")) req.headers.set("Content-Length", std::to_string(req.body.size()));
  return {};
}

Middleware modelCatalogTransform(std::vector<tools::Model> published, AliasMap aliases,
                                 std::shared_ptr<LaunchLogger> logger) {
  auto pub = std::make_shared<const std::vector<tools::Model>>(std::move(published));
  auto al = std::make_shared<const AliasMap>(std::move(aliases));
  if (!logger) logger = LaunchLogger::discard();
  return [pub, al, logger](server::Handler next) -> server::Handler {
    return [pub, al, logger, next](server::Request& req, server::ResponseWriter& w) {
      if (req.method == "GET" && (req.path == "/v1/models" || req.path.starts_with("/v1/models/"))) {
        serveLaunchModelCatalog(w, req, *pub);
        return;
      }
      if (!al->empty() && req.path.starts_with("/v1/messages")) {
        const std::string enc(base::trimSpaceASCII(req.headers.get("Content-Encoding")));
        if (req.headers.has("Content-Encoding") && base::toLowerASCII(enc) != "identity") {
          logger->line(base::goSprintf(
              "model catalog: %s body is %s-encoded; alias rewrite skipped, a synthetic model id will reach the "
              "gateway as-is",
              {req.path, req.headers.get("Content-Encoding")}));
          next(req, w);
          return;
        }
        if (base::Error err = rewriteModelAlias(req, *al)) {
          const auto* p = base::as<AliasRewriteError>(err);
          const int status = p && p->tooLarge ? 413 : 400;
          logger->line(
              base::goSprintf("model catalog: alias rewrite for %s failed with %d: %v", {req.path, status, err}));
          plainError(w, status, "rewrite model alias: " + err.message());
          return;
        }
        next(req, w);
        return;
      }
      next(req, w);
    };
  };
}

base::Result<CatalogProxy> startModelCatalogProxy(const std::string& upstream, const Middleware& transform,
                                                  std::shared_ptr<LaunchLogger> logger) {
  if (!logger) logger = LaunchLogger::discard();
  auto parts = base::parseURL(upstream);
  if (!parts) return base::errorf("parse model catalog proxy upstream %q: %w", {upstream, parts.error()});
  if (parts->scheme.empty() || parts->host.empty()) {
    return base::errorf("parse model catalog proxy upstream %q: %w",
                        {upstream, base::Error::New("missing scheme or host")});
  }
  revproxy::Config cfg;
  cfg.upstream = upstream;
  cfg.client.followRedirects = false;
  cfg.onFailure = [logger](const revproxy::Failure& f, server::ResponseWriter& w, revproxy::Call&) {
    logger->line(base::goSprintf("model catalog: relay %s %s to %s failed: %v", {f.method, f.path, f.host, f.error}));
    if (!w.headerWritten()) revproxy::plainError(w, 502, "model catalog upstream unavailable");
  };
  auto reverse = revproxy::ReverseProxy::New(std::move(cfg));
  if (!reverse) return reverse.error();

  revproxy::ListenOptions opts;
  opts.server.host = "127.0.0.1";
  opts.server.port = 0;
  // One byte past the rewrite limit reaches the transform, which refuses it
  // with its own message.
  opts.server.maxBodyBytes = kAliasRewriteLimit + 1;
  // A tool that opens a connection and never finishes its request headers
  // must not hold a server thread for the whole launch.
  opts.server.readHeaderTimeout = std::chrono::seconds(10);
  server::Handler forward = (*reverse)->handler();
  auto served = revproxy::LoopbackProxy::listen(opts, *reverse, transform ? transform(forward) : forward);
  if (!served) return base::wrap(served.error(), "bind model catalog proxy");
  std::shared_ptr<revproxy::LoopbackProxy> shared(std::move(*served));
  const std::string url = "http://127.0.0.1:" + std::to_string(shared->port());
  logger->line(base::goSprintf("model catalog: listening on %s → %s", {url, upstream}));
  CatalogProxy proxy;
  proxy.url = url;
  // Requests the tool still has running may finish, but the launch does not
  // wait for them longer than 3 seconds: the relay calls still pending then
  // are abandoned.
  proxy.stop = [shared]() { shared->stop(std::chrono::seconds(3)); };
  return proxy;
}

}  // namespace tollvane::cmd
