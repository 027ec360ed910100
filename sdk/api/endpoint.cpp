#include "sdk/api/endpoint.h"

#include "base/url.h"

namespace tollvane::api {

base::Error refusedWithMessage(const std::string& message) { return base::Error::New(message); }

Refusal refusedWithPrefix(std::string prefix) {
  return [prefix = std::move(prefix)](const std::string& message) { return base::Error::New(prefix + ": " + message); };
}

Refusal refusedWithFallback(std::string fallback) {
  return [fallback = std::move(fallback)](const std::string& message) {
    return base::Error::New(message.empty() ? fallback : message);
  };
}

base::Error callNone(const Client& c, const base::Context& ctx, std::string_view method, std::string_view path,
                     const ojson* body, const Refusal& refusal) {
  auto r = callData<ojson>(c, ctx, method, path, body, refusal);
  return r.ok() ? base::Error() : r.error();
}

Query& Query::text(std::string key, const std::string& value) {
  if (!value.empty()) pairs_.emplace_back(std::move(key), value);
  return *this;
}

Query& Query::number(std::string key, std::int64_t value) {
  if (value > 0) pairs_.emplace_back(std::move(key), std::to_string(value));
  return *this;
}

Query& Query::nonZero(std::string key, std::int64_t value) {
  if (value != 0) pairs_.emplace_back(std::move(key), std::to_string(value));
  return *this;
}

Query& Query::always(std::string key, std::string value) {
  pairs_.emplace_back(std::move(key), std::move(value));
  return *this;
}

std::string Query::encode() const {
  if (pairs_.empty()) return {};
  base::QueryValues values;
  for (const auto& [key, value] : pairs_) values.add(key, value);
  return "?" + values.encode();
}

}  // namespace tollvane::api
