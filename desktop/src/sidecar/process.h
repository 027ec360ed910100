// The shell's child-process facility for the sidecar: a child started with
// all three standard streams piped and no console, whose output arrives as
// a stream of events. Reader threads split each output stream into lines
// (at a newline, or at a carriage return when no newline is buffered; the
// terminator is not part of the line) and a waiter sends the terminated
// event only after both streams have ended, so it always comes after the
// last line. Events pass through a bounded queue.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tollvane::desktop {

struct SidecarEvent {
  enum class Kind { Stdout, Stderr, Error, Terminated };
  Kind kind = Kind::Stdout;
  std::string bytes;        // a line, or the error's text
  std::optional<int> code;  // Terminated: the exit code, when the child exited
  std::optional<int> signal;
};

struct SidecarQueue;

// The receiving end of a child's events. Closing it (or destroying it)
// drops every event not yet read; the facility's threads then discard what
// they still read.
class SidecarEvents {
 public:
  explicit SidecarEvents(std::shared_ptr<SidecarQueue> q) : q_(std::move(q)) {}
  SidecarEvents(SidecarEvents&&) = default;
  SidecarEvents& operator=(SidecarEvents&&) = default;
  ~SidecarEvents();

  enum class Wait { Event, End, Deadline };
  // The next event, the end of the events, or the deadline, whichever comes
  // first; when an event and the deadline are both there, a fair coin picks.
  Wait next(std::chrono::steady_clock::time_point deadline, SidecarEvent& out);
  void close();

 private:
  std::shared_ptr<SidecarQueue> q_;
};

struct SidecarProc;

// The child as its owner holds it: standard input and a kill. A child that
// has terminated is never signalled (its id is kept until the facility has
// seen the end).
class SidecarChild {
 public:
  explicit SidecarChild(std::shared_ptr<SidecarProc> p) : p_(std::move(p)) {}
  int pid() const;
  // Writes all of `bytes` to the child's standard input; false on failure.
  bool write(std::string_view bytes);
  // Kills the child (SIGKILL); false when the signal could not be sent.
  bool kill();

 private:
  std::shared_ptr<SidecarProc> p_;
};

struct SidecarSpawned {
  SidecarChild child;
  SidecarEvents events;
};

// A command for the sidecar executable: its arguments in order and extra
// environment variables on top of the app's own.
struct SidecarCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;

  // Nothing when the child could not be started.
  std::optional<SidecarSpawned> spawn() const;
};

}  // namespace tollvane::desktop
