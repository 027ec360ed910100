/*
 * Turns the client's JSON usage summary into the view the page gets, or refuses all of it.
 * read_account_overview checks the outer record, then passes the nested parts to row and rows,
 * which take a list of key and rule pairs and build fresh objects from the values that pass. A
 * single bad field anywhere gives "invalid_protocol", so no partly filled view comes out.
 * account_overview runs the client and hands the reader to run_account_record as a callback.
 */
#include "desktop/src/account/overview.h"

#include <cmath>

#include "desktop/src/account/balance.h"
#include "desktop/src/account/record_rules.h"
#include "desktop/src/sidecar/field_checks.h"
#include "desktop/src/sidecar/runner.h"

namespace tollvane::desktop {

namespace {

using base::ojson;
using namespace records;

// Checks the shape only, four digits, dash, two digits, dash, two digits, without a calendar. The
// length test comes first, so the fixed indexes below stay inside the string.
bool isDate(const ojson& v) {
  if (!v.is_string()) return false;
  const std::string& s = v.get_ref<const std::string&>();
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

bool isName(const ojson& v) { return v.is_string() && check_protocol_text(v.get_ref<const std::string&>()).ok(); }

// A row with exactly these keys, each checked by its rule, copied in order.
struct Field {
  const char* key;
  bool (*ok)(const ojson&);
};
// These wrappers reduce the optional-returning rules to yes or no, so that they fit Field's plain
// function pointer. A valid 0 passes, because has_value is asked and not the value.
bool moneyOk(const ojson& v) { return money(v).has_value(); }
bool countOk(const ojson& v) { return count(v).has_value(); }
bool timeOk(const ojson& v) { return integer(v, 0, std::numeric_limits<std::int64_t>::max()).has_value(); }

// Equal sizes plus every listed key found leave no room for an extra key: with three fields, a
// fourth key fails the size test and a renamed one fails the lookup. Listed keys must therefore be
// distinct.
std::optional<ojson> row(const ojson& in, std::initializer_list<Field> fields) {
  if (!in.is_object() || in.size() != fields.size()) return std::nullopt;
  ojson out = ojson::object();
  for (const auto& f : fields) {
    auto it = in.find(f.key);
    if (it == in.end() || !f.ok(*it)) return std::nullopt;
    out[f.key] = *it;
  }
  return out;
}

// An empty array is accepted and gives an empty array. One bad row refuses the whole list instead
// of being dropped.
std::optional<ojson> rows(const ojson& in, std::size_t max, std::initializer_list<Field> fields) {
  if (!in.is_array() || in.size() > max) return std::nullopt;
  ojson out = ojson::array();
  for (const auto& r : in) {
    auto checked = row(r, fields);
    if (!checked) return std::nullopt;
    out.push_back(std::move(*checked));
  }
  return out;
}

}  // namespace

base::Result<base::ojson> read_account_overview(std::string_view bytes) {
  const base::Error bad = commandError("invalid_protocol");
  if (bytes.empty() || bytes.size() > kOverviewOutputCap) return bad;
  auto doc = base::parseStrict(bytes);
  // This has to pass before the lookups below: it guarantees that every key read from the const
  // object exists and is not null.
  if (!doc || !exactKeys(*doc, {"version", "range_days", "generated_at", "balance_usd", "totals", "trend", "top_models",
                                "recent"}))
    return bad;
  const ojson& d = *doc;
  // An empty optional compares unequal to any number, so a value of the wrong type or out of range
  // is refused here as well.
  if (integer(d["version"], 0, 255) != 1 || integer(d["range_days"], 0, 255) != 30) return bad;
  if (!timeOk(d["generated_at"])) return bad;
  // The balance may be below zero, unlike the spend figures, which go through money and start at
  // 0.
  auto balance = number(d["balance_usd"], -1e12, 1e12);
  if (!balance) return bad;
  auto totals = row(d["totals"], {{"spend_usd", moneyOk}, {"requests", countOk}, {"tokens", countOk}});
  auto trend =
      rows(d["trend"], 30, {{"date", isDate}, {"spend_usd", moneyOk}, {"requests", countOk}, {"tokens", countOk}});
  auto top =
      rows(d["top_models"], 5, {{"name", isName}, {"spend_usd", moneyOk}, {"requests", countOk}, {"tokens", countOk}});
  auto recent = rows(d["recent"], 8,
                     {{"created_at", timeOk},
                      {"model", isName},
                      {"spend_usd", moneyOk},
                      {"prompt_tokens", countOk},
                      {"completion_tokens", countOk},
                      {"latency_ms", countOk}});
  if (!totals || !trend || !top || !recent) return bad;
  ojson view = ojson::object();
  // The check above let only 30 through, so the constant equals the record's own value. The
  // version is checked but not passed on.
  view["range_days"] = 30;
  view["generated_at"] = d["generated_at"];
  view["balance_usd"] = *balance;
  view["totals"] = std::move(*totals);
  view["trend"] = std::move(*trend);
  view["top_models"] = std::move(*top);
  view["recent"] = std::move(*recent);
  return view;
}

base::Result<base::ojson> account_overview(AppHandle& app) {
  return run_account_record(app, {"auth", "overview", "--format=json"}, std::chrono::seconds(45), kOverviewOutputCap,
                            read_account_overview);
}

}  // namespace tollvane::desktop
