/*
 * Turns the process id recorded in a lock file into words for the user who waits on that lock.
 * lockHolderOf looks the process up and fills a LockHolder, which lockWaitGaveUp then names in its
 * timeout error. The stopped state reaches that error as an argument of its own, so the wording
 * follows the caller's value and not the holder's field.
 */
#include "base/lock_holder.h"

#include "base/fs.h"
#include "base/gofmt.h"
#include "base/platform/process.h"

namespace tollvane::base {

namespace {

// Enough of a command line to tell which command it is.
constexpr std::size_t kHolderCommandLength = 160;

// Only argv[0] loses its directory: "/usr/bin/app" and "push" give "app push".
std::string holderCommandShown(const std::vector<std::string>& argv) {
  std::string out;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += i == 0 ? std::filesystem::path(argv[0]).filename().string() : argv[i];
  }
  for (char& c : out) {
    // The cast keeps bytes from 0x80 up, and so UTF-8 text, intact: where char is signed they are
    // negative and would count as below 0x20.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  if (out.size() > kHolderCommandLength) out = out.substr(0, kHolderCommandLength) + "...";
  return out;
}

}  // namespace

std::string LockHolder::named() const {
  std::string s = "process " + std::to_string(pid);
  if (!command.empty()) s += " (" + command + ")";
  return s;
}

std::optional<LockHolder> lockHolderOf(const std::filesystem::path& lockFile) {
  auto pid = FileLock::recordedHolder(lockFile);
  if (!pid) return std::nullopt;
  LockHolder h;
  h.pid = *pid;
  // A command line that cannot be had leaves the command empty, and named() then gives the process
  // id alone.
  if (auto argv = platform::processCommandLine(*pid)) h.command = holderCommandShown(*argv);
  h.stopped = platform::processStopped(*pid);
  return h;
}

Error lockWaitGaveUp(std::string_view what, const std::optional<LockHolder>& holder, bool stopped,
                     std::chrono::milliseconds bound, std::string_view busyHint) {
  std::string text(what);
  const std::string hint = busyHint.empty() ? "" : " (" + std::string(busyHint) + ")";
  if (holder && stopped) {
    const std::string pid = std::to_string(holder->pid);
    text += " is held by " + holder->named() + ", which is stopped: resume it (fg in its terminal, or kill -CONT " +
            pid + ") or end it (kill " + pid + "), then try again";
  } else if (holder) {
    text += " is still held by " + holder->named() + " after " + formatDuration(bound) +
            ": finish or cancel that command" + hint + ", or end it (kill " + std::to_string(holder->pid) +
            "), then try again";
  } else {
    text += " is still held by another process after " + formatDuration(bound) +
            ": finish or cancel the other tollvane command" + hint + ", then try again";
  }
  return Error::Wrapf(ErrLockTimeout, text);
}

}  // namespace tollvane::base
