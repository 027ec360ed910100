// The fixture of the seller commands' tests: a signed-in session on the fake
// service, the seller replies the tests share, and a run that returns the
// command's error with what it printed left in the context.
#pragma once

#include "account_fixture.h"
#include "cli/cmd/seller/seller.h"

namespace tollvane::testing_env {

using base::ojson;

// An eligibility record with every gate open, or with the given ones changed.
inline ojson eligibility(ojson changes = ojson::object()) {
  ojson e = {{"eligible", true},        {"marketplace_enabled", true}, {"account_active", true},
             {"email_verified", true},  {"account_age_ok", true},      {"min_age_days", 7},
             {"has_consume_log", true}, {"channel_count", 1},          {"channel_cap", 5},
             {"under_cap", true}};
  for (auto& [k, v] : changes.items()) e[k] = v;
  return e;
}

inline ojson channel(std::int64_t id, const std::string& name, const std::string& kind, int status,
                     const std::string& models = "") {
  return {{"id", id}, {"name", name}, {"kind_slug", kind}, {"status", status}, {"models", models}};
}

class SellerCommandTest : public AccountCommandTest {
 protected:
  base::Error run(const app::Words& words, const std::string& input = "", bool console = false) {
    fresh(input, console);
    return cmd::seller::Run(f->ctx, words);
  }
  void channels(std::vector<ojson> items) {
    svc.route("GET", "/api/seller/channel",
              FakeReply::Envelope({{"items", items}, {"total", items.size()}, {"page", 1}, {"page_size", 10}}));
  }
  // The service's last request body as parsed JSON.
  ojson lastJSON() {
    auto r = svc.lastRequest();
    return r ? r->json() : ojson();
  }
  std::string out() const { return f->out.str(); }
  std::string err() const { return f->err.str(); }
};

}  // namespace tollvane::testing_env
