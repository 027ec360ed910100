// The client of the service's JSON API and of the relay under the same base:
// authentication and language headers, the 16 MiB reply cap, the 30 s limit,
// typed errors for refused replies, the reply envelope, and one retry on the
// global base when the regional host name cannot be resolved.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/http.h"
#include "base/json.h"
#include "base/result.h"

namespace tollvane::config {
struct Credentials;
class Store;
}  // namespace tollvane::config

namespace tollvane::api {

using base::ojson;

// 16 MiB: the most any reply body may hold; one byte more fails.
inline constexpr std::size_t kMaxResponseBytes = 16u * 1024u * 1024u;
// Total time of one request: connection, headers and body.
inline constexpr std::chrono::seconds kRequestTimeout{30};

// The most bytes of a reply's text that an APIError's message carries; the
// rest is left out and the cut marked.
inline constexpr std::size_t kMaxErrorReplyBytes = 512;
inline constexpr std::string_view kCutMarker = "…(truncated)";

// A reply the service did not accept at the HTTP level (non-2xx), or the
// "unauthorized" envelope (status 401, empty Body).
// Text: "tollvane api %d: %s" with Message, or Body when Message is empty,
// cut to kMaxErrorReplyBytes. Body and Message themselves stay whole.
struct APIError {
  int StatusCode = 0;
  std::string Body;
  std::string Message;
  std::string text() const;
};
base::Error makeAPIError(int status, std::string body, std::string message);

// An envelope whose success is false, for the reads that report it typed
// (account, status, referral code). Its text is the message itself.
struct EnvelopeError {
  std::string Message;
};
base::Error makeEnvelopeError(std::string message);

// True when the chain holds an APIError with status 401.
bool IsUnauthorized(const base::Error& err);

// A 2xx reply that is not what the endpoint answers: not JSON at all (a
// captive portal's or a proxy's own page), or JSON of another shape. The
// error's text says what was wrong ("decode response: …").
inline const base::Sentinel ErrUnexpectedReply{"unexpected reply"};

// Why a request to the service brought back nothing the client can use, and
// the host it went to: what a person is told in one sentence before the
// technical chain. Carried by the errors of doHTTP() (the transport) and of
// doRequest() (the reply), whose texts stay as they are.
struct ServiceFailure {
  enum class Cause {
    Refused,       // nothing listens there
    HostNotFound,  // the name does not resolve
    Unreachable,   // no connection for another reason
    Timeout,       // no answer within the limit
    TLS,           // the secure connection failed
    Lost,          // the connection ended before the whole answer
    WebPage,       // an answer that is an HTML page
    Empty,         // an answer with nothing in it
    CutShort,      // an answer whose JSON stops before its end
    NotJSON,       // an answer that is neither JSON nor a page
  };
  Cause cause = Cause::Unreachable;
  std::string host;  // the URL's host, with its port when it names one
  // The answer's status when it refused the request (not 2xx) with a web
  // page or nothing; 0 for a 2xx answer and for the transport's failures.
  int status = 0;
};

// The ServiceFailure along the chain, or nullptr.
const ServiceFailure* serviceFailure(const base::Error& err);

// The error of a reply to `url` that is not 2xx: the APIError, with the
// service's message when its JSON has one, and a ServiceFailure when the
// body is a web page (a proxy's, a web server's) or nothing. Other text is
// the reason as it was given.
base::Error replyError(int status, std::string body, std::string_view url);

// The web dashboard origin for an API base (links shown to the user).
std::string WebOriginFromBase(std::string_view base);

// The usual reply shape: {"success":…, "message":…, "code":…, "data":…}.
struct Envelope {
  bool success = false;
  std::string message;
  std::string code;
  ojson data;            // null when absent
  bool hasData = false;  // the member was present (even if null)
};

// The process-wide HTTP client of every service request: 30 s limit, the
// pin-reporting verification hook (see pin.h), connection reuse.
std::shared_ptr<base::http::Client> pinReportingTransport();

// What every request of a client carries besides its base and credentials.
struct ClientOptions {
  // The user's interface language (a catalogue code), sent as
  // Accept-Language so that the service answers in it; empty: not sent.
  std::string language;
  // Whether a service host whose TLS key is none of the built-in ones is
  // reported on standard error (see pin.h); the user can switch it off.
  bool reportPinMismatch = true;
};

// The shared transport for clients with these options: pinReportingTransport(),
// or one that reports nothing when the report is off.
std::shared_ptr<base::http::Client> serviceTransport(const ClientOptions& options);

class Client {
 public:
  Client() = default;
  // The base is used as it is; an empty token sends no Authorization header.
  static Client New(std::string base, std::string token, const ClientOptions& options);
  // New() on the base that `store` resolves for the stored api_base, with
  // access_token as token and user_id as user id.
  static Client ForCredentials(const config::Store& store, const config::Credentials& creds,
                               const ClientOptions& options);

  // A fresh in-memory cookie jar: cookies set by one reply go with the later
  // requests of this client. Changes the client in place.
  Client& WithCookieJar();
  Client& WithUserID(std::int64_t userID);
  // Replaces the HTTP client (tests: trust anchors, connect-to maps).
  Client& WithHTTPClient(std::shared_ptr<base::http::Client> hc);

  const std::string& base() const { return base_; }
  const std::string& token() const { return token_; }
  std::int64_t userID() const { return userID_; }
  const std::shared_ptr<base::http::Client>& httpClient() const { return hc_; }
  const ClientOptions& options() const { return options_; }

  // The request for base + path (path used as it is, query included) with the
  // headers: Authorization (token not empty), Tollvane-User-Id (user id > 0),
  // Accept-Language (the options' language, when not empty), and Content-Type
  // application/json when a body is given.
  base::http::Request newRequest(std::string_view method, std::string_view path,
                                 std::optional<std::string> body = std::nullopt) const;

  // One JSON request. With `body` it is encoded as JSON. The reply is read
  // (capped), refused replies become APIError, and with `reply` the whole
  // 2xx body is decoded into it ("decode response: …").
  base::Error doRequest(const base::Context& ctx, std::string_view method, std::string_view path, const ojson* body,
                        ojson* reply) const;
  // doRequest() decoding the reply as an Envelope ("decode response: …" when
  // it is not an object or a member has the wrong type).
  base::Result<Envelope> doEnvelope(const base::Context& ctx, std::string_view method, std::string_view path,
                                    const ojson* body = nullptr) const;

  // Sends a prepared request and returns the reply with its body unread,
  // whatever its status; retries once on the global base when the request
  // went to the regional host and that name was not found. Transport errors
  // come back unwrapped (callers add "http request: ").
  base::Result<std::unique_ptr<base::http::ResponseStream>> doHTTP(const base::Context& ctx,
                                                                   const base::http::Request& req) const;

 private:
  std::string base_;
  std::string token_;
  std::int64_t userID_ = 0;
  std::shared_ptr<base::http::Client> hc_;
  ClientOptions options_;
};

// Reads at most 16 MiB of a reply body; one byte more gives
// "response exceeds 16777216 bytes".
base::Result<std::string> readAPIResponse(base::http::ResponseStream& body);

// doHTTP() with an explicit HTTP client (shared by the form and stream requests).
base::Result<std::unique_ptr<base::http::ResponseStream>> doHTTP(const base::Context& ctx,
                                                                 const base::http::Request& req,
                                                                 const base::http::Client& hc);

// The common endpoint pattern: the envelope's data when success is true, else
// an error whose text is the envelope's message.
base::Result<ojson> envelopeData(const base::Result<Envelope>& env);

}  // namespace tollvane::api
