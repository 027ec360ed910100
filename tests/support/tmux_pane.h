// A program in a pane of a tmux server of its own, for tests of what only a
// real terminal shows: keys typed with send-keys, the screen read with
// capture-pane. The server ends with the object.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tollvane::testsupport {

class TmuxPane {
 public:
  // The server's socket lives in `dir`.
  explicit TmuxPane(std::filesystem::path dir) : dir_(std::move(dir)) {}
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // Runs the shell command in a fresh cols x rows pane (an earlier server is ended first).
  void start(const std::string& shellCommand, int cols = 80, int rows = 24);
  // One tmux command against this server; its standard output.
  std::string tmux(std::vector<std::string> args) const;
  // The visible screen, with `history` lines of scroll-back above it.
  std::string screen(int history = 0) const;
  // Waits (up to `timeout`) until the screen shows `text`; adds a test
  // failure with the screen when it never does.
  bool waitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10),
               int history = 0) const;
  // Waits (up to `timeout`) until the program in the pane reads keys one by
  // one (its terminal has left line mode), so that a key sent next reaches it
  // as a key; adds a test failure when it never does.
  bool waitForKeyReader(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void keys(std::vector<std::string> keys) const;

 private:
  std::filesystem::path dir_;
  std::string socket_;
  int runs_ = 0;
};

}  // namespace tollvane::testsupport
