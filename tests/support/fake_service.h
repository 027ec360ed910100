// The fake Tollvane service on 127.0.0.1 (ephemeral port), started in-process
// by tests: scripted routes (method + path -> handler), every request recorded,
// envelope helpers, device-flow states, token paging, the relay catalogue
// "/v1/models", and a relay face answering the OpenAI chat/responses,
// Anthropic messages and Gemini shapes (plain and event-stream), recording
// the credential and the model of each call.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/http.h"
#include "base/json.h"

namespace tollvane::base::server {
class Server;
struct TLSConfig;
}  // namespace tollvane::base::server

namespace tollvane::testsupport {

using base::ojson;

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // without the query
  std::string query;   // raw, without "?"
  base::http::Headers headers;
  std::string body;

  std::string header(std::string_view name) const { return headers.get(name); }
  // The decoded query value of key ("" when absent).
  std::string queryValue(std::string_view key) const;
  // The body parsed as JSON (null when it is not JSON).
  ojson json() const;
};

struct FakeReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When not empty, the body is sent as these pieces, flushed one by one
  // (chunked), with `chunkDelay` between them: event streams.
  std::vector<std::string> chunks;
  std::chrono::milliseconds chunkDelay{0};
  // Close the connection without any reply.
  bool drop = false;

  static FakeReply JSON(const ojson& value, int status = 200);
  static FakeReply Text(std::string body, int status = 200);
  // {"success":true,"message":"","data":<data>}
  static FakeReply Envelope(const ojson& data);
  // {"success":false,"message":<message>} plus "code" when given.
  static FakeReply EnvelopeError(std::string message, std::string code = "");
  // text/event-stream with the given lines already framed ("data: …\n\n").
  static FakeReply EventStream(std::vector<std::string> events, std::chrono::milliseconds delay = {});
};

using RouteHandler = std::function<FakeReply(const RecordedRequest&)>;

// One credential and model seen by the relay face.
struct RelayCall {
  std::string api;  // "openai-chat", "openai-responses", "anthropic", "gemini"
  std::string path;
  std::string authorization;  // Authorization header
  std::string apiKey;         // x-api-key / x-goog-api-key / key query parameter
  std::string model;
  bool stream = false;
  std::string body;  // the request body as received
};

class FakeService {
 public:
  struct Options {
    // Serve HTTPS with this certificate and key (PEM files) instead of HTTP.
    std::string certFile;
    std::string keyFile;
    // Install the default routes (device flows, tokens, models, relay face).
    bool defaults = true;
    // The port to listen on; 0: one the system chooses. A fixed one lets a
    // test take the service away and bring it back at the same address.
    std::uint16_t port = 0;
  };

  FakeService();
  explicit FakeService(Options options);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>" (https with a certificate).
  std::string url() const;

  // Scripted routes on the exact path (query not part of the match). A later
  // route for the same method and path replaces the earlier one. The method
  // "*" matches every method. Unmatched requests get 404 with an envelope error.
  void route(const std::string& method, const std::string& path, RouteHandler handler);
  void route(const std::string& method, const std::string& path, FakeReply reply);
  // Routes every path beginning with prefix (longest prefix wins, exact routes first).
  void routePrefix(const std::string& method, const std::string& prefix, RouteHandler handler);
  void removeRoute(const std::string& method, const std::string& path);

  // Recorded requests, oldest first.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(const std::string& method, const std::string& path) const;
  std::optional<RecordedRequest> lastRequest() const;
  std::size_t count(const std::string& method, const std::string& path) const;
  void clearRequests();

  // --- device flows ---------------------------------------------------------
  // The legacy flow ("/api/cli/device-auth-start", "/api/cli/device-auth-poll"):
  // each poll answers the next status ("pending", "slow_down", "authorized" …;
  // the last one repeats). On "authorized" the reply carries the token and user.
  struct DeviceFlow {
    std::string deviceCode = "dev-code-1";
    std::string userCode = "ABCD-EFGH";
    std::string verificationURI = "https://app.tollvane.ai/device";
    int expiresIn = 600;
    int interval = 1;
    std::vector<std::string> pollStatuses{"authorized"};
    std::string accessToken = "access-token-1";
    std::int64_t userID = 42;
    std::string username = "alice";
    bool legacyAvailable = true;  // false: the start answers 404
  };
  void setDeviceFlow(DeviceFlow flow);
  // The OAuth2 flow ("/api/oauth2/device", "/api/oauth2/token"): each device-code
  // poll answers the next `error` ("authorization_pending", "slow_down",
  // "" for success …; the last one repeats). Refresh grants answer a new token.
  struct OAuth2Flow {
    bool available = true;  // false: "/api/oauth2/device" answers 404
    std::string deviceCode = "oauth-dev-1";
    std::string userCode = "WXYZ-1234";
    std::string verificationURI = "https://app.tollvane.ai/oauth/device";
    std::string verificationURIComplete = "https://app.tollvane.ai/oauth/device?user_code=WXYZ-1234";
    int expiresIn = 600;
    int interval = 1;
    std::vector<std::string> pollErrors{""};
    std::string accessToken = "sk-oauth-access-1";
    std::string refreshToken = "refresh-1";
    int tokenExpiresIn = 3600;  // 0: left out
    std::string refreshedAccessToken = "sk-oauth-access-2";
    std::string refreshedRefreshToken;  // empty: not rotated (left out)
  };
  void setOAuth2Flow(OAuth2Flow flow);

  // --- relay tokens ---------------------------------------------------------
  // The token list behind "GET /api/token/" (paged with p and page_size,
  // filtered by status), "GET /api/token/<id>", "POST /api/token/<id>/key",
  // "POST /api/token/" (creates with the next id) and "DELETE /api/token/<id>".
  // Each token object needs "id"; "key", "status", "name", "group" are used.
  void setTokens(std::vector<ojson> tokens);
  std::vector<ojson> tokens() const;
  // The "total" reported by the list (default: the real count; -1 leaves it 0).
  void setTokenTotal(std::optional<std::int64_t> total);
  // "GET /api/user/self/groups" and "GET /api/user/groups" reply data.
  void setGroups(ojson selfGroups, ojson allGroups = ojson::object());

  // --- relay ----------------------------------------------------------------
  // "GET /v1/models": {"object":"list","data":[…]} (OpenAI form), each model
  // object as given (e.g. {"id":…, "supported_endpoint_types":[…]}).
  void setModels(std::vector<ojson> models);
  // The reply text of the relay face and whether it needs a key at all.
  void setRelayReply(std::string text);
  // Keys the relay accepts (empty: any non-empty key).
  void setRelayKeys(std::vector<std::string> keys);
  std::vector<RelayCall> relayCalls() const;

 private:
  struct State;
  void installDefaults();
  std::shared_ptr<State> state_;
  std::unique_ptr<base::server::Server> server_;
};

// A route that answers the given replies in turn (the last one repeats).
RouteHandler inTurn(std::vector<FakeReply> replies);

}  // namespace tollvane::testsupport
