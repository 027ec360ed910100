/*
 * Drives a program in a real terminal by running tmux commands, each as a process of its own,
 * against a server on a private socket. start picks the socket that later calls use; keys types,
 * screen reads, and the two wait methods poll until the pane is ready or the time is up. Before
 * start the socket name is empty and tmux returns at once without running anything.
 */
#include "tests/support/tmux_pane.h"

#include <gtest/gtest.h>

#include "base/platform/process.h"
#include "tests/support/wait_until.h"

namespace tollvane::testsupport {

TmuxPane::~TmuxPane() { tmux({"kill-server"}); }

std::string TmuxPane::tmux(std::vector<std::string> args) const {
  if (socket_.empty()) return {};
  platform::SpawnOptions opt;
  // -S keeps these commands away from the tmux server of whoever runs the tests.
  opt.argv = {"tmux", "-S", socket_};
  opt.argv.insert(opt.argv.end(), args.begin(), args.end());
  opt.in = platform::Stdio::Null;
  auto r = platform::run(opt, std::chrono::seconds(10));
  // A command that could not be run gives the same empty string as one that printed nothing.
  return r ? r->out : std::string();
}

void TmuxPane::start(const std::string& shellCommand, int cols, int rows) {
  if (!socket_.empty()) tmux({"kill-server"});
  // Each run gets a new name, tmux-1.sock and then tmux-2.sock, so a new server does not meet the
  // socket of the one just ended.
  socket_ = (dir_ / ("tmux-" + std::to_string(++runs_) + ".sock")).string();
  tmux({"new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), shellCommand});
}

std::string TmuxPane::screen(int history) const {
  // A negative start line reaches into the scroll-back: history 50 gives -S -50.
  if (history > 0) return tmux({"capture-pane", "-p", "-S", "-" + std::to_string(history)});
  return tmux({"capture-pane", "-p"});
}

bool TmuxPane::waitFor(const std::string& text, std::chrono::milliseconds timeout, int history) const {
  if (waitUntil([&] { return screen(history).find(text) != std::string::npos; }, timeout,
                std::chrono::milliseconds(50)))
    return true;
  ADD_FAILURE() << "screen never showed " << text << ":\n" << screen(history);
  return false;
}

bool TmuxPane::waitForKeyReader(std::chrono::milliseconds timeout) const {
  std::string tty = tmux({"display-message", "-p", "#{pane_tty}"});
  while (!tty.empty() && (tty.back() == '\n' || tty.back() == ' ')) tty.pop_back();
  // Kept outside the probe so that the failure message can show the last settings read.
  std::string mode;
  const bool raw = waitUntil(
      [&] {
        platform::SpawnOptions opt;
        // Asks about the pane's terminal from outside, by its device path. stty prints -icanon
        // once line mode is off; until then the terminal holds typed keys back until Enter.
        opt.argv = {"stty", "-F", tty, "-a"};
        opt.in = platform::Stdio::Null;
        auto r = platform::run(opt, std::chrono::seconds(5));
        mode = r ? r->out : std::string();
        return mode.find("-icanon") != std::string::npos;
      },
      timeout, std::chrono::milliseconds(20));
  if (raw) return true;
  ADD_FAILURE() << "the pane's terminal " << tty << " never left line mode:\n" << mode;
  return false;
}

void TmuxPane::keys(std::vector<std::string> k) const {
  std::vector<std::string> args = {"send-keys", "-t", "0"};
  args.insert(args.end(), k.begin(), k.end());
  tmux(args);
}

}  // namespace tollvane::testsupport
