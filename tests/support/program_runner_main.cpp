// The program runner as a program, for shell-level tests: runs the command
// in a temporary HOME with its XDG folders (and an owner-only
// XDG_RUNTIME_DIR), with nothing of this environment but the variables
// that --keep names, its output on this program's own. At the deadline it
// is killed (status 124); when it ends, every process that still carries
// that HOME is ended too, and the folder is removed. The command finds its
// deadline in TOLLVANE_RUNNER_DEADLINE (seconds).
//
//   program_runner_main [--keep NAME]... [--deadline SECONDS] -- COMMAND [ARGS...]
//
// Exits with the command's status (128 + the signal that ended it).
#include <sys/stat.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"

namespace platform = tollvane::platform;
using tollvane::testsupport::ProgramRunner;

int main(int argc, char** argv) {
  std::vector<std::string> keep, command;
  int seconds = 120;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") {
      command.assign(argv + i + 1, argv + argc);
      break;
    }
    if (i + 1 >= argc || (a != "--keep" && a != "--deadline")) {
      std::cerr << "usage: program_runner_main [--keep NAME]... [--deadline SECONDS] -- COMMAND [ARGS...]\n";
      return 2;
    }
    if (a == "--keep") {
      keep.push_back(argv[++i]);
    } else {
      seconds = std::stoi(argv[++i]);
    }
  }
  if (command.empty()) {
    std::cerr << "program_runner_main: no command\n";
    return 2;
  }

  ProgramRunner runner(command.front(), {.deadline = std::chrono::seconds(seconds)});
  for (const auto& name : keep) {
    if (auto value = platform::getenv(name)) runner.setEnv(name, *value);
  }
  // The command is told its time, so that its own waits can give up, and say
  // what they waited for, before it is killed.
  runner.setEnv("TOLLVANE_RUNNER_DEADLINE", std::to_string(seconds));
  const auto runtime = runner.root() / "runtime";
  ::mkdir(runtime.c_str(), 0700);
  runner.setEnv("XDG_RUNTIME_DIR", runtime.string());

  auto opt = runner.options(std::vector<std::string>(command.begin() + 1, command.end()));
  opt.out = opt.err = platform::Stdio::Inherit;
  auto program = runner.start(opt);
  if (!program) {
    std::cerr << "program_runner_main: could not start " << command.front() << "\n";
    return 127;
  }
  auto status = program.wait();
  if (!status) {
    std::cerr << "program_runner_main: " << command.front() << " still ran after " << seconds << " s; ended\n";
    return 124;
  }
  return status->shellStatus();
}
