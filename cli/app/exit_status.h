// An error that ends the process with a chosen exit status and no error line
// (scripts read the answer of `version update --check` from the status
// alone). Whatever the command wanted to say it has written already.
#pragma once

#include "base/error.h"

namespace tollvane::app {

// The status of a run that a stop signal stopped, as a shell reports a
// program the interrupt signal ended. The program itself then ends with 128
// + the signal that stopped it (SignalledRun::exitStatus).
inline constexpr int kInterruptedStatus = 130;

struct ExitStatus {
  int status = 1;
};

inline base::Error exitWith(int status) {
  return base::Error::WithPayload("exit status " + std::to_string(status), ExitStatus{status});
}

}  // namespace tollvane::app
