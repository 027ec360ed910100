// Pickers and prompts driven through a real pipe as their input and a buffer
// as their output, not interactive.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "cli/internal/cliprompt/prompt_io.h"
#include "cli/internal/style/style.h"

namespace tollvane::cliprompt::testing {

class PipedPrompt {
 public:
  // `input` is written to the pipe; with closeInput the write end is closed
  // afterwards, so that reads past it see the end of input.
  explicit PipedPrompt(const std::string& input, bool closeInput = true) {
    if (::pipe(fds_) != 0) std::abort();
    style::SetColorEnabled(false);  // plain text faces, even when the tests run on a terminal
    write(input);
    if (closeInput) closeWriter();
    io_.inFd = fds_[0];
    io_.outFd = -1;  // no terminal: plain text
    io_.write = [this](std::string_view s) { out_.append(s); };
    io_.interactive = false;
  }
  PipedPrompt(const PipedPrompt&) = delete;
  PipedPrompt& operator=(const PipedPrompt&) = delete;
  ~PipedPrompt() {
    ::close(fds_[0]);
    closeWriter();
  }
  void write(const std::string& s) {
    if (!s.empty() && ::write(fds_[1], s.data(), s.size()) != static_cast<ssize_t>(s.size())) std::abort();
  }
  void closeWriter() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  // Whatever is still unread in the pipe (the writer must be closed).
  std::string rest() {
    std::string s;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    return s;
  }
  int readFd() const { return fds_[0]; }
  // The prompt I/O to pass to the pickers and prompts.
  const PromptIO& io() const { return io_; }
  const std::string& out() const { return out_; }

 private:
  int fds_[2] = {-1, -1};
  std::string out_;
  PromptIO io_;
};

}  // namespace tollvane::cliprompt::testing
