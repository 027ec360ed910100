/*
 * Fetches the service's status document and keeps the dollar rates the app can use. The fetch
 * hands the raw body to the reader, and both answer failure with the same empty object, so a
 * caller cannot tell a failed request from a document without rates. An address that does not
 * normalize is the one error reported.
 */
#include "desktop/src/fx/exchange_rates.h"

#include <cmath>

#include "base/http.h"
#include "desktop/src/sidecar/field_checks.h"

namespace tollvane::desktop {

namespace {
constexpr std::size_t kMaxBody = 262144;
}

base::ojson read_usd_fx_rates(std::string_view body) {
  base::ojson out = base::ojson::object();
  // A repeated "data" or "usd_fx_rates" member makes the document unusable,
  // which the strict reader gives for any repeated key.
  auto doc = base::parseStrict(body);
  if (!doc || !doc->is_object()) return out;
  auto data = doc->find("data");
  if (data == doc->end() || !data->is_object()) return out;
  auto rates = data->find("usd_fx_rates");
  if (rates == data->end() || !rates->is_object()) return out;
  for (const auto& [code, rate] : rates->items()) {
    // One entry that is not a number discards all rates, even under an unsupported code:
    // {"EUR":0.9,"XXX":"1"} gives {}.
    if (!rate.is_number()) return base::ojson::object();  // not the document's shape
    static const char* kept[] = {"CNY", "EUR", "JPY", "KRW", "THB", "RUB", "VND"};
    bool supported = false;
    for (const char* k : kept) supported |= code == k;
    double r = rate.get<double>();
    // A number out of range costs only its own currency: EUR 0.9 beside JPY 0 still keeps EUR.
    if (supported && std::isfinite(r) && r >= 0.000001 && r <= 1000000) out[code] = r;
  }
  return out;
}

base::Result<base::ojson> exchange_rates(const std::optional<std::string>& apiBase) {
  if (!apiBase) return base::ojson::object();
  auto base = normalize_api_base(*apiBase, false);
  if (!base) return base.error();
  base::http::ClientOptions opt;
  opt.timeout = std::chrono::seconds(10);
  base::http::Client client(opt);
  base::http::Request req;
  req.url = *base + "/api/status";
  req.headers.set("User-Agent", "Tollvane-Connect");
  auto resp = client.send(base::Context::Background(), req, kMaxBody);
  if (!resp || resp->status < 200 || resp->status > 299) return base::ojson::object();
  return read_usd_fx_rates(resp->body);
}

}  // namespace tollvane::desktop
