/*
 * Builds the text that tells an agent it runs inside tmux, and the shell command it passes on for
 * reconnecting. Everything comes from the launch's variables, and TmuxAttachCommand is the
 * fallback when they carry no attach command.
 */
#include "cli/internal/tools/tmux.h"

#include "base/gofmt.h"
#include "base/platform/process.h"

namespace tollvane::tools {

std::string TmuxAttachCommand(const std::string& session) {
  // An empty name counts as not plain, so it comes out as '' and -t still gets an argument.
  bool plain = !session.empty();
  for (char c : session) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    plain = plain && ok;
  }
  if (plain) return "tmux attach -t " + session;
  std::string quoted;
  for (char c : session) {
    if (c == '\'') {
      // Closes the quoted text, adds the quote inside double quotes and reopens: it's becomes
      // 'it'"'"'s'.
      quoted += "'\"'\"'";
    } else {
      quoted += c;
    }
  }
  return "tmux attach -t '" + quoted + "'";
}

std::string TmuxAgentInstructions(const LaunchEnv& launchEnv) {
  std::string tmux = launchEnv.get("TMUX").value_or("");
  std::string mode = launchEnv.get("TOLLVANE_TERMINAL_MODE").value_or("");
  std::string session = launchEnv.get("TOLLVANE_TMUX_SESSION").value_or("");
  if (tmux.empty() || mode != "tmux" || session.empty()) return "";
  std::string attach = launchEnv.get("TOLLVANE_TMUX_ATTACH_COMMAND").value_or("");
  if (attach.empty()) attach = TmuxAttachCommand(session);
  return base::goSprintf(
      "You are running inside tmux session %s for a Tollvane tmux-mode launch. This session can continue running "
      "after the user detaches. Do not create a nested tmux session. If the user needs to reconnect, tell them to "
      "run `%s` from a terminal outside tmux.",
      {session, attach});
}

}  // namespace tollvane::tools
