// The fixture of the operator command's tests: a stored session on the fake
// service (which reports 500,000 quota units per dollar), colours off, UTC,
// and a helper that runs `tollvane admin` with words and returns what it
// printed and returned.
#pragma once

#include <string>

#include "account_fixture.h"
#include "cli/cmd/admin/admin.h"

namespace tollvane::testing_env {

class AdminCommandTest : public AccountCommandTest {
 protected:
  void SetUp() override {
    AccountCommandTest::SetUp();
    svc.route("GET", "/api/status", FakeReply::Envelope({{"quota_per_unit", 500000}}));
  }
  struct Outcome {
    std::string out, err;
    base::Error error;
    std::string message() const { return error ? error.message() : ""; }
  };
  // Runs `tollvane admin <words>`; `console` puts a console on both sides.
  Outcome admin(const app::Words& words, bool console = false) {
    auto& c = fresh("", console);
    return finish(c, cmd::admin::Run(c.ctx, words));
  }
  // Runs it on the context the test has prepared (scripted answers).
  Outcome run(const app::Words& words) { return finish(*f, cmd::admin::Run(f->ctx, words)); }

 private:
  Outcome finish(FakeContext& c, base::Error e) { return {c.out.str(), c.err.str(), e}; }
};

}  // namespace tollvane::testing_env
