/*
 * Works out the editor's command line for each platform, runs it under limits, and searches its
 * extension list. A run drains both output pipes on threads of their own while the calling thread
 * polls the readers, the process and the deadline in turn. Success needs all three parts: both
 * pipes at their end and an exit status. Every failure after the start ends the process group
 * first and then stops the readers.
 */
#include "desktop/src/handoff/editor_cli.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "base/gofmt.h"
#include "base/platform/process.h"
#include "base/platform/terminal_input.h"
#include "base/strings.h"
#include "desktop/src/handoff/vscode_records.h"
#include "desktop/src/targets/desktop_config/client_files.h"

namespace tollvane::desktop::handoff {

namespace {

namespace fs = std::filesystem;
using targets::TargetPlatform;

// Only ASCII letters are folded; other bytes must match exactly.
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && base::toLowerASCII(a) == base::toLowerASCII(b);
}

// One pipe read to its end on a thread of its own. The result is handed over
// once, when the thread has finished; stop() makes it give up at its next
// look (a pipe that a leftover grandchild holds open never ends by itself).
class PipeReader {
 public:
  // The descriptor is borrowed, so it has to stay open until the thread has been joined.
  PipeReader(int fd, std::size_t cap) : thread_([this, fd, cap] { run(fd, cap); }) {}
  // Destroying a std::thread that is still joinable terminates the program, so the join must
  // happen here on every path.
  ~PipeReader() { abort(); }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // The bytes or the failure code once the reader has finished; nothing
  // while it runs.
  std::optional<base::Result<std::string>> take() {
    // The flag is set after the result is stored, so once it reads true the join is brief and the
    // result is complete.
    if (!finished_.load()) return std::nullopt;
    if (thread_.joinable()) thread_.join();
    std::lock_guard l(m_);
    if (!result_) return base::Result<std::string>(commandError("launch_failed"));
    auto r = std::move(*result_);
    // The result can be taken once; another call would report "launch_failed", which is why the
    // caller stops asking after it has its text.
    result_.reset();
    return r;
  }
  void abort() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run(int fd, std::size_t cap) {
    std::string buf;
    char chunk[kEditorPipeRead];
    std::optional<base::Result<std::string>> result;
    while (!result) {
      if (stop_.load()) {
        result = base::Result<std::string>(commandError("launch_failed"));
        break;
      }
      // The short wait bounds how long a stop request goes unnoticed on a silent pipe: about 20
      // ms, where a blocking read could hang for good.
      if (!platform::waitInput(fd, std::chrono::milliseconds(20))) continue;
      auto n = platform::readInput(fd, chunk, sizeof chunk);
      if (!n) {
        result = base::Result<std::string>(commandError("launch_failed"));
      } else if (*n == 0) {
        // Only the end of the pipe counts as success; the failure branches drop what was read so
        // far.
        result = base::Result<std::string>(std::move(buf));
      } else if (buf.size() + *n > cap) {
        // Output of exactly the cap passes. With the default cap, 128 full reads of 8192 bytes
        // make 1048576 and are kept, and one byte more fails.
        result = base::Result<std::string>(commandError("invalid_protocol"));
      } else {
        buf.append(chunk, *n);
      }
    }
    {
      std::lock_guard l(m_);
      result_ = std::move(result);
    }
    finished_ = true;
  }

  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::mutex m_;
  std::optional<base::Result<std::string>> result_;
  std::thread thread_;  // last: starts once the rest exists
};

// Ends the child's process group and waits for it.
void stop_editor_cli(platform::Child& child) {
  (void)child.kill(true);
  (void)child.wait();
}

}  // namespace

EditorCli find_editor_cli(const fs::path& detected, TargetPlatform platform) {
  EditorCli cli;
  switch (platform) {
    case TargetPlatform::Windows: {
      fs::path folder;
      // The script lies one folder below the installation, the executable directly in it: both
      // C:\VS\bin\code.cmd and C:\VS\Code.exe lead to C:\VS. A root folder is its own parent, so
      // the comparison below catches a script that has no second level above it.
      const bool script = equalsIgnoringASCIICase(detected.filename().string(), "code.cmd");
      if (script && detected.has_parent_path() && detected.parent_path().has_parent_path() &&
          detected.parent_path().parent_path() != detected.parent_path()) {
        folder = detected.parent_path().parent_path();
      } else if (!script && detected.has_parent_path()) {
        folder = detected.parent_path();
      } else {
        folder = detected;
      }
      cli.program = folder / "Code.exe";
      cli.args = {(folder / "resources" / "app" / "out" / "cli.js").string()};
      // This variable makes the Electron executable behave as plain Node, which then runs the
      // script given as its first argument.
      cli.env = {{"ELECTRON_RUN_AS_NODE", "1"}, {"VSCODE_DEV", ""}};
      break;
    }
    case TargetPlatform::MacOS: cli.program = detected / "Contents" / "Resources" / "app" / "bin" / "code"; break;
    case TargetPlatform::Linux:
      cli.program = detected;
      // Here the detected program is the snap launcher itself, so the editor has to be named:
      // "snap run code" followed by the caller's arguments.
      if (detected.filename() == "snap") cli.args = {"run", "code"};
      break;
  }
  return cli;
}

base::Result<EditorCliOutput> run_editor_cli(const EditorCli& cli, const std::vector<std::string>& extra,
                                             const EditorCliLimits& limits) {
  // Taken before the spawn, so the time to start the process counts against the limit as well.
  const auto deadline = std::chrono::steady_clock::now() + limits.deadline;
  platform::SpawnOptions opt;
  opt.argv.push_back(cli.program.string());
  opt.argv.insert(opt.argv.end(), cli.args.begin(), cli.args.end());
  opt.argv.insert(opt.argv.end(), extra.begin(), extra.end());
  platform::Env env = platform::currentEnv();
  for (const auto& [name, value] : cli.env) platform::setEnv(env, name, value);
  opt.env = std::move(env);
  opt.in = platform::Stdio::Null;
  opt.out = platform::Stdio::Pipe;
  opt.err = platform::Stdio::Pipe;
  // A group of its own lets a failure end the helpers the editor started along with it, without
  // touching this program's group.
  opt.newProcessGroup = true;
  auto spawned = platform::spawn(opt);
  if (!spawned) return commandError("launch_failed");
  platform::Child child = std::move(*spawned);
  if (child.stdoutFd() < 0 || child.stderrFd() < 0) {
    stop_editor_cli(child);
    return commandError("launch_failed");
  }

  // Declared after the child: the readers end before its pipe ends close.
  PipeReader outReader(child.stdoutFd(), limits.output_cap);
  PipeReader errReader(child.stderrFd(), limits.output_cap);
  std::optional<std::string> out, err;
  std::optional<std::uint32_t> code;
  const auto fail = [&](const std::string& c) -> base::Result<EditorCliOutput> {
    // Killing comes first, so that the process is no longer running while the readers are being
    // joined.
    stop_editor_cli(child);
    outReader.abort();
    errReader.abort();
    return commandError(c);
  };
  for (;;) {
    if (!out) {
      if (auto r = outReader.take()) {
        if (!*r) return fail(codeOf(*r));
        out = std::move(**r);
      }
    }
    if (!err) {
      if (auto r = errReader.take()) {
        if (!*r) return fail(codeOf(*r));
        err = std::move(**r);
      }
    }
    // Asked only until a status arrives, then remembered, because the pipes may reach their end
    // later than the process.
    if (!code) {
      auto status = child.tryWait();
      if (!status) return fail("launch_failed");
      if (*status) code = static_cast<std::uint32_t>((*status)->shellStatus());
    }
    // Checked ahead of the deadline, so a run found complete in the last round still succeeds. A
    // leftover helper that holds a pipe open keeps this false until the deadline ends the run.
    if (out && err && code) return EditorCliOutput{std::move(*out), std::move(*err), *code};
    if (std::chrono::steady_clock::now() >= deadline) return fail("launch_failed");
    std::this_thread::sleep_for(limits.poll);
  }
}

base::Result<bool> editor_extension_installed(const EditorCli& cli, const EditorCliLimits& limits) {
  auto run = run_editor_cli(cli, {"--list-extensions"}, limits);
  if (!run) return run.error();
  // The general run accepts any exit code, but a list from a failed run could be incomplete and
  // wrongly read as "not installed".
  if (run->exit_code != 0) return commandError("launch_failed");
  if (!base::validUTF8(run->stdout_)) return commandError("invalid_protocol");
  for (auto line : targets::split_lines(run->stdout_)) {
    // Trimming also removes the carriage return of Windows line ends. The whole line must match,
    // so an id that merely contains the wanted one is not taken for it.
    if (equalsIgnoringASCIICase(base::trimSpace(line), kExtensionId)) return true;
  }
  return false;
}

}  // namespace tollvane::desktop::handoff
