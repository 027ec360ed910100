/*
 * Registers the tollvane server in an AI client, removes it again, and reports where it is
 * registered. Install and uninstall share one path: settle the client's name, fetch its record,
 * print manual steps for clients that are edited by hand, check that the executable exists, run
 * its `mcp` sub-command, then judge the captured output. "Already registered" and "not registered"
 * messages count as success, so either command can be repeated. Status probes the clients one
 * after another and fails when none has the server.
 */
#include "cli/cmd/mcp/registration.h"

#include <algorithm>
#include <map>
#include <ostream>

#include "base/gofmt.h"
#include "base/platform/process.h"
#include "cli/app/launch_env.h"
#include "cli/cmd/mcp/clients.h"
#include "cli/cmd/use/use.h"
#include "cli/internal/cliprompt/interactive.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/style/style.h"
#include "cli/internal/tools/search.h"

namespace tollvane::cmd {

namespace {

using namespace mcpclients;

base::Error positional(std::size_t want, std::size_t got) {
  return base::errorf("expected %d positional argument(s), got %d", {want, got});
}

// The client named by the first word; without one, claude off a terminal,
// else the user's pick.
base::Result<std::string> resolveClient(app::Context& ctx, const app::Words& words, const std::string& verb) {
  // An empty first word is treated like a missing one. The word is not checked here; lookupClient
  // in the caller rejects unknown names.
  if (!words.empty() && !words[0].empty()) return words[0];
  if (!ctx.interactive()) return std::string("claude");
  std::vector<std::string> rows;
  const auto names = clientNames();
  for (const auto& n : names) {
    // Dereferenced without a check because the names come from the same table that lookupClient
    // searches.
    auto c = lookupClient(n);
    // Padding to 9 columns fits "librefang", the longest name in the table.
    rows.push_back(base::goSprintf("%-9s — %s", {n, (*c)->Description}));
  }
  auto pick = ctx.prompter.pick(base::goSprintf("mcp %s — pick a client:", {verb}), rows, 0);
  if (!pick.ok()) return pick.error();
  // The pick is an index into rows, which were filled in the order of names, so the two must stay
  // parallel.
  return names.at(static_cast<std::size_t>(*pick));
}

// Echoes a captured stream, ending it with a line break.
void echo(std::ostream& out, const std::string& text) {
  if (text.empty()) return;
  out << text;
  if (text.back() != '\n') out << "\n";
}

// After a registration on a terminal: offer to launch the client through the relay.
base::Error offerLaunch(app::Context& ctx, const std::string& name) {
  if (!ctx.interactive()) return {};
  ctx.out << "\n";
  auto yes = ctx.prompter.yesNo(base::goSprintf("Launch %s via Tollvane now?", {name}), true);
  if (!yes.ok()) {
    // Cancelling the question counts as "no": the registration is already done, so the install
    // must not end as a failure.
    if (base::is(yes.error(), cliprompt::ErrPickCancelled)) return {};
    return yes.error();
  }
  if (!*yes) return {};
  return Use(ctx, {name});
}

}  // namespace

base::Error MCPInstall(app::Context& ctx, const app::Words& words) {
  if (!words.empty() && app::isHelpWord(words[0])) {
    ctx.out << i18n::T("mcp.install_usage") << "\n";
    return {};
  }
  if (words.size() > 1) return positional(1, words.size());
  auto name = resolveClient(ctx, words, "install");
  if (!name.ok()) return name.error();
  auto client = lookupClient(*name);
  if (!client.ok()) return client.error();
  const mcpClient& c = **client;
  // Must come before AddArgv is called, which is empty for such a client. It also comes before the
  // PATH check, so the text is printed even where the client is not installed.
  if (c.ManualOnly) {
    ctx.out << manualInstallText(ctx, c);
    return {};
  }
  if (!tools::LookupExecName(c.Name, app::toolLaunchEnv(ctx)).found)
    return base::errorf("`%s` CLI not found on PATH. %s\n\nAlternatively, paste the following into %s:\n\n%s",
                        {c.Name, c.InstallHint, clientConfigPath(ctx, c), c.ManualSnippet});
  // The running executable's own path, so the client starts this very build.
  std::string self = "tollvane";
  // If the path cannot be found out, the bare name stays, and the client then has to find it on
  // its own PATH.
  if (auto exe = platform::currentExecutable(); exe.ok()) self = exe->string();
  Argv args = c.AddArgv(std::string(kServerName), self, {"mcp"});
  ClientRun run = runClient(ctx.processes, app::toolLaunchEnv(ctx), c.Name, args);
  // Retries once when the client rejects a flag and --scope was among the arguments; codex gets
  // none, so its error stands. The first run's output is replaced, so only the retry is shown or
  // judged.
  if (run.error && looksLikeUnknownFlag(run.err) && std::find(args.begin(), args.end(), "--scope") != args.end()) {
    Argv without;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--scope") {
        // Skips the value as well: {"mcp", "add", "--scope", "user", "tollvane", ...} becomes
        // {"mcp", "add", "tollvane", ...}. Left behind, "user" would be read as the server's name.
        ++i;
        continue;
      }
      without.push_back(args[i]);
    }
    run = runClient(ctx.processes, app::toolLaunchEnv(ctx), c.Name, without);
  }
  ctx.out << run.out;
  if (run.error) {
    // An existing entry makes the client's add fail, yet the wanted state is reached, so its error
    // text is held back and the launch offer still follows.
    if (!isAlreadyRegistered(run.err)) {
      echo(ctx.err, run.err);
      return base::Error::Wrapf(run.error, base::goSprintf("%s mcp add failed: %s", {c.Name, run.error.message()}));
    }
    ctx.out << base::goSprintf("Already registered in %s — nothing to do.\n", {c.Name});
  } else {
    ctx.out << base::goSprintf(
        "Registered as `tollvane` in %s. Restart %s (or run\n`%s mcp list` to verify). Then try asking it\n\"what's my "
        "Tollvane balance?\" — the AI will invoke tollvane_status.\n",
        {c.Name, c.Name, c.Name});
  }
  return offerLaunch(ctx, c.Name);
}

base::Error MCPUninstall(app::Context& ctx, const app::Words& words) {
  if (!words.empty() && app::isHelpWord(words[0])) {
    ctx.out << i18n::T("mcp.uninstall_usage") << "\n";
    return {};
  }
  if (words.size() > 1) return positional(1, words.size());
  auto name = resolveClient(ctx, words, "uninstall");
  if (!name.ok()) return name.error();
  auto client = lookupClient(*name);
  if (!client.ok()) return client.error();
  const mcpClient& c = **client;
  if (c.ManualOnly) {
    ctx.out << manualUninstallText(ctx, c);
    return {};
  }
  if (!tools::LookupExecName(c.Name, app::toolLaunchEnv(ctx)).found)
    return base::errorf(
        "`%s` CLI not found on PATH. If you registered tollvane by hand-editing the client's settings, remove the "
        "\"tollvane\" entry from the mcpServers object manually",
        {c.Name});
  const ClientRun run =
      runClient(ctx.processes, app::toolLaunchEnv(ctx), c.Name, c.RemoveArgv(std::string(kServerName)));
  const std::string notRegistered = base::goSprintf("`tollvane` was not registered in %s — nothing to do.\n", {c.Name});
  // Tested before run.error, so the answer is the same whether the client exits with 0 or not.
  // Both streams are searched, with a line break between them to keep their texts apart.
  if (isNotRegistered(run.out + "\n" + run.err)) {
    ctx.out << notRegistered;
    return {};
  }
  // Echoed before the error check, so the client's own explanation is seen ahead of the wrapped
  // error.
  echo(ctx.out, run.out);
  echo(ctx.err, run.err);
  if (run.error)
    return base::Error::Wrapf(run.error, base::goSprintf("%s mcp remove failed: %s", {c.Name, run.error.message()}));
  ctx.out << base::goSprintf("Unregistered `tollvane` from %s. Restart %s to drop the running server.\n",
                             {c.Name, c.Name});
  return {};
}

base::Error MCPStatus(app::Context& ctx, const app::Words& words, const MCPRegistrationOptions& opts) {
  if (!words.empty() && app::isHelpWord(words[0])) {
    ctx.out << i18n::T("mcp.status_usage") << "\n";
    return {};
  }
  if (!words.empty()) return positional(0, words.size());
  const auto names = clientNames();
  ctx.out << i18n::Tf("mcp.status.count", {names.size()}) << "\n\n";
  struct State {
    std::string text;
    style::Kind kind;
  };
  // Needs an entry for each Probe value, since states.at below throws on a missing one.
  const std::map<Probe, State> states = {
      {Probe::Registered, {i18n::T("mcp.status.state_registered"), style::OK}},
      {Probe::NotRegistered, {i18n::T("mcp.status.state_not_registered"), style::Warn}},
      {Probe::NotOnPath, {i18n::T("mcp.status.state_not_installed"), style::Dim}},
      {Probe::Failed, {i18n::T("mcp.status.state_probe_failed"), style::Fail}},
  };
  std::size_t badgeW = 0, nameW = 0;
  // Measured in display columns, because translated text can take more bytes than columns. The
  // client names are plain ASCII, so their byte length is enough.
  for (const auto& [_, s] : states) badgeW = std::max(badgeW, base::displayWidth(s.text));
  for (const auto& n : names) nameW = std::max(nameW, n.size());
  int registered = 0;
  for (const auto& n : names) {
    const mcpClient& c = **lookupClient(n);
    // Probes run in sequence, each with its own limit, so the waits of several slow clients add
    // up.
    const Probe p = probeClient(ctx.processes, app::toolLaunchEnv(ctx), c, opts.probeLimit);
    const State& s = states.at(p);
    std::string detail;
    if (p == Probe::Registered) {
      detail = clientConfigPath(ctx, c);
      ++registered;
    } else if (p == Probe::NotRegistered) {
      detail = i18n::Tf("mcp.status.run_install_hint", {n});
    } else if (p == Probe::NotOnPath) {
      detail = c.InstallHint;
    }
    std::string cell = " " + s.text;
    // Pads before the badge is styled, so the cells come out equally wide: with badgeW 14, a text
    // of 10 columns gets 4 spaces, plus one on either side, making 16.
    for (std::size_t w = base::displayWidth(s.text); w < badgeW; ++w) cell += ' ';
    ctx.out << "  " << style::Badge(cell + " ", s.kind) << "  " << n << std::string(nameW - n.size(), ' ') << "  "
            << detail << "\n";
  }
  ctx.out << "\n" << i18n::Tf("mcp.status.registered_count", {registered, names.size()}) << "\n";
  // The table is already printed by now; the error makes the command fail, so a script can test
  // whether the server is registered anywhere.
  if (registered == 0) return base::Error::New(i18n::T("mcp.status.none_registered"));
  return {};
}

}  // namespace tollvane::cmd
