// The benchmark's git layer: the program found once by an explicit PATH
// search, single blocking queries in the user's repository, short git runs
// against a private index under a 2-second limit and the cancel signal, the
// cancellable preparation steps, and the change statistics of a work tree
// against the run's base revision.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/platform/tree_watch.h"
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
// `stop`, when given, ends the run like the cancel signal. git joins
// `processes` when given: what the clone's settings make it start (a filter,
// a hook) is the run's too.
std::optional<GitOutput> run_git(const fs::path& workTree, const std::vector<std::string>& args,
                                 const PrivateIndexEnv& env, const CancelReceiver& cancel,
                                 const CancelReceiver* stop = nullptr, const platform::ProcessSet* processes = nullptr);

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

// The tree an index file holds, as lower-case hex, when the index says so
// itself: every entry a plain one (no conflict stage, no flags such as
// intent-to-add, skip-worktree or assume-unchanged), no extension git
// requires to be understood, and a valid cached tree for the root that
// covers every entry. `hashBytes` is the repository's object id length (20
// or 32). Nothing for anything else, a torn or unknown file included.
std::optional<std::string> index_tree_id(std::string_view index, std::size_t hashBytes);

// The file-system facts a snapshot's counts depend on, digested: the type,
// mode, size, inode and change times of everything under the work tree but
// its top ".git", and of the git settings and ignore files that decide what
// "add" records. Two equal stamps taken at different times mean that nothing
// git looks at changed in between. Nothing when the tree cannot be read
// whole, holds more than `cap` entries, or holds an entry changed at or after
// `settledBefore`: a change made within the same tick of the file system's
// clock as the stamp may leave its times unchanged, so such a stamp proves
// nothing. `tooLarge`, when given, tells whether the cap was passed.
struct TreeStamp {
  std::uint64_t sum = 0, mix = 0, entries = 0;
  bool operator==(const TreeStamp&) const = default;
};
std::optional<TreeStamp> work_tree_stamp(const fs::path& workTree, std::chrono::system_clock::time_point settledBefore,
                                         std::size_t cap, bool* tooLarge = nullptr);

// The part of a stamp that lies outside the work tree: the clone's index and
// the git settings and ignore files, under the same rule for entries changed
// at or after `settledBefore`.
std::optional<TreeStamp> settings_stamp(const fs::path& workTree, std::chrono::system_clock::time_point settledBefore);

// The work tree's changes against the base revision, measured again and
// again through one private index and object store in a temporary folder
// (in the scope's scratch folder) that lives as long as this object. Each measure starts the private index
// from the base tree with the file stat data of the clone's own index, kept
// in memory from the first measure, so that "add" rehashes only the files
// that differ from the base; the objects it wrote stay for the next measure.
// The clone's own index, refs and objects are never written.
class WorkTreeSnapshots {
 public:
  // An entry changed less than `settle` before a stamp makes the stamp
  // unusable (tests pass a negative one to trust every stamp).
  static constexpr std::chrono::seconds kSettle{2};
  WorkTreeSnapshots(fs::path workTree, std::string baseRevision, std::chrono::system_clock::duration settle = kSettle,
                    RunScope scope = {});
  ~WorkTreeSnapshots();
  WorkTreeSnapshots(const WorkTreeSnapshots&) = delete;
  WorkTreeSnapshots& operator=(const WorkTreeSnapshots&) = delete;

  // The counts of a measure; when nothing changed since the previous
  // successful, complete measure, that measure's counts without running git.
  // Where the system can watch the tree, a watch started before the first
  // measure tells of the tree and a stamp of the settings alone of the rest;
  // elsewhere, or for a tree with too many folders, the stamp of the whole
  // tree taken before the measure must be the same. Cancelled or stopped, it
  // fails like a measure.
  DiffStats take(const CancelReceiver& cancel, const CancelReceiver* stop = nullptr);
  // One measure through git. Any failure gives zero counts with
  // diff_truncated set, and the next measure starts over with a fresh folder.
  DiffStats measure(const CancelReceiver& cancel, const CancelReceiver* stop = nullptr);
  // How many measures ran git.
  std::size_t measures() const { return measures_; }

 private:
  struct BaseIndex {
    std::string bytes;
    fs::file_time_type written;
  };
  std::optional<BaseIndex> seed(const PrivateIndexEnv& env, const CancelReceiver& cancel, const CancelReceiver* stop);
  bool prepare(const PrivateIndexEnv& env, const CancelReceiver& cancel, const CancelReceiver* stop);
  void discard();

  fs::path workTree_;
  std::string baseRevision_;
  std::chrono::system_clock::duration settle_;
  RunScope scope_;
  std::optional<fs::path> dir_;  // the temporary folder, once made
  // An index of the base tree and the time it was written, once the first
  // measure of the folder has made it.
  std::optional<BaseIndex> base_;
  std::size_t measures_ = 0;
  // The stamp taken before the last measure (of the settings alone while
  // the tree is watched) and that measure's counts, kept only when both can
  // be trusted.
  std::optional<std::pair<TreeStamp, DiffStats>> last_;
  bool stamping_ = true;  // false once the tree was too large to stamp
  std::unique_ptr<platform::TreeWatch> watch_;
  bool watching_ = true;  // false once a watch could not be started
};

// One measure of the work tree through a private index of its own.
DiffStats snapshot_work_tree(const fs::path& workTree, const std::string& baseRevision, const CancelReceiver& cancel,
                             const CancelReceiver* stop = nullptr, const RunScope& scope = {});

}  // namespace tollvane::desktop::benchmark
