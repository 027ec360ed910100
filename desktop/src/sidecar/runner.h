// Short machine runs of the command-line client shipped beside the app as
// "tollvane-sidecar": fixed arguments, at most one payload on standard
// input, a deadline counted once, output caps, and one code for each way a
// run can fail. The runner hands back what the client printed and its exit
// code; each caller judges the result with its own record reader.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/shell_core/app.h"
#include "desktop/src/sidecar/command_error.h"
#include "desktop/src/sidecar/process.h"

namespace tollvane::desktop {

struct SidecarOutput {
  std::string stdout_;  // every output line followed by "\n"
  std::string stderr_;  // every error line followed by "\n"
  std::optional<int> exit_code;
};

inline constexpr std::size_t kSidecarStderrCap = 32768;
inline constexpr std::size_t kSidecarStdoutCap = 32768;
inline constexpr std::size_t kSidecarPayloadCap = 32768;
inline constexpr std::chrono::seconds kSidecarDeadline{15};
inline constexpr std::chrono::seconds kSidecarInputDeadline{60};

// The sidecar executable beside the running program, canonical; nothing
// when it is not a regular file there.
std::optional<std::filesystem::path> locate_sidecar();

// The facility's command for the app's sidecar ("sidecar_missing" when the
// app has none).
base::Result<SidecarCommand> sidecar_command(AppHandle& app, std::vector<std::string> args);

using SidecarDeadline = std::chrono::steady_clock::time_point;

// One event, the end of the events, or the deadline.
SidecarEvents::Wait next_event_or_timeout(SidecarEvents& events, SidecarDeadline deadline, SidecarEvent& out);

// Collects the events of a spawned child until it terminates: "sidecar_io",
// "invalid_protocol", "sidecar_exit" or "timeout" otherwise (the child is
// then killed). The caller closes `events` afterwards.
base::Result<SidecarOutput> collect_sidecar_output(SidecarEvents& events, SidecarChild child,
                                                   std::chrono::milliseconds deadline, std::size_t stdoutCap);

// What a run comes to when its input could not be written: a child that had
// already ended with a failure of its own (a client that stops at once, for
// want of a session say) gives that failure's output, as a finished run would;
// any other child is killed and the run fails with "sidecar_io".
base::Result<SidecarOutput> refused_input_outcome(SidecarEvents& events, SidecarChild child);

base::Result<SidecarOutput> run_sidecar(AppHandle& app, std::vector<std::string> args,
                                        std::chrono::milliseconds deadline, std::size_t stdoutCap);
// 15 seconds, 32768 bytes of output.
base::Result<SidecarOutput> run_sidecar_with_defaults(AppHandle& app, std::vector<std::string> args);
// Writes `payload` (at most 32768 bytes, unchanged) to the child's standard
// input, which stays open for the run; 60 seconds, 32768 bytes of output.
base::Result<SidecarOutput> run_sidecar_with_input(AppHandle& app, std::vector<std::string> args,
                                                   std::string_view payload);

}  // namespace tollvane::desktop
