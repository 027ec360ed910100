/*
 * Runs the command-line client as a child process, gathers its output into one result and turns
 * each way a run can fail into a short error code. A run takes the path held by the app, spawns
 * the child, writes a payload if there is one, then reads events until the child's termination
 * arrives. The run functions close the event stream before they return, which releases reader
 * threads waiting on a full queue. A non-zero exit code is still a successful result here.
 */
#include "desktop/src/sidecar/runner.h"

#include <system_error>

#include "base/platform/os.h"
#include "base/platform/process.h"

namespace tollvane::desktop {

std::optional<std::filesystem::path> locate_sidecar() {
  auto self = platform::currentExecutable();
  if (!self) return std::nullopt;
  auto dir = self->parent_path();
  if (dir.empty()) return std::nullopt;
  auto joined = dir / (platform::isWindows(platform::currentOS()) ? "tollvane-sidecar.exe" : "tollvane-sidecar");
  std::error_code ec;
  // Resolves symbolic links and fails when nothing exists at the path, so the regular-file test
  // below looks at the final target.
  auto canonical = std::filesystem::canonical(joined, ec);
  if (ec || !std::filesystem::is_regular_file(canonical, ec) || ec) return std::nullopt;
  return canonical;
}

base::Result<SidecarCommand> sidecar_command(AppHandle& app, std::vector<std::string> args) {
  auto program = app.sidecarPath();
  if (!program) return commandError("sidecar_missing");
  return SidecarCommand{*program, std::move(args), {}};
}

SidecarEvents::Wait next_event_or_timeout(SidecarEvents& events, SidecarDeadline deadline, SidecarEvent& out) {
  return events.next(deadline, out);
}

namespace {

base::Result<SidecarOutput> collect(SidecarEvents& events, SidecarChild& child, std::chrono::milliseconds deadline,
                                    std::size_t stdoutCap) {
  // Fixed once for the whole loop, so a child that keeps printing cannot extend it: with 15
  // seconds, an event at second 14 leaves one second for all the rest.
  const SidecarDeadline until = std::chrono::steady_clock::now() + deadline;
  SidecarOutput out;
  auto failKilled = [&](const char* code) -> base::Result<SidecarOutput> {
    (void)child.kill();
    return commandError(code);
  };
  for (;;) {
    SidecarEvent ev;
    switch (next_event_or_timeout(events, until, ev)) {
      case SidecarEvents::Wait::Deadline: return failKilled("timeout");
      // The stream ended before any termination event was read, so there is no exit status to hand
      // back.
      case SidecarEvents::Wait::End: return failKilled("sidecar_exit");
      case SidecarEvents::Wait::Event: break;
    }
    switch (ev.kind) {
      case SidecarEvent::Kind::Stderr:
        // One byte is kept for the newline added below: with 32000 bytes held, a line of 767 just
        // fits and one of 768 is refused.
        if (out.stderr_.size() + ev.bytes.size() > kSidecarStderrCap - 1) return failKilled("sidecar_io");
        out.stderr_ += ev.bytes;
        out.stderr_ += '\n';
        break;
      case SidecarEvent::Kind::Stdout:
        if (out.stdout_.size() + ev.bytes.size() >= stdoutCap) return failKilled("invalid_protocol");
        out.stdout_ += ev.bytes;
        out.stdout_ += '\n';
        break;
      case SidecarEvent::Kind::Error: return failKilled("sidecar_io");
      // A child ended by a signal carries no exit code; the output is still returned, with
      // `exit_code` empty.
      case SidecarEvent::Kind::Terminated: out.exit_code = ev.code; return out;
    }
  }
}

}  // namespace

base::Result<SidecarOutput> collect_sidecar_output(SidecarEvents& events, SidecarChild child,
                                                   std::chrono::milliseconds deadline, std::size_t stdoutCap) {
  return collect(events, child, deadline, stdoutCap);
}

base::Result<SidecarOutput> refused_input_outcome(SidecarEvents& events, SidecarChild child) {
  // The kill leaves a child that has already ended as it ended (its exit code
  // and its last lines stay to be read); a killed one ends at once, so a few
  // seconds bound the reading.
  (void)child.kill();
  auto out = collect(events, child, std::chrono::seconds(5), kSidecarStdoutCap);
  // Exit code zero is turned down too: the input was not fully written, so that output cannot
  // stand for a finished run.
  if (out && out->exit_code && *out->exit_code != 0) return out;
  return commandError("sidecar_io");
}

base::Result<SidecarOutput> run_sidecar(AppHandle& app, std::vector<std::string> args,
                                        std::chrono::milliseconds deadline, std::size_t stdoutCap) {
  auto cmd = sidecar_command(app, std::move(args));
  if (!cmd) return cmd.error();
  auto spawned = cmd->spawn();
  if (!spawned) return commandError("sidecar_start");
  auto result = collect_sidecar_output(spawned->events, spawned->child, deadline, stdoutCap);
  spawned->events.close();
  return result;
}

base::Result<SidecarOutput> run_sidecar_with_defaults(AppHandle& app, std::vector<std::string> args) {
  return run_sidecar(app, std::move(args), kSidecarDeadline, kSidecarStdoutCap);
}

base::Result<SidecarOutput> run_sidecar_with_input(AppHandle& app, std::vector<std::string> args,
                                                   std::string_view payload) {
  // Tested before the spawn, so an oversized payload starts no child.
  if (payload.size() > kSidecarPayloadCap) return commandError("invalid_protocol");
  auto cmd = sidecar_command(app, std::move(args));
  if (!cmd) return cmd.error();
  auto spawned = cmd->spawn();
  if (!spawned) return commandError("sidecar_start");
  if (!spawned->child.write(payload)) {
    auto ended = refused_input_outcome(spawned->events, spawned->child);
    spawned->events.close();
    return ended;
  }
  auto result = collect_sidecar_output(spawned->events, spawned->child, kSidecarInputDeadline, kSidecarStdoutCap);
  spawned->events.close();
  return result;
}

}  // namespace tollvane::desktop
