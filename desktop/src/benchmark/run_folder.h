// A benchmark run's temporary folder: "tollvane-benchmark-" and six random
// letters or digits in the system's temporary folder, owner-only, holding
// the candidates' clones and task files, their snapshots' private folders,
// the git hooks folder of the run's children and the run's owner record
// (the app's process id and start time, and the process groups the run
// started, each with its leader's start time). The folder's name is also the
// id of the run's process set, which every child of the run joins. The run
// ends what its children left running and removes the folder when it ends.
// When the app is killed mid-run, its agents run on and the folder stays:
// the next start stops the recorded groups and the set's members and removes
// the folder, once the app that owned it has gone. The user's repository is
// never touched: the clones are the folder's own.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/platform/process_set.h"
#include "desktop/src/benchmark/process.h"
#include "desktop/src/shell_core/run_owner.h"

namespace tollvane::desktop::benchmark {

inline constexpr std::string_view kRunFolderPrefix = "tollvane-benchmark-";
inline constexpr std::string_view kRunHooksFolder = "git-hooks";

class RunFolder {
 public:
  // A new folder in `parent` (the system's temporary folder when empty) with
  // this process's owner record and the hooks folder; nothing when it cannot
  // be made.
  static std::unique_ptr<RunFolder> create(const std::filesystem::path& parent = {});
  // Ends the members of the run's process set that are left, then removes
  // the folder and everything in it.
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // What the run's children are started with.
  RunScope scope() const;
  // Notes a process group the run started (by its leader's id) in the
  // record on disk. Safe from several threads.
  void record_group(int id);

 private:
  explicit RunFolder(std::filesystem::path path)
      : path_(std::move(path)), processes_(std::in_place, path_.filename().string()) {}

  std::filesystem::path path_;
  std::optional<platform::ProcessSet> processes_;
  std::mutex mu_;
  RunOwnerRecord record_;
};

// At start: in `parent` (the system's temporary folder when empty), every
// run folder of this user whose owner record names an app that has gone has
// its recorded groups stopped (with the descendants that left them) and the
// members of its process set ended, and is removed (remove_abandoned_runs).
void cleanup_abandoned_runs(const std::filesystem::path& parent = {});

}  // namespace tollvane::desktop::benchmark
