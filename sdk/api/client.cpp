#include "sdk/api/client.h"

#include "base/deployment.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/url.h"
#include "sdk/api/decode.h"
#include "sdk/api/decode_lenient.h"
#include "sdk/config/config.h"

namespace tollvane::api {

namespace http = base::http;
using base::Error;
using base::Result;

// ----------------------------------------------------------------- errors --

namespace {

// A body that is a web page: its first character besides white space opens
// a tag.
bool isWebPage(std::string_view body) {
  const auto start = body.find_first_not_of(" \t\r\n");
  return start != std::string_view::npos && body[start] == '<';
}

}  // namespace

std::string APIError::text() const {
  // A long reply would otherwise fill the terminal, or the desktop app's
  // capped view of the sidecar's standard error, with one line; a web page
  // (a proxy's, a web server's) is no reason anybody reads, so it is only
  // named.
  if (Message.empty() && isWebPage(Body)) return base::goSprintf("tollvane api %d: a web page", {StatusCode});
  const std::string& reason = Message.empty() ? Body : Message;
  return base::goSprintf("tollvane api %d: %s",
                         {StatusCode, base::truncateUTF8(reason, kMaxErrorReplyBytes, kCutMarker)});
}

Error makeAPIError(int status, std::string body, std::string message) {
  APIError e{status, std::move(body), std::move(message)};
  std::string text = e.text();
  return Error::WithPayload(std::move(text), std::move(e));
}

Error makeEnvelopeError(std::string message) {
  std::string text = message;
  return Error::WithPayload(std::move(text), EnvelopeError{std::move(message)});
}

bool IsUnauthorized(const Error& err) {
  const APIError* e = base::as<APIError>(err);
  return e && e->StatusCode == 401;
}

const ServiceFailure* serviceFailure(const Error& err) { return base::as<ServiceFailure>(err); }

namespace {

std::string hostOf(std::string_view url) {
  auto u = base::parseURL(url);
  return u.ok() ? u->host : std::string(url);
}

// The error with the failure attached; its text and its cause are kept.
Error withFailure(const Error& err, ServiceFailure::Cause cause, std::string_view url, int status = 0) {
  return Error::WithPayload(err.message(), ServiceFailure{cause, hostOf(url), status}, err);
}

// What the transport's error says of the failure; nothing when it is none
// of the known ones (a cancelled call among them).
std::optional<ServiceFailure::Cause> transportCause(const Error& err) {
  using C = ServiceFailure::Cause;
  if (base::is(err, base::ErrCanceled)) return std::nullopt;
  if (base::is(err, http::ErrConnectionRefused)) return C::Refused;
  if (base::is(err, http::ErrHostNotFound)) return C::HostNotFound;
  if (base::is(err, http::ErrCouldNotConnect)) return C::Unreachable;
  if (base::is(err, http::ErrTimeout) || base::is(err, base::ErrDeadlineExceeded)) return C::Timeout;
  if (base::is(err, http::ErrTLS)) return C::TLS;
  if (base::is(err, http::ErrConnectionLost)) return C::Lost;
  return std::nullopt;
}

// What a body that did not parse as JSON looks like.
ServiceFailure::Cause unreadableBody(std::string_view body) {
  using C = ServiceFailure::Cause;
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return C::Empty;
  if (isWebPage(body)) return C::WebPage;
  // JSON that stops before its end: the parser ran out of input, the error
  // lies past the last byte.
  try {
    [[maybe_unused]] const auto parsed = ojson::parse(body);
  } catch (const ojson::parse_error& e) {
    if (e.byte > body.size()) return C::CutShort;
  } catch (const ojson::exception&) {
  }
  return C::NotJSON;
}

}  // namespace

Error replyError(int status, std::string body, std::string_view url) {
  auto j = base::parseJSON(body);
  if (j.ok()) {
    // The service's own reason, when its JSON gives one.
    std::string message;
    readLenient(*j, "message", message);
    return makeAPIError(status, std::move(body), std::move(message));
  }
  const ServiceFailure::Cause cause = unreadableBody(body);
  Error e = makeAPIError(status, std::move(body), "");
  if (cause != ServiceFailure::Cause::WebPage && cause != ServiceFailure::Cause::Empty) return e;
  return withFailure(e, cause, url, status);
}

std::string WebOriginFromBase(std::string_view base) {
  if (base == deployment::kCNAPIBase) {
    std::string global(deployment::kGlobalAPIBase);
    return "https://app." + global.substr(std::string_view("https://api.").size());
  }
  for (std::string_view scheme : {"https://", "http://"}) {
    std::string prefix = std::string(scheme) + "api.";
    if (base.substr(0, prefix.size()) == prefix)
      return std::string(scheme) + "app." + std::string(base.substr(prefix.size()));
  }
  return std::string(base);
}

// ----------------------------------------------------------------- client --

Client Client::New(std::string base, std::string token, const ClientOptions& options) {
  Client c;
  c.base_ = std::move(base);
  c.token_ = std::move(token);
  c.hc_ = serviceTransport(options);
  c.options_ = options;
  return c;
}

Client Client::ForCredentials(const config::Store& store, const config::Credentials& creds,
                              const ClientOptions& options) {
  Client c = New(store.ResolveAPIBaseForBase(creds.APIBase), creds.AccessToken, options);
  c.userID_ = creds.UserID;
  return c;
}

Client& Client::WithCookieJar() {
  hc_ = (hc_ ? hc_ : serviceTransport(options_))->withCookieJar();
  return *this;
}

Client& Client::WithUserID(std::int64_t userID) {
  userID_ = userID;
  return *this;
}

Client& Client::WithHTTPClient(std::shared_ptr<http::Client> hc) {
  hc_ = std::move(hc);
  return *this;
}

http::Request Client::newRequest(std::string_view method, std::string_view path,
                                 std::optional<std::string> body) const {
  http::Request req;
  req.method = std::string(method);
  req.url = base_ + std::string(path);
  if (body) req.headers.set("Content-Type", "application/json");
  if (!token_.empty()) req.headers.set("Authorization", "Bearer " + token_);
  if (userID_ > 0) req.headers.set("Tollvane-User-Id", std::to_string(userID_));
  if (!options_.language.empty()) req.headers.set("Accept-Language", options_.language);
  req.body = std::move(body);
  return req;
}

Result<std::string> readAPIResponse(http::ResponseStream& body) {
  auto data = body.readUpTo(kMaxResponseBytes + 1);
  if (!data.ok()) return data.error();
  if (data->size() > kMaxResponseBytes) {
    return Error::New(base::goSprintf("response exceeds %d bytes", {static_cast<std::uint64_t>(kMaxResponseBytes)}));
  }
  return data;
}

namespace {

// Parses a reply body as JSON; an empty body reads like Go's decoder.
Result<ojson> parseReply(const std::string& body) {
  if (body.empty()) return Error::New("unexpected end of JSON input");
  return base::parseJSON(body);
}

// The service's "unauthorized" envelope inside a 2xx reply.
bool unauthorizedEnvelope(const ojson& j, std::string* message) {
  if (!j.is_object()) return false;
  std::optional<bool> success;
  std::string code, text;
  if (ObjectReader(j).get("success", success).get("code", code).get("message", text).error()) return false;
  if (!success || *success || code != "unauthorized") return false;
  *message = std::move(text);
  return true;
}

}  // namespace

Error Client::doRequest(const base::Context& ctx, std::string_view method, std::string_view path, const ojson* body,
                        ojson* reply) const {
  std::optional<std::string> payload;
  if (body) {
    try {
      payload = base::goMarshal(*body);
    } catch (const std::exception& e) {
      return Error::New(std::string("marshal request: ") + e.what());
    }
  }
  http::Request req = newRequest(method, path, std::move(payload));
  req.smallReply = true;  // a JSON answer, read whole
  if (auto u = base::parseURL(req.url); !u.ok()) return base::wrap(u.error(), "build request");
  auto stream = doHTTP(ctx, req);
  if (!stream.ok()) return base::wrap(stream.error(), "http request");
  auto data = readAPIResponse(**stream);
  (*stream)->close();
  if (!data.ok()) {
    Error e = data.error();
    if (auto cause = transportCause(e)) e = withFailure(e, *cause, req.url);
    return base::wrap(e, "read response");
  }
  const int status = (*stream)->status();
  if (status >= 200 && status <= 299) {
    auto parsed = parseReply(*data);
    std::string message;
    if (parsed.ok() && unauthorizedEnvelope(*parsed, &message)) return makeAPIError(401, "", message);
    if (reply) {
      if (!parsed.ok()) {
        Error e = base::Error::Wrapf(ErrUnexpectedReply, "decode response: " + parsed.error().message());
        return withFailure(e, unreadableBody(*data), req.url);
      }
      *reply = std::move(*parsed);
    }
    return {};
  }
  return replyError(status, std::move(*data), req.url);
}

Result<Envelope> Client::doEnvelope(const base::Context& ctx, std::string_view method, std::string_view path,
                                    const ojson* body) const {
  ojson reply;
  if (Error e = doRequest(ctx, method, path, body, &reply)) return e;
  Envelope env;
  if (reply.is_null()) return env;
  if (!reply.is_object()) {
    return Error::New(base::goSprintf("decode response: json: cannot unmarshal %s into envelope", {reply.type_name()}));
  }
  auto check = [&](const char* key, ojson::value_t type, const char* goType) -> Error {
    auto it = reply.find(key);
    if (it == reply.end() || it->is_null() || it->type() == type) return {};
    return Error::New(base::goSprintf("decode response: json: cannot unmarshal %s into field %q of type %s",
                                      {it->type_name(), key, goType}));
  };
  if (Error e = check("success", ojson::value_t::boolean, "bool")) return e;
  if (Error e = check("message", ojson::value_t::string, "string")) return e;
  if (auto it = reply.find("success"); it != reply.end() && it->is_boolean()) env.success = it->get<bool>();
  if (auto it = reply.find("message"); it != reply.end() && it->is_string()) env.message = it->get<std::string>();
  // Only a few endpoints send a code, as text; one of another type is no
  // concern of the envelope (the endpoints that read it check it).
  if (auto it = reply.find("code"); it != reply.end() && it->is_string()) env.code = it->get<std::string>();
  if (auto it = reply.find("data"); it != reply.end()) {
    env.hasData = true;
    env.data = *it;
  }
  return env;
}

Result<std::unique_ptr<http::ResponseStream>> Client::doHTTP(const base::Context& ctx, const http::Request& req) const {
  return api::doHTTP(ctx, req, hc_ ? *hc_ : *serviceTransport(options_));
}

namespace {

// Sends the request, and once more on the global base when the regional
// host's name was not found; `tried` is the URL of the last attempt.
Result<std::unique_ptr<http::ResponseStream>> openWithFallback(const base::Context& ctx, const http::Request& req,
                                                               const http::Client& hc, std::string& tried) {
  tried = req.url;
  auto first = hc.open(ctx, req);
  if (first.ok()) return first;
  const Error err = first.error();
  if (!base::is(err, http::ErrHostNotFound)) return err;
  auto target = base::parseURL(req.url);
  auto cn = base::parseURL(deployment::kCNAPIBase);
  auto global = base::parseURL(deployment::kGlobalAPIBase);
  if (!target.ok() || !cn.ok() || !global.ok()) return err;
  // Only the regional host itself, without an explicit port, falls back.
  if (target->hostname() != cn->hostname() || !target->port().empty()) return err;
  http::Request retry = req;  // headers (the bearer token included) and a fresh copy of the body
  base::URL moved = *target;
  moved.scheme = global->scheme;
  moved.host = global->host;
  retry.url = moved.string();
  retry.headers.del("Host");
  tried = retry.url;
  return hc.open(ctx, retry);
}

}  // namespace

Result<std::unique_ptr<http::ResponseStream>> doHTTP(const base::Context& ctx, const http::Request& req,
                                                     const http::Client& hc) {
  std::string tried;
  auto sent = openWithFallback(ctx, req, hc, tried);
  if (sent.ok()) return sent;
  auto cause = transportCause(sent.error());
  if (!cause) return sent.error();
  return withFailure(sent.error(), *cause, tried);
}

Result<ojson> envelopeData(const Result<Envelope>& env) {
  if (!env.ok()) return env.error();
  if (!env->success) return Error::New(env->message);
  return env->data;
}

}  // namespace tollvane::api
