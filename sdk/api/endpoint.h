// The common shape of the endpoint functions: one request through the
// client, the envelope's data decoded into the endpoint's record, a refusal
// (success false) turned into the endpoint's error, and query strings built
// from the parameters that are set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/http.h"
#include "sdk/api/client.h"
#include "sdk/api/decode.h"

namespace tollvane::api {

// Makes the error of a refusal from the envelope's message.
using Refusal = std::function<base::Error(const std::string& message)>;

// The default refusal: a plain error whose text is the message as received.
base::Error refusedWithMessage(const std::string& message);
// "<prefix>: <message>".
Refusal refusedWithPrefix(std::string prefix);
// The message, or `fallback` when the message is empty.
Refusal refusedWithFallback(std::string fallback);

// The envelope's data decoded as T (an absent or null data leaves T empty;
// "decode response: …" when it does not fit), or the refusal's error when
// success is false.
template <class T>
base::Result<T> dataOf(const base::Result<Envelope>& env, const Refusal& refusal = refusedWithMessage) {
  if (!env.ok()) return env.error();
  T out{};
  if (base::Error e = fromJSON(env->data, out)) return base::wrap(e, "decode response");
  if (!env->success) return refusal(env->message);
  return out;
}

// One envelope request and its data.
template <class T>
base::Result<T> callData(const Client& c, const base::Context& ctx, std::string_view method, std::string_view path,
                         const ojson* body = nullptr, const Refusal& refusal = refusedWithMessage) {
  return dataOf<T>(c.doEnvelope(ctx, method, path, body), refusal);
}

// One envelope request whose data is not used.
base::Error callNone(const Client& c, const base::Context& ctx, std::string_view method, std::string_view path,
                     const ojson* body = nullptr, const Refusal& refusal = refusedWithMessage);

// Query parameters added only when set; encoded with keys in byte order.
class Query {
 public:
  Query& text(std::string key, const std::string& value);  // when not empty
  Query& number(std::string key, std::int64_t value);      // when greater than 0
  Query& nonZero(std::string key, std::int64_t value);     // when not 0
  Query& always(std::string key, std::string value);
  // "?k=v&…", or "" when nothing was added.
  std::string encode() const;

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

}  // namespace tollvane::api
