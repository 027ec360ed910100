/*
 * Reads and writes the service's options through one endpoint: GET returns the whole list and PUT
 * stores a single key, so looking up one option means fetching all of them.
 */
#include "sdk/api/options.h"

#include "sdk/api/decode.h"
#include "sdk/api/endpoint.h"

namespace tollvane::api {

using base::Error;
using base::Result;

Error fromJSON(const ojson& j, Option& o) { return ObjectReader(j).get("key", o.Key).get("value", o.Value).error(); }

Result<std::vector<Option>> ListOptions(const Client& c, const base::Context& ctx) {
  return callData<std::vector<Option>>(c, ctx, "GET", "/api/option/");
}

// A failed fetch is an error, while a key that is not in the list gives an empty string and false,
// so check the flag rather than the text.
Result<std::pair<std::string, bool>> GetOption(const Client& c, const base::Context& ctx, const std::string& key) {
  auto opts = ListOptions(c, ctx);
  if (!opts.ok()) return opts.error();
  for (const auto& o : *opts)
    if (o.Key == key) return std::make_pair(o.Value, true);
  return std::make_pair(std::string(), false);
}

Error SetOption(const Client& c, const base::Context& ctx, const std::string& key, const std::string& value) {
  ojson body = ojson::object();
  body["key"] = key;
  body["value"] = value;
  return callNone(c, ctx, "PUT", "/api/option/", &body, refusedWithPrefix("set option " + key));
}

Error SetBoolOption(const Client& c, const base::Context& ctx, const std::string& key, bool value) {
  return SetOption(c, ctx, key, value ? "true" : "false");
}

}  // namespace tollvane::api
