/*
 * Gives a run its own randomly named folder with an owner record and a git hook, and removes it
 * when the object goes. The record lists the process groups started, so that a later cleanup can
 * stop what an interrupted run left behind.
 */
#include "desktop/src/benchmark/run_folder.h"

#include <system_error>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/platform/process.h"
#include "desktop/src/benchmark/process.h"

namespace tollvane::desktop::benchmark {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAlnum = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The run's children push nowhere: git runs this before any push, whatever
// the remote's URL or push URL and whatever rewrite rules apply to it.
constexpr std::string_view kPrePushHook =
    "#!/bin/sh\n"
    "echo 'tollvane: pushing is turned off in a benchmark run' >&2\n"
    "exit 1\n";

}  // namespace

std::unique_ptr<RunFolder> RunFolder::create(const fs::path& parent) {
  const fs::path tmp = runs_parent(parent);
  if (tmp.empty()) return nullptr;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto b = base::randomBytes(6);
    if (!b) return nullptr;
    std::string name(kRunFolderPrefix);
    // Maps a byte to one of 62 characters: 200 % 62 is 14, which gives 'o'.
    for (unsigned char c : *b) name.push_back(kAlnum[c % kAlnum.size()]);
    const fs::path dir = tmp / name;
    std::error_code ec;
    if (fs::create_directory(dir, ec)) {
      fs::permissions(dir, fs::perms::owner_all, ec);
      // Owned from here on, so the early returns below also remove the directory.
      std::unique_ptr<RunFolder> folder(new RunFolder(dir));
      folder->record_ = this_process_as_owner();
      if (!write_run_owner(dir, folder->record_)) return nullptr;  // the folder goes with it
      base::WriteOptions hook;
      // Git skips a hook that is not executable.
      hook.mode = 0700;
      if (base::writeFileAtomic(dir / std::string(kRunHooksFolder) / "pre-push", kPrePushHook, hook)) return nullptr;
      return folder;
    }
    // A name already taken leads to another attempt; other errors end the search.
    if (ec && ec != std::errc::file_exists) return nullptr;
  }
  return nullptr;
}

RunFolder::~RunFolder() {
  // Before the removal: a process left running could write into the folder.
  processes_.reset();
  // The error-code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// Lends a pointer to the process set, so the scope must not outlive the folder.
RunScope RunFolder::scope() const { return RunScope{&*processes_, path_ / std::string(kRunHooksFolder), path_}; }

void RunFolder::record_group(int id) {
  if (id <= 0) return;
  // Candidates run on several threads; the lock covers both the append and the rewrite.
  std::lock_guard l(mu_);
  record_.groups.push_back({id, platform::processStartTime(id).value_or(0)});
  (void)write_run_owner(path_, record_);
}

void cleanup_abandoned_runs(const fs::path& parent) {
  remove_abandoned_runs(kRunFolderPrefix, parent, [](const fs::path& dir, const RunOwnerRecord& record) {
    // The start time accompanies the id because systems reuse process ids.
    for (const auto& g : record.groups) stop_abandoned_group(g.id, g.start_time);
    platform::stopAbandonedProcessSet(dir.filename().string());
  });
}

}  // namespace tollvane::desktop::benchmark
