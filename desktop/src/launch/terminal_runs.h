// How a command the app started in a terminal ended. The terminal is not
// tracked, but the wrapper that runs the command inside it leaves the
// command's exit status in a folder of the run's own (owner-only, in the
// temporary folder): first its own process id ("pid") when it starts, then
// the status ("status") when the command ends, each file written whole. A
// watcher thread reads them and reports each run once: with its status, or
// without one when the wrapper went away first (the window was closed). The
// folder also holds the app's owner record, so that a start after the app
// was killed removes the folders it left.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace tollvane::desktop::launch {

namespace fs = std::filesystem;

// What was run: a tool's installation, or the tool itself.
enum class TerminalRunKind { Install, Open };

struct TerminalRunSubject {
  std::string target_id;  // the catalogue target of the tool
  TerminalRunKind kind = TerminalRunKind::Install;
};

struct TerminalRunEnd {
  TerminalRunSubject subject;
  // The command's exit status as the shell gives it (128 + a signal that
  // ended it); nothing when the wrapper ended without reaching it.
  std::optional<int> status;

  // {"target_id": …, "kind": "install" | "open", "status": number or null}
  base::ojson toJSON() const;
};

// A run's folder is this and six random letters or digits.
inline constexpr std::string_view kTerminalRunPrefix = "tollvane-connect-run-";
// The names of the files the wrapper writes into a run's folder.
inline constexpr std::string_view kRunPidFile = "pid";
inline constexpr std::string_view kRunStatusFile = "status";

class TerminalRuns {
 public:
  struct Options {
    // How often the watched folders are looked at.
    std::chrono::milliseconds period{200};
    // How long a wrapper may take to start (to write its process id) before
    // the run is given up unreported: the terminal never ran the command.
    std::chrono::milliseconds start_limit = std::chrono::minutes(2);
    // Whether the wrapper with this process id still runs.
    std::function<bool(int pid)> alive;
  };
  using Sink = std::function<void(const TerminalRunEnd&)>;

  TerminalRuns();
  explicit TerminalRuns(Options options);
  ~TerminalRuns();
  TerminalRuns(const TerminalRuns&) = delete;
  TerminalRuns& operator=(const TerminalRuns&) = delete;

  // Where the ends go; set by the shell once the app exists. Ends reported
  // while there is none are dropped.
  void setSink(Sink sink);

  // A new owner-only folder for one run in `temp_dir`, with this process's
  // owner record.
  base::Result<fs::path> prepare(const fs::path& temp_dir);
  // Watches a prepared folder from now on; the folder is removed once the
  // run is reported or given up.
  void watch(const fs::path& dir, TerminalRunSubject subject);
  // Removes a prepared folder whose run did not start.
  static void discard(const fs::path& dir);

  // Stops watching and removes the folders of the runs still watched (at
  // quit; a wrapper that ends later writes nowhere). Later watches are
  // dropped at once.
  void stop();

 private:
  struct Watched {
    fs::path dir;
    TerminalRunSubject subject;
    std::chrono::steady_clock::time_point since;
    std::optional<int> pid;
  };
  void loop();
  // The run's end when it has one now; nothing while it still runs.
  std::optional<TerminalRunEnd> look(Watched& run, std::chrono::steady_clock::time_point now, bool* give_up) const;

  Options options_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Watched> runs_;
  Sink sink_;
  bool stopping_ = false;
  std::thread thread_;
};

// At start: removes the run folders in `parent` (the system's temporary
// folder when empty) that an app that has gone left (remove_abandoned_runs).
// A wrapper still running in its terminal writes nowhere from then on.
void cleanup_abandoned_terminal_runs(const fs::path& parent = {});

}  // namespace tollvane::desktop::launch
