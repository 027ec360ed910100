// The fixture of the tests that run the built `tollvane` against the fake
// service: its runner (temporary HOME and XDG folders, deadline, clean-up)
// and the service the runner started.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/fake_service.h"
#include "tests/support/program_runner.h"
#include "tests/support/wait_until.h"

namespace tollvane::testsupport {

class TollvaneTest : public ::testing::Test {
 protected:
  ProgramRunner runner{TOLLVANE_BIN, {.deadline = std::chrono::seconds(60)}};
  FakeService& svc = runner.service();

  // A machine sign-in that waits for an authorization that never comes,
  // holding the credentials lock (taken before the device flow starts).
  StartedProgram startSignInHoldingTheLock() {
    FakeService::DeviceFlow d;
    d.pollStatuses = {"pending"};
    svc.setDeviceFlow(d);
    platform::SpawnOptions opt = runner.options({"auth", "login", "--format=json-lines", "--api-base=" + svc.url()});
    opt.out = opt.err = platform::Stdio::Null;
    StartedProgram login = runner.start(opt);
    if (login) {
      EXPECT_TRUE(waitUntil([&] { return svc.count("POST", "/api/cli/device-auth-start") != 0; },
                            std::chrono::seconds(20), std::chrono::milliseconds(20)));
    }
    return login;
  }
};

}  // namespace tollvane::testsupport
