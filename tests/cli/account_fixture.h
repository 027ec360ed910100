// The fixture of the account commands' tests: a temporary home with a stored
// session on the fake service, colours off, and helpers
// that run a command and return what it printed and what the service got.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/internal/style/style.h"
#include "sdk/config/config.h"
#include "temp_env.h"
#include "tests/support/fake_service.h"

namespace tollvane::testing_env {

using testsupport::FakeReply;

class AccountCommandTest : public TempConfigEnv {
 protected:
  testsupport::FakeService svc;
  std::unique_ptr<FakeContext> f = std::make_unique<FakeContext>(home_);

  void SetUp() override {
    TempConfigEnv::SetUp();
    style::SetColorEnabled(false);
    signIn();
  }

  config::Credentials signIn(std::int64_t relayTokenID = 0) {
    config::Credentials c;
    c.APIBase = svc.url();
    c.AccessToken = "acc";
    c.UserID = 7;
    if (relayTokenID) {
      c.RelayKey = "sk-cached";
      c.RelayKeyTokenID = relayTokenID;
      c.RelayKeySystemChecked = true;
    }
    EXPECT_FALSE(store().Save(c));
    return c;
  }
  void signOut() { EXPECT_FALSE(store().Delete()); }

  // A fresh context for one run (console on both sides when asked), its input.
  FakeContext& fresh(const std::string& input = "", bool console = false) {
    f = std::make_unique<FakeContext>(home_, input, console);
    return *f;
  }

  // "<METHOD> <target>" of every request the service got, and forgets them.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& r : svc.requests()) out.push_back(r.method + " " + r.target);
    svc.clearRequests();
    return out;
  }
  std::string lastBody() {
    auto r = svc.lastRequest();
    return r ? r->body : "";
  }
  std::string credentialsText() {
    auto p = store().credentialsPath();
    std::ifstream in(*p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

}  // namespace tollvane::testing_env
