#include "sdk/connector/registry.h"

#include "base/gofmt.h"
#include "base/slash_path.h"
#include "base/strings.h"
#include "base/url.h"

namespace tollvane::connector {

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool validAction(const Action& a) { return a == kActionBlock || a == kActionRelay || a == kActionDirect; }

bool routeMatches(const Route& r, std::string_view method, std::string_view path) {
  if (!r.Method.empty() && upper(r.Method) != method) return false;
  if (!r.Exact.empty() && path != r.Exact) return false;
  if (!r.Prefix.empty() && !path.starts_with(r.Prefix)) return false;
  if (!r.Suffix.empty() && !path.ends_with(r.Suffix)) return false;
  return true;
}

}  // namespace

std::string normalizeHost(std::string_view text) {
  std::string lowered = base::toLowerASCII(base::trimSpaceASCII(text));
  std::string_view h = lowered;
  if (const auto pair = base::splitHostPort(h)) h = pair->host;
  while (!h.empty() && (h.front() == '[' || h.front() == ']')) h.remove_prefix(1);
  while (!h.empty() && (h.back() == '[' || h.back() == ']')) h.remove_suffix(1);
  if (h.size() >= 2 && h.back() == '.') h.remove_suffix(1);
  return std::string(h);
}

base::Result<Registry> Registry::New(const std::vector<Target>& targets) {
  Registry reg;
  for (const Target& given : targets) {
    Target t = given;
    if (t.Name.empty()) return base::Error::New("connector target name is required");
    for (std::size_t i = 0; i < t.Routes.size(); ++i) {
      const Route& r = t.Routes[i];
      const int idx = static_cast<int>(i);
      if (r.Exact.empty() && r.Prefix.empty() && r.Suffix.empty()) {
        return base::errorf("connector target %q route %d has no path matcher", {t.Name, idx});
      }
      if (!r.Exact.empty() && (!r.Prefix.empty() || !r.Suffix.empty())) {
        return base::errorf("connector target %q route %d mixes exact and partial path matchers", {t.Name, idx});
      }
      if (!validAction(r.Action)) {
        return base::errorf("connector target %q route %d has invalid action %q", {t.Name, idx, r.Action});
      }
      if (r.RejectStatus != 0 && (r.Action != kActionBlock || r.RejectStatus < 400 || r.RejectStatus > 499)) {
        return base::errorf("connector target %q route %d has invalid rejection status %d",
                            {t.Name, idx, r.RejectStatus});
      }
    }
    for (std::string& host : t.Hosts) {
      host = normalizeHost(host);
      if (host.empty()) return base::errorf("connector target %q has an empty host", {t.Name});
      if (auto it = reg.byHost_.find(host); it != reg.byHost_.end()) {
        return base::errorf("connector host %q is declared by both %q and %q", {host, it->second.Name, t.Name});
      }
      reg.byHost_[host] = t;
    }
  }
  return reg;
}

bool Registry::InterceptsHost(std::string_view host) const { return byHost_.contains(normalizeHost(host)); }

Decision Registry::Decide(std::string_view host, std::string_view method, std::string_view path) const {
  auto it = byHost_.find(normalizeHost(host));
  if (it == byHost_.end()) return {std::string(kActionDirect), "", 0};
  const Target& t = it->second;
  const std::string cleaned = base::cleanPath(path);
  const std::string m = upper(method);
  if (cleaned == path) {
    for (const Route& r : t.Routes) {
      if (routeMatches(r, m, path)) return {r.Action, t.Name, r.RejectStatus};
    }
  }
  // A path that is not in clean form is never relayed: it might reach a
  // different resource upstream than the one the routes approved.
  for (const std::string& prefix : t.SensitivePrefixes) {
    if (path.starts_with(prefix) || std::string_view(cleaned).starts_with(prefix)) {
      return {std::string(kActionBlock), t.Name, 0};
    }
  }
  return {std::string(kActionDirect), t.Name, 0};
}

std::vector<Target> DefaultTargets() {
  const std::string relay(kActionRelay);
  const std::string block(kActionBlock);
  return {
      Target{.Name = "anthropic",
             .Hosts = {std::string(kAnthropicHost)},
             .Routes = {{.Method = "GET", .Exact = "/v1/models", .Action = relay},
                        {.Method = "GET", .Prefix = "/v1/models/", .Action = relay},
                        {.Method = "POST", .Exact = "/v1/messages/count_tokens", .Action = relay},
                        {.Method = "POST", .Exact = "/v1/messages", .Action = relay}},
             .SensitivePrefixes = {"/v1/messages", "/v1/models"}},
      Target{.Name = "openai",
             .Hosts = {std::string(kOpenAIHost)},
             .Routes = {{.Method = "POST", .Exact = "/v1/responses/compact", .Action = relay},
                        {.Method = "POST", .Exact = "/v1/responses", .Action = relay},
                        {.Method = "GET", .Exact = "/v1/responses", .Action = block, .RejectStatus = 426},
                        {.Method = "POST", .Exact = "/v1/chat/completions", .Action = relay},
                        {.Method = "POST", .Exact = "/v1/completions", .Action = relay},
                        {.Method = "POST", .Exact = "/v1/embeddings", .Action = relay}},
             .SensitivePrefixes = {"/v1/"}},
      Target{.Name = "gemini",
             .Hosts = {std::string(kGeminiHost)},
             .Routes =
                 {{.Method = "POST", .Prefix = "/v1beta/models/", .Suffix = ":generateContent", .Action = relay},
                  {.Method = "POST", .Prefix = "/v1beta/models/", .Suffix = ":streamGenerateContent", .Action = relay},
                  {.Method = "POST", .Prefix = "/v1beta/models/", .Suffix = ":embedContent", .Action = relay},
                  {.Method = "POST", .Prefix = "/v1beta/models/", .Suffix = ":batchEmbedContents", .Action = relay}},
             .SensitivePrefixes = {"/v1beta/models/"}},
  };
}

}  // namespace tollvane::connector
