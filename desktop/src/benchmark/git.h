// The benchmark's git layer: the program found once by an explicit PATH
// search, single blocking queries in the user's repository, short git runs
// against a private index under a 2-second limit and the cancel signal, the
// cancellable preparation steps, and the change statistics of a work tree
// against the run's base revision.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/benchmark/process.h"
#include "desktop/src/sidecar/command_error.h"

namespace tollvane::desktop::benchmark {

namespace fs = std::filesystem;

inline constexpr std::size_t kGitOutputCap = 524288;

// The bytes as UTF-8, invalid sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);

// The git executable on the app's PATH, searched folder by folder; nothing
// when none is there.
std::optional<fs::path> find_git();

// Points git at a private index and object store; the repository's own
// objects are read as an alternate.
struct PrivateIndexEnv {
  fs::path index_file;
  fs::path object_directory;
  fs::path alternate_object_directories;
};

struct GitOutput {
  std::string stdout_;  // at most 524,288 bytes, the first ones written
  bool truncated = false;
};

// git -C <work tree> <args> with the private index, under 2 seconds and the
// cancel signal; nothing when git was not started (also when the run is
// already cancelled), failed, ran out of time or was cancelled.
// `stop`, when given, ends the run like the cancel signal.
std::optional<GitOutput> run_git(const fs::path& workTree, const std::vector<std::string>& args,
                                 const PrivateIndexEnv& env, const CancelReceiver& cancel,
                                 const CancelReceiver* stop = nullptr);

struct GitCapture {
  int status = 0;
  std::string out, err;
};
// git -C <folder> <args> run to its end, blocking; "benchmark_git" when git
// cannot be started.
base::Result<GitCapture> git_output(const fs::path& folder, const std::vector<std::string>& args);
// Its standard output trimmed; "benchmark_git" on a non-zero status or
// output that is not UTF-8.
base::Result<std::string> git_text(const fs::path& folder, const std::vector<std::string>& args);

// The top level of the repository holding `path`: "benchmark_repository"
// for a path that is not a folder, "benchmark_git" outside a repository.
base::Result<fs::path> resolve_repository_root(const std::string& path);

enum class StepResult { Completed, Cancelled };
// One preparation step (git with these arguments, streams connected to
// nothing), raced against the cancel signal: "benchmark_git" when git cannot
// start or fails.
base::Result<StepResult> run_git_step(const std::vector<std::string>& args, const CancelReceiver& cancel);

struct DiffStats {
  std::uint32_t changed_files = 0, additions = 0, deletions = 0;
  bool diff_truncated = false;
  bool operator==(const DiffStats&) const = default;
};

// Counts a numstat listing: one file per line with two tabs, the added and
// deleted numbers summed (saturating); never fails.
DiffStats parse_numstat(std::string_view text);

// The work tree's changes against the base revision, through a private index
// in a temporary folder; the clone's own index, refs and objects are never
// written. Any failure gives zero counts with diff_truncated set.
DiffStats snapshot_work_tree(const fs::path& workTree, const std::string& baseRevision, const CancelReceiver& cancel,
                             const CancelReceiver* stop = nullptr);

}  // namespace tollvane::desktop::benchmark
