// The owner record of a run's own temporary folder (a benchmark run's, a
// command's that the app runs in a terminal): the app's process id and
// start time, and the process groups the run started, each with its
// leader's start time. The app removes the folder when the run ends; when
// the app is killed first, the folder stays, and a later start finds it by
// its record, which names an app that has gone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollvane::desktop {

inline constexpr std::string_view kRunOwnerFile = "owner.json";

struct RunGroup {
  int id = 0;                    // the group's id: its leader's process id
  std::uint64_t start_time = 0;  // when the leader started (seconds since the epoch)
};
struct RunOwnerRecord {
  std::uint32_t process_id = 0;
  std::uint64_t process_start_time = 0;
  std::vector<RunGroup> groups;
};
std::string run_owner_json(const RunOwnerRecord& record);
// Exactly the record run_owner_json writes; else nothing.
std::optional<RunOwnerRecord> parse_run_owner(std::string_view text);

// This process as a run's owner: its id and start time, no group yet.
RunOwnerRecord this_process_as_owner();
// Writes the record whole into the run's folder, owner-only; false when it
// cannot.
bool write_run_owner(const std::filesystem::path& dir, const RunOwnerRecord& record);

// `parent`, or the system's temporary folder when it is empty (empty when
// there is none).
std::filesystem::path runs_parent(const std::filesystem::path& parent);

// At start: in `parent` (the system's temporary folder when empty), every
// folder named `prefix`… that belongs to this user and whose owner record
// names an app that has gone is handed to `end_run`, which ends what its run
// left running, and then removed. A folder without a readable record, and
// one of an app that still runs, is left alone.
using EndAbandonedRun = std::function<void(const std::filesystem::path& dir, const RunOwnerRecord& record)>;
void remove_abandoned_runs(std::string_view prefix, const std::filesystem::path& parent,
                           const EndAbandonedRun& end_run = {});

}  // namespace tollvane::desktop
