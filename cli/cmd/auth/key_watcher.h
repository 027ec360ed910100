// The sign-in's key watcher: while the device flow waits, Ctrl+C or Ctrl+D
// at the console cancels the wait and "c" copies the link. The console is in
// key mode only while the watcher runs; stopping it restores the mode.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "base/error.h"

namespace tollvane::cmd {

using StopFunc = std::function<void()>;
using CopyFunc = std::function<base::Error(const std::string&)>;

// Switches the console of `fd` to key mode and starts the reader. When the
// mode cannot be set nothing starts and the stop function does nothing. The
// stop function restores the console and ends the reader; calls after the
// first do nothing.
StopFunc startLoginKeyWatcher(int fd, const std::string& link, std::function<void()> cancel, std::ostream& out,
                              CopyFunc copy);

// The reader alone on any readable descriptor; `onStop` runs once inside the
// first stop (before the reader is joined).
StopFunc startKeyReader(int fd, const std::string& link, std::function<void()> cancel, std::ostream& out, CopyFunc copy,
                        std::function<void()> onStop);

}  // namespace tollvane::cmd
