// A built program run the way its user runs it, with nothing of the
// developer's machine: a temporary folder with HOME, the XDG folders and a
// "bin" folder first on PATH for fake tools; a FakeService on 127.0.0.1 for
// it to talk to; each run's standard output and error captured up to a cap
// and ended at a deadline; and every process started with this environment
// ended when the runner goes, detached ones and terminal panes included.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform/process.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"

namespace tollvane::testsupport {

// A program started without waiting for it, in a process group of its own.
class StartedProgram {
 public:
  StartedProgram(platform::Child child, std::chrono::milliseconds deadline, std::size_t cap)
      : child_(std::move(child)), deadline_(deadline), cap_(cap) {}
  // Kills what is left of its group and reaps it.
  ~StartedProgram();
  StartedProgram(StartedProgram&&) = default;
  StartedProgram& operator=(StartedProgram&&) = delete;

  // False when it could not be started.
  explicit operator bool() const { return child_.pid() > 0; }
  platform::Child& child() { return child_; }
  platform::Child* operator->() { return &child_; }

  // Reads its standard output (or error) into `got` until `got` holds `text`,
  // or, with an empty `text`, until the stream ends; false when the stream
  // ends before the text or the deadline passes first. What is kept stops
  // at the runner's cap; the rest is read and dropped.
  bool readOut(std::string& got, std::string_view text = {}) { return read(child_.stdoutFd(), got, text); }
  bool readErr(std::string& got, std::string_view text = {}) { return read(child_.stderrFd(), got, text); }
  // Its exit status once it has ended; nullopt when it is still running at
  // the deadline, after which its whole group is killed.
  std::optional<platform::ExitStatus> wait();

 private:
  bool read(int fd, std::string& got, std::string_view text);
  platform::Child child_;
  std::chrono::milliseconds deadline_;
  std::size_t cap_;
};

class ProgramRunner {
 public:
  struct Options {
    // How long a run or a wait may take before the program is killed.
    std::chrono::milliseconds deadline = std::chrono::seconds(30);
    // How much of each output stream is kept.
    std::size_t cap = 4 << 20;
    FakeService::Options service;
  };

  // The folder holds "home", "bin", "xdg" (XDG_CONFIG_HOME), "data"
  // (XDG_DATA_HOME) and "cache" (XDG_CACHE_HOME); only "home" and "bin" exist
  // at first. The environment is PATH (bin, /usr/bin, /bin), HOME, the three
  // XDG folders and TOLLVANE_NO_UPDATE_CHECK=1, and nothing else.
  explicit ProgramRunner(std::string program);
  ProgramRunner(std::string program, Options options);
  ~ProgramRunner();
  ProgramRunner(const ProgramRunner&) = delete;
  ProgramRunner& operator=(const ProgramRunner&) = delete;

  const std::string& program() const { return program_; }
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path home() const { return root() / "home"; }
  std::filesystem::path bin() const { return root() / "bin"; }
  // The program's configuration folder: "tollvane" in XDG_CONFIG_HOME, or in
  // HOME's ".config" when the test has unset it.
  std::filesystem::path configDir() const;
  // Started on first use.
  FakeService& service();

  platform::Env& env() { return env_; }
  const platform::Env& env() const { return env_; }
  ProgramRunner& setEnv(const std::string& name, const std::string& value);
  ProgramRunner& unsetEnv(const std::string& name);

  // Writes `text` whole to `name` in the configuration folder, owner-only.
  void writeConfig(const std::string& name, const std::string& text) const;
  // An executable shell script `name` in bin() with `body` after "#!/bin/sh".
  void tool(const std::string& name, const std::string& body) const;

  // The program with `args`, this environment and standard input on /dev/null.
  platform::SpawnOptions options(std::vector<std::string> args) const;
  // Runs to the end (or the deadline) with the output captured; standard
  // input is `input` when given. A failure to start fails the test.
  platform::Captured run(std::vector<std::string> args, std::string_view input = {}) const;
  platform::Captured runWith(platform::SpawnOptions opt, std::string_view input = {}) const;
  // Starts without waiting, in a process group of its own. A failure to
  // start fails the test and gives a program that is false.
  StartedProgram start(platform::SpawnOptions opt);
  // A shell command that runs the program with `args` (already in shell
  // syntax) in exactly this environment, for a terminal pane.
  std::string commandLine(const std::string& args) const;
  // Sets HOME, the XDG folders and the update-check switch in this test
  // process too, until the runner goes, for code under test that is called
  // in-process or that starts programs with this process's environment.
  void useInThisProcess();

  // The processes that carry this runner's HOME in their environment (other
  // than this one): what it started and what they started in turn.
  std::vector<int> processes() const;
  // Ends every one of them, with its descendants that keep it.
  void endProcesses() const;

 private:
  std::string program_;
  Options options_;
  TempDir dir_;
  platform::Env env_;
  std::unique_ptr<FakeService> service_;
  std::optional<ScopedEnv> processEnv_;
};

// `text` quoted for a POSIX shell.
std::string shellQuote(std::string_view text);

}  // namespace tollvane::testsupport
