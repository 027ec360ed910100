// The fake service is shared by every end-to-end test; these tests pin down
// the behaviour the others rely on.
#include "tests/support/fake_service.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "base/http.h"

namespace tollvane::testsupport {
namespace {

namespace http = base::http;

// Sends one request with a client of its own. A transport failure marks the running test as failed
// but does not stop it: the caller goes on with a default response. An HTTP error status such as
// 404 is an ordinary response here.
http::Response send(const FakeService& svc, std::string method, std::string target,
                    std::optional<std::string> body = {},
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
  http::Client c;
  http::Request req{std::move(method), svc.url() + target};
  req.body = std::move(body);
  for (auto& [k, v] : headers) req.headers.set(k, v);
  auto r = c.send(base::Context(), req, 1 << 20);
  EXPECT_TRUE(r.ok()) << r.error().message();
  return r.ok() ? *r : http::Response{};
}

TEST(FakeService, ScriptedRoutesAndRecording) {
  FakeService svc;
  svc.route("GET", "/a", FakeReply::Envelope({{"x", 1}}));
  // A "*" in place of the method matches whatever method is used; the DELETE below relies on it.
  svc.route("*", "/any", FakeReply::Text("any"));
  // The prefix "/items/" is 7 characters long, so substr(7) turns "/items/42" into "42".
  svc.routePrefix("GET", "/items/",
                  [](const RecordedRequest& r) { return FakeReply::Text("item " + r.path.substr(7)); });
  auto a = send(svc, "GET", "/a?k=v%20w", {}, {{"X-Test", "1"}});
  // Both sides are parsed before they are compared, so spacing in the reply does not matter.
  EXPECT_EQ(ojson::parse(a.body), ojson::parse(R"({"success":true,"message":"","data":{"x":1}})"));
  EXPECT_EQ(send(svc, "DELETE", "/any").body, "any");
  EXPECT_EQ(send(svc, "GET", "/items/42").body, "item 42");
  auto missing = send(svc, "POST", "/nope", "{}");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(ojson::parse(missing.body)["success"], false);

  // The recorded path leaves out the query, whose values are read decoded: "v%20w" comes back as
  // "v w". The header sent as X-Test is found under its lower-case name.
  auto first = svc.requests().at(0);
  EXPECT_EQ(first.path, "/a");
  EXPECT_EQ(first.queryValue("k"), "v w");
  EXPECT_EQ(first.header("x-test"), "1");
  // A request that no route matched is still recorded, although it was answered with 404.
  EXPECT_EQ(svc.count("POST", "/nope"), 1u);
  EXPECT_EQ(svc.lastRequest()->json(), ojson::object());
  svc.clearRequests();
  EXPECT_TRUE(svc.requests().empty());
}

TEST(FakeService, RecordsGzipBodiesDecoded) {
  FakeService svc;
  std::string plain = R"({"model":"gpt-5","stream":false})";
  // The buffer is far larger than this short body needs, so one deflate call with Z_FINISH can
  // reach Z_STREAM_END.
  std::string gz(256, '\0');
  z_stream zs{};
  // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer instead of its own,
  // which is what the Content-Encoding header below announces.
  ASSERT_EQ(deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  zs.next_in = reinterpret_cast<Bytef*>(plain.data());
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = reinterpret_cast<Bytef*>(gz.data());
  zs.avail_out = static_cast<uInt>(gz.size());
  ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  // avail_out is the space left unused, so the difference is the compressed length; without the
  // cut, padding bytes would be sent after the gzip data.
  gz.resize(gz.size() - zs.avail_out);
  deflateEnd(&zs);
  send(svc, "POST", "/v1/chat/completions", gz, {{"Authorization", "Bearer k"}, {"Content-Encoding", "gzip"}});
  EXPECT_EQ(svc.lastRequest()->body, plain);
  // The model can only be read from the decoded body, so this also shows that decoding comes
  // before the relay call is recorded.
  EXPECT_EQ(svc.relayCalls().back().model, "gpt-5");
}

TEST(FakeService, DroppedConnectionIsATransportFailure) {
  FakeService svc;
  FakeReply drop;
  drop.drop = true;
  svc.route("GET", "/drop", drop);
  // The send() helper would count the expected transport failure as a test failure, so this
  // request uses a client directly.
  http::Client c;
  EXPECT_FALSE(c.send(base::Context(), http::Request{"GET", svc.url() + "/drop"}, 100).ok());
}

TEST(FakeService, DeviceFlowAnswersTheScriptedStatuses) {
  FakeService svc;
  FakeService::DeviceFlow flow;
  // Each poll takes the next status and the last one repeats. Three statuses and four polls
  // therefore give "authorized" twice.
  flow.pollStatuses = {"pending", "slow_down", "authorized"};
  svc.setDeviceFlow(flow);
  auto start = ojson::parse(send(svc, "POST", "/api/cli/device-auth-start").body);
  EXPECT_EQ(start["data"]["device_code"], flow.deviceCode);
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    auto poll = ojson::parse(send(svc, "POST", "/api/cli/device-auth-poll", R"({"device_code":"dev-code-1"})").body);
    seen.push_back(poll["data"]["status"]);
    // The token is looked for only in authorized answers; the other statuses are checked through
    // the list of seen values.
    if (seen.back() == "authorized") {
      EXPECT_EQ(poll["data"]["access_token"], flow.accessToken);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"pending", "slow_down", "authorized", "authorized"}));

  FakeService::OAuth2Flow oauth;
  // The errors are used up in order: the first token request gets a 400 with
  // authorization_pending, the second an access token.
  oauth.pollErrors = {"authorization_pending", ""};
  svc.setOAuth2Flow(oauth);
  EXPECT_EQ(send(svc, "POST", "/api/oauth2/device", "client_id=tollvane-cli&scope=api").status, 200);
  // The grant type is a URN, and its colons are written as %3A because the body is form-encoded.
  std::string form =
      "client_id=tollvane-cli&device_code=oauth-dev-1&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_"
      "code";
  auto pending = send(svc, "POST", "/api/oauth2/token", form);
  EXPECT_EQ(pending.status, 400);
  EXPECT_EQ(ojson::parse(pending.body)["error"], "authorization_pending");
  auto done = ojson::parse(send(svc, "POST", "/api/oauth2/token", form).body);
  EXPECT_EQ(done["access_token"], oauth.accessToken);
  // The refresh answer carries a new access token but no new refresh token, so a client tested
  // against it has to keep the one it already has.
  auto refreshed = ojson::parse(
      send(svc, "POST", "/api/oauth2/token", "client_id=tollvane-cli&grant_type=refresh_token&refresh_token=refresh-1")
          .body);
  EXPECT_EQ(refreshed["access_token"], oauth.refreshedAccessToken);
  EXPECT_FALSE(refreshed.contains("refresh_token"));
}

TEST(FakeService, TokenListPagesAndFilters) {
  FakeService svc;
  std::vector<ojson> tokens;
  // Only id 3 gets status 2, so a filter on status 1 leaves four of the five tokens.
  for (int i = 1; i <= 5; ++i)
    tokens.push_back({{"id", i}, {"status", i == 3 ? 2 : 1}, {"key", "sk-" + std::to_string(i)}});
  svc.setTokens(tokens);
  // Pages count from 1: with two tokens to a page, page 2 holds ids 3 and 4. The total covers the
  // whole list, not just the page.
  auto page2 = ojson::parse(send(svc, "GET", "/api/token/?p=2&page_size=2").body)["data"];
  EXPECT_EQ(page2["total"], 5);
  ASSERT_EQ(page2["items"].size(), 2u);
  EXPECT_EQ(page2["items"][0]["id"], 3);
  // With a filter, the total counts the matching tokens only, here 4 instead of 5.
  auto enabled = ojson::parse(send(svc, "GET", "/api/token/?p=1&page_size=100&status=1").body)["data"];
  EXPECT_EQ(enabled["total"], 4);
  // The id in the path selects the token, so id 4 gives the key "sk-4".
  EXPECT_EQ(ojson::parse(send(svc, "POST", "/api/token/4/key").body)["data"]["key"], "sk-4");
  // Creating and deleting change the list that tokens() returns: five become six, then five again.
  send(svc, "POST", "/api/token/", R"({"name":"Auto","group":"auto"})");
  EXPECT_EQ(svc.tokens().size(), 6u);
  EXPECT_EQ(ojson::parse(send(svc, "DELETE", "/api/token/1").body)["success"], true);
  EXPECT_EQ(svc.tokens().size(), 5u);
}

TEST(FakeService, RelayFaceAnswersEachProtocolAndRecordsCredentialAndModel) {
  FakeService svc;
  svc.setRelayReply("pong");
  // One request and what must come of it: auth is the header to send, needle a piece of text that
  // the reply must contain, and the remaining fields are compared with the recorded call.
  struct Case {
    std::string path;
    std::string body;
    std::pair<std::string, std::string> auth;
    std::string api, model, needle;
    bool stream;
  };
  // Most rows name the model and ask for streaming in the body. The gemini rows send an empty
  // object, so both must be taken from the path: the model stands before the colon, and
  // streamGenerateContent or generateContent after it decides the form of the reply.
  for (const Case& c : std::vector<Case>{
           {"/v1/chat/completions",
            R"({"model":"gpt-5","messages":[]})",
            {"Authorization", "Bearer k1"},
            "openai-chat",
            "gpt-5",
            "\"content\":\"pong\"",
            false},
           {"/v1/chat/completions",
            R"({"model":"gpt-5","stream":true})",
            {"Authorization", "Bearer k1"},
            "openai-chat",
            "gpt-5",
            "data: [DONE]",
            true},
           {"/v1/responses",
            R"({"model":"gpt-5-codex","stream":true})",
            {"Authorization", "Bearer k2"},
            "openai-responses",
            "gpt-5-codex",
            "event: response.completed",
            true},
           {"/v1/responses",
            R"({"model":"gpt-5-codex"})",
            {"Authorization", "Bearer k2"},
            "openai-responses",
            "gpt-5-codex",
            "\"output_text\"",
            false},
           {"/v1/messages",
            R"({"model":"claude-sonnet","stream":true})",
            {"x-api-key", "k3"},
            "anthropic",
            "claude-sonnet",
            "event: message_stop",
            true},
           {"/v1/messages",
            R"({"model":"claude-sonnet"})",
            {"x-api-key", "k3"},
            "anthropic",
            "claude-sonnet",
            "\"text\":\"pong\"",
            false},
           {"/v1beta/models/gemini-2.5-pro:streamGenerateContent?alt=sse",
            "{}",
            {"x-goog-api-key", "k4"},
            "gemini",
            "gemini-2.5-pro",
            "data: {",
            true},
           {"/v1beta/models/gemini-2.5-pro:generateContent",
            "{}",
            {"x-goog-api-key", "k4"},
            "gemini",
            "gemini-2.5-pro",
            "\"finishReason\":\"STOP\"",
            false},
       }) {
    auto r = send(svc, "POST", c.path, c.body, {c.auth, {"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_NE(r.body.find(c.needle), std::string::npos) << c.path << ": " << r.body;
    // Comparing the two booleans checks both directions: a streamed reply must have the
    // event-stream type, and a plain one must not.
    EXPECT_EQ(r.headers.get("Content-Type") == "text/event-stream", c.stream) << c.path;
    auto call = svc.relayCalls().back();
    EXPECT_EQ(call.api, c.api);
    EXPECT_EQ(call.model, c.model);
    EXPECT_EQ(call.stream, c.stream);
    // An Authorization value is recorded whole, "Bearer " included. The keys from x-api-key and
    // x-goog-api-key both end up in apiKey.
    EXPECT_EQ(c.auth.first == "Authorization" ? call.authorization : call.apiKey, c.auth.second);
  }
}

TEST(FakeService, ChatStreamAddsAUsageChunkOnlyWhenAsked) {
  FakeService svc;
  auto plain =
      send(svc, "POST", "/v1/chat/completions", R"({"model":"m","stream":true})", {{"Authorization", "Bearer k"}});
  auto withUsage =
      send(svc, "POST", "/v1/chat/completions",
           R"({"model":"m","stream":true,"stream_options":{"include_usage":true}})", {{"Authorization", "Bearer k"}});
  // The usage chunk is recognised by its empty choices array, which must be absent unless
  // include_usage was requested.
  EXPECT_EQ(plain.body.find("\"choices\":[]"), std::string::npos);
  EXPECT_NE(withUsage.body.find("\"choices\":[],\"usage\""), std::string::npos) << withUsage.body;
}

TEST(FakeService, ModelsListAndSingleModel) {
  FakeService svc;
  svc.setModels({{{"id", "gpt-5"}, {"owned_by", "openai"}}});
  // The model routes are called without a credential here, unlike the relay calls, which are
  // refused without one.
  EXPECT_EQ(ojson::parse(send(svc, "GET", "/v1/models").body)["data"][0]["id"], "gpt-5");
  auto one = send(svc, "GET", "/v1/models/gpt-5");
  EXPECT_EQ(ojson::parse(one.body)["object"], "model");
  EXPECT_EQ(send(svc, "GET", "/v1/models/nope").status, 404);
}

TEST(FakeService, RelayRejectsMissingOrUnknownKeys) {
  FakeService svc;
  // A call without a credential is refused even before a key list is set. Without a list, other
  // tests get through with arbitrary keys; once it is set, only the listed keys are accepted.
  EXPECT_EQ(send(svc, "POST", "/v1/messages", R"({"model":"m"})").status, 401);
  svc.setRelayKeys({"good"});
  EXPECT_EQ(send(svc, "POST", "/v1/chat/completions", "{}", {{"Authorization", "Bearer bad"}}).status, 401);
  EXPECT_EQ(send(svc, "POST", "/v1/chat/completions", "{}", {{"Authorization", "Bearer good"}}).status, 200);
  // Refused calls are recorded too: two 401 answers and one 200 make three.
  EXPECT_EQ(svc.relayCalls().size(), 3u);
}

TEST(FakeService, EventStreamChunksArriveInPieces) {
  FakeService svc;
  svc.route("GET", "/api/cli/events",
            FakeReply::EventStream({"data: {\"a\":1}\n\n", "data: {\"a\":2}\n\n"}, std::chrono::milliseconds(20)));
  http::Client c;
  // open() hands back a stream to read from, where send() returns a complete response.
  auto s = c.open(base::Context(), http::Request{"GET", svc.url() + "/api/cli/events"});
  ASSERT_TRUE(s.ok());
  // readLine keeps the newline. Each event ends in two of them, so it gives the data line first
  // and then a bare newline.
  EXPECT_EQ(*(*s)->readLine(100), "data: {\"a\":1}\n");
  EXPECT_EQ(*(*s)->readLine(100), "\n");
  EXPECT_EQ(*(*s)->readLine(100), "data: {\"a\":2}\n");
}

}  // namespace
}  // namespace tollvane::testsupport
