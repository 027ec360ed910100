#include "cli/wiring/entry.h"

#include <ostream>

#include "base/flags.h"
#include "base/gofmt.h"
#include "cli/app/exit_status.h"
#include "cli/app/presentation.h"
#include "cli/cmd/auth/machine_error.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/cliout/service_failure.h"
#include "cli/internal/cliprompt/interactive.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/style/style.h"
#include "cli/wiring/command_table.h"
#include "cli/wiring/launcher.h"
#include "cli/wiring/routers.h"
#include "cli/wiring/services.h"
#include "sdk/config/config.h"

namespace tollvane::app {

namespace {

constexpr int kOK = 0, kError = 1, kUsage = 2;

bool isDesktopCommand(const std::string& w) {
  return w == "desktop-install-tool" || w == "desktop-benchmark-agent" || w == "desktop-benchmark-upload" ||
         w == "desktop-benchmark-catalog";
}

base::Error runDesktop(Context& ctx, const std::string& w, const Words& rest) {
  if (w == "desktop-install-tool") return svc::installTool(ctx, rest);
  if (w == "desktop-benchmark-agent") return svc::benchmarkAgent(ctx, rest);
  if (w == "desktop-benchmark-upload") return svc::benchmarkUpload(ctx, rest);
  return svc::benchmarkCatalog(ctx, rest);
}

// A run that was stopped (Ctrl+C) and failed ends as an interrupted program
// does: with its status and no error line.
bool interrupted(const Context& ctx, const base::Error& e) { return e && ctx.stop.stop_requested(); }

// The launcher's own run (no update prompt), with its error line.
int launcher(Context& ctx, const std::vector<Command>& table) {
  if (base::Error e = runLauncher(ctx, table)) {
    if (interrupted(ctx, e)) return kInterruptedStatus;
    ctx.err << errorLine(e);
    return kError;
  }
  return kOK;
}

}  // namespace

std::string errorLine(const base::Error& err) {
  // The desktop app reads a machine command's failure as one line.
  const bool machine = base::as<cmd::MachineError>(err) != nullptr;
  // A service that could not be reached, or that answered with something
  // else than its JSON, is said in words first; the chain follows for
  // whoever looks into it.
  const std::string text = machine ? cliout::Sanitize(err.message()) : cliout::FailureText(err);
  return i18n::T("common.error_prefix") + ": " + text + "\n";
}

void resolveLanguage(Context& ctx) {
  std::string choice;
  if (auto s = ctx.config.LoadSettings(); s.ok() && !s->Language.empty()) choice = s->Language;
  else choice = i18n::DetectFrom([&env = ctx.env](const std::string& name) { return env.get(name); });
  // An unknown name gives English.
  const std::string code = i18n::normalize(choice);
  ctx.language = code.empty() ? "en" : code;
}

std::string usageCommandList(bool admin) {
  std::vector<const Command*> visible;
  std::size_t w = 0;
  for (const auto& c : commands()) {
    if (c.adminOnly && !admin) continue;
    visible.push_back(&c);
    w = std::max(w, c.name.size());
  }
  std::string out;
  for (const auto& group : menuSectionOrder()) {
    bool any = false;
    for (const Command* c : visible) {
      if (commandGroup(c->name) != group) continue;
      if (!any) out += "\n" + groupTitle(group) + "\n";
      any = true;
      const std::string suffix = c->hasSubMenu() ? " <sub>" : "";
      const std::size_t pad = w - c->name.size() - suffix.size() + 6;
      out += "  " + style::Bold(c->name) + suffix + std::string(pad, ' ') + "  " + commandDesc(*c) + "\n";
    }
  }
  return out;
}

std::string renderUsage(const config::Store& store) {
  auto creds = store.Load();
  const bool admin = creds.ok() && creds->IsAdmin();
  return style::Emph(i18n::T("launcher.usage_header") + "\n" + usageCommandList(admin) +
                     i18n::T("launcher.usage_footer") + "\n");
}

int Main(Context& ctx, const Words& args) { return Main(ctx, args, commands()); }

int Main(Context& ctx, const Words& args, const std::vector<Command>& table) {
  resolveLanguage(ctx);
  const PresentationScope shown(ctx);

  if (args.empty()) {
    if (!ctx.interactive()) {
      ctx.out << renderUsage(ctx.config);
      return kUsage;
    }
    if (svc::maybePromptUpdate(ctx, "")) return kOK;
    return launcher(ctx, table);
  }

  const std::string& first = args[0];
  const Words rest(args.begin() + 1, args.end());

  if (first == "__tmux-use-wrapper") {
    ctx.err << errorLine(base::Error::New(i18n::T("use.tmux_windows_unsupported")));
    return kError;
  }
  if (isDesktopCommand(first)) {
    // No update prompt, no launcher, no help exit: any error is a failure.
    SubcommandScope path(ctx, first);
    if (base::Error e = runDesktop(ctx, first, rest)) {
      if (interrupted(ctx, e)) return kInterruptedStatus;
      ctx.err << errorLine(e);
      return kError;
    }
    return kOK;
  }
  if (isHelpWord(first)) {
    ctx.out << renderUsage(ctx.config);
    return kOK;
  }
  if (first == "--version" || first == "-v") {
    (void)Version(ctx, {});
    return kOK;
  }
  const Command* row = findCommandIn(table, first);
  if (row == nullptr) {
    ctx.err << base::goSprintf("unknown command %q\n\n%s", {first, renderUsage(ctx.config)});
    return kUsage;
  }
  const bool reentry = rest.size() == 1 && rest[0] == "--tollvane-tmux-reentry";
  if (!reentry && svc::maybePromptUpdate(ctx, first)) return kOK;

  SubcommandScope path(ctx, first);
  base::Error e = svc::dispatchInteractive(ctx, rest, *row);
  if (!e || base::is(e, base::ErrHelp)) return kOK;
  if (const auto* exit = base::as<ExitStatus>(e)) return exit->status;
  if (interrupted(ctx, e)) return kInterruptedStatus;
  // A cancelled picker or the end of input returns the user to the launcher.
  if (ctx.interactive() && isQuietEnd(e)) return launcher(ctx, table);
  ctx.err << errorLine(e);
  return kError;
}

}  // namespace tollvane::app
