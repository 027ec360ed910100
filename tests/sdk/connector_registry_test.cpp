#include "sdk/connector/registry.h"

#include <gtest/gtest.h>

namespace tollvane::connector {
namespace {

const Registry& defaults() {
  static const Registry reg = [] {
    auto r = Registry::New(DefaultTargets());
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : Registry{};
  }();
  return reg;
}

TEST(ConnectorRegistry, DefaultTargetsDecide) {
  struct Case {
    std::string_view host, method, path;
    std::string_view action, target;
    int status;
  };
  const std::string a(kAnthropicHost), o(kOpenAIHost), g(kGeminiHost);
  const Case cases[] = {
      {a, "GET", "/v1/models", "relay", "anthropic", 0},
      {a, "GET", "/v1/models/claude-sonnet-4-5", "relay", "anthropic", 0},
      {a, "POST", "/v1/messages", "relay", "anthropic", 0},
      {a, "post", "/v1/messages", "relay", "anthropic", 0},
      {a, "POST", "/v1/messages/count_tokens", "relay", "anthropic", 0},
      {a, "GET", "/v1/messages", "block", "anthropic", 0},
      {a, "POST", "/v1/messages/batches", "block", "anthropic", 0},
      {a, "GET", "/v1/models/", "block", "anthropic", 0},  // not in clean form
      {a, "POST", "/v1//messages", "block", "anthropic", 0},
      {a, "POST", "/v1/messages/../messages", "block", "anthropic", 0},
      {a, "POST", "/api/event_logging/batch", "direct", "anthropic", 0},
      {o, "GET", "/v1/responses", "block", "openai", 426},
      {o, "POST", "/v1/responses", "relay", "openai", 0},
      {o, "POST", "/v1/responses/compact", "relay", "openai", 0},
      {o, "POST", "/v1/chat/completions", "relay", "openai", 0},
      {o, "GET", "/v1/models", "block", "openai", 0},
      {o, "POST", "/v1/files", "block", "openai", 0},
      {o, "GET", "/backend-api/status", "direct", "openai", 0},
      {g, "POST", "/v1beta/models/gemini-2.5-pro:generateContent", "relay", "gemini", 0},
      {g, "POST", "/v1beta/models/gemini-2.5-pro:streamGenerateContent", "relay", "gemini", 0},
      {g, "GET", "/v1beta/models/gemini-2.5-pro", "block", "gemini", 0},
      {g, "GET", "/v1beta/models", "direct", "gemini", 0},
      {"API.Anthropic.COM.", "POST", "/v1/messages", "relay", "anthropic", 0},
      {"[api.openai.com]:8443", "POST", "/v1/responses", "relay", "openai", 0},
      {"example.com", "POST", "/v1/messages", "direct", "", 0},
  };
  for (const Case& c : cases) {
    const Decision d = defaults().Decide(c.host, c.method, c.path);
    EXPECT_EQ(d.action, c.action) << c.host << " " << c.method << " " << c.path;
    EXPECT_EQ(d.target, c.target) << c.host << " " << c.path;
    EXPECT_EQ(d.rejectStatus, c.status) << c.host << " " << c.path;
  }
  EXPECT_EQ(Registry{}.Decide(kAnthropicHost, "POST", "/v1/messages").action, "direct");
  EXPECT_FALSE(Registry{}.InterceptsHost(kAnthropicHost));
}

TEST(ConnectorRegistry, NormalizeHost) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" API.OpenAI.com ", "api.openai.com"},
      {"api.openai.com.", "api.openai.com"},
      {"api.openai.com:443", "api.openai.com"},
      {"[::1]:443", "::1"},
      {"::1", "::1"},
      {".", "."},
      {"", ""},
  };
  for (auto [in, want] : cases) EXPECT_EQ(normalizeHost(in), want) << in;
}

TEST(ConnectorRegistry, NewRefusesBadTargets) {
  struct Case {
    std::vector<Target> targets;
    std::string want;  // "" for success
  };
  auto one = [](Route r) { return std::vector<Target>{{.Name = "t", .Hosts = {"h.example"}, .Routes = {r}}}; };
  const Case cases[] = {
      {{{.Name = "", .Hosts = {"h"}}}, "connector target name is required"},
      {one({.Method = "GET", .Action = "relay"}), "connector target \"t\" route 0 has no path matcher"},
      {one({.Exact = "/a", .Suffix = "b", .Action = "relay"}),
       "connector target \"t\" route 0 mixes exact and partial path matchers"},
      {one({.Prefix = "/a", .Suffix = "b", .Action = "relay"}), ""},
      {one({.Exact = "/a", .Action = "allow"}), "connector target \"t\" route 0 has invalid action \"allow\""},
      {one({.Exact = "/a", .Action = "Block"}), "connector target \"t\" route 0 has invalid action \"Block\""},
      {one({.Exact = "/a", .Action = "relay", .RejectStatus = 404}),
       "connector target \"t\" route 0 has invalid rejection status 404"},
      {one({.Exact = "/a", .Action = "block", .RejectStatus = 399}),
       "connector target \"t\" route 0 has invalid rejection status 399"},
      {one({.Exact = "/a", .Action = "block", .RejectStatus = 500}),
       "connector target \"t\" route 0 has invalid rejection status 500"},
      {one({.Exact = "/a", .Action = "block", .RejectStatus = 400}), ""},
      {one({.Exact = "/a", .Action = "block", .RejectStatus = 499}), ""},
      {{{.Name = "a", .Hosts = {"H.example"}}, {.Name = "b", .Hosts = {"h.example."}}},
       "connector host \"h.example\" is declared by both \"a\" and \"b\""},
      {{{.Name = "a", .Hosts = {"   "}}}, "connector target \"a\" has an empty host"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    auto r = Registry::New(c.targets);
    if (c.want.empty()) {
      EXPECT_TRUE(r.ok()) << r.error().message();
    } else {
      ASSERT_FALSE(r.ok()) << c.want;
      EXPECT_EQ(r.error().message(), c.want);
    }
  }
}

TEST(ConnectorRegistry, KeepsItsOwnCopies) {
  std::vector<Target> targets = {{.Name = "t",
                                  .Hosts = {"h.example"},
                                  .Routes = {{.Exact = "/a", .Action = "relay"}},
                                  .SensitivePrefixes = {"/"}}};
  auto r = Registry::New(targets);
  ASSERT_TRUE(r.ok());
  targets[0].Routes[0].Action = "block";
  targets[0].Hosts[0] = "other.example";
  EXPECT_EQ(r->Decide("h.example", "GET", "/a").action, "relay");
  EXPECT_EQ(r->Decide("h.example", "GET", "/b").action, "block");
  EXPECT_FALSE(r->InterceptsHost("other.example"));
}

}  // namespace
}  // namespace tollvane::connector
