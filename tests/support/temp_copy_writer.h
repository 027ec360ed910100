// A writer that replaces a file through a temporary copy beside it, as
// base::writeFileAtomic does, running in another process so that a test can
// stop or kill it between writing its copy and the rename: the copy is named
// by the writer's process id, holds the content (synced) and stays locked
// while the writer runs.
#pragma once

#include <filesystem>
#include <string>

#include "base/platform/process.h"

namespace tollvane::testsupport {

class TempCopyWriter {
 public:
  // Starts the writer of `path`; returns once its copy is written, synced and
  // locked. The folder must exist.
  TempCopyWriter(const std::filesystem::path& path, const std::string& content);
  // Ends a writer still running: it removes its copy, as a failed write does.
  ~TempCopyWriter();
  TempCopyWriter(const TempCopyWriter&) = delete;
  TempCopyWriter& operator=(const TempCopyWriter&) = delete;

  const std::filesystem::path& copy() const { return copy_; }
  int pid() const { return child_.pid(); }
  // Kills the writer (SIGKILL) and reaps it: the copy stays as it was, and
  // nothing holds it any more.
  void kill();

 private:
  platform::Child child_;
  std::filesystem::path copy_;
  bool ended_ = false;
};

}  // namespace tollvane::testsupport
