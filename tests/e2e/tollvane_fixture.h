// The fixture of the tests that run the built `tollvane` against the fake
// service: its runner (temporary HOME and XDG folders, deadline, clean-up)
// and the service the runner started.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/program_runner.h"

namespace tollvane::testsupport {

class TollvaneTest : public ::testing::Test {
 protected:
  ProgramRunner runner{TOLLVANE_BIN, {.deadline = std::chrono::seconds(60)}};
  FakeService& svc = runner.service();
};

}  // namespace tollvane::testsupport
