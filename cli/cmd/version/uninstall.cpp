/*
 * Removes the client's folders, its binary and the credentials it left in other tools' files.
 * Uninstall parses the flags, has buildUninstallPlan gather paths and state, prints the plan, and
 * after a dry-run check and a confirmation passes the same plan to executeUninstallPlan. The keep
 * flags travel inside the plan, so what is shown and what is done follow the same choices. A
 * folder that cannot be removed stops the run with an error, while trouble with the proxy or the
 * binary is only printed.
 */
#include "cli/cmd/version/uninstall.h"

#include <filesystem>
#include <ostream>

#include "base/flags.h"
#include "base/gofmt.h"
#include "base/platform/system.h"
#include "cli/cmd/auth/logout.h"
#include "cli/cmd/version/install_method.h"
#include "cli/cmd/version/upgrade.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::cmd {

namespace fs = std::filesystem;

namespace {

bool present(const std::string& p) {
  if (p.empty()) return false;
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link still counts as present and can be
  // removed. A path whose status cannot be read counts as absent.
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

void keepLine(app::Context& ctx, const std::string& shown, const std::string& reasonKey) {
  ctx.out << base::goSprintf("  %s %s  (%s)\n", {i18n::T("uninstall.plan_keep_marker"), shown, i18n::T(reasonKey)});
}

void removeLine(app::Context& ctx, const std::string& shown) {
  ctx.out << base::goSprintf("  %s %s\n", {i18n::T("uninstall.plan_remove_marker"), shown});
}

void removedLine(app::Context& ctx, const std::string& path) {
  ctx.out << base::goSprintf("  %s %s\n", {i18n::T("uninstall.removed_marker"), path});
}

std::string shownDir(const std::string& p) {
  if (present(p)) return p;
  return base::goSprintf("%s  (%s)", {p, i18n::T("uninstall.plan_already_gone")});
}

base::Error removeDir(app::Context& ctx, const std::string& path) {
  // Sampled before the removal, because removeTree also succeeds on a missing path and the
  // "removed" line should appear only for something that was there.
  const bool existed = present(path);
  if (base::Error e = removeTree(path)) return base::errorf("remove %s: %w", {path, e});
  if (existed) removedLine(ctx, path);
  return {};
}

}  // namespace

// Stands in when the SanitizerControl has no stop function. It stops nothing and always returns an
// error, which executeUninstallPlan prints before going on.
base::Error leaveStandingSanitizer(app::Context&) {
  return base::Error::New("this build cannot verify the running proxy; stop it by hand");
}

base::Result<std::string> uninstallDataDir(const app::Context& ctx) {
  // XDG_DATA_HOME=/data gives /data/tollvane; without it, a home of /home/u gives
  // /home/u/.local/share/tollvane. An empty variable counts as unset.
  if (std::string xdg = ctx.env.get("XDG_DATA_HOME").value_or(""); !xdg.empty())
    return (fs::path(xdg) / "tollvane").string();
  const std::string home = platform::homeDirFrom(ctx.env.get("HOME")).string();
  if (home.empty()) return base::Error::New("$HOME is not defined");
  return (fs::path(home) / ".local" / "share" / "tollvane").string();
}

// Only gathers facts and removes nothing, so it also serves the dry run. Either folder failing to
// resolve ends the uninstall before a plan is shown; an unknown binary path does not.
base::Result<uninstallPlan> buildUninstallPlan(app::Context& ctx, bool keepConfig, bool keepData, bool keepBinary,
                                               const SanitizerControl& sanitizer) {
  uninstallPlan p;
  auto cfg = ctx.configDir();
  if (!cfg.ok()) return base::wrap(cfg.error(), "resolve config dir");
  p.configDir = cfg->string();
  auto data = uninstallDataDir(ctx);
  if (!data.ok()) return base::wrap(data.error(), "resolve data dir");
  p.dataDir = *data;
  p.binaryPath = ctx.hooks.update.executable();
  p.installMethod = p.binaryPath.empty() ? "unknown" : classifyExePath(p.binaryPath, installProbe(ctx));
  // A control without an isRunning function counts as no running proxy, and the stop step is then
  // skipped.
  p.proxyRunning = sanitizer.isRunning && sanitizer.isRunning();
  p.keepConfig = keepConfig;
  p.keepData = keepData;
  p.keepBinary = keepBinary;
  return p;
}

void renderUninstallPlan(app::Context& ctx, const uninstallPlan& p) {
  ctx.out << i18n::T("uninstall.plan_header") << "\n";
  if (p.proxyRunning) ctx.out << "  " << i18n::T("uninstall.plan_proxy_running") << "\n";
  for (const auto& [dir, keep] : {std::pair{p.configDir, p.keepConfig}, std::pair{p.dataDir, p.keepData}}) {
    if (keep) keepLine(ctx, shownDir(dir), "uninstall.plan_keep_reason_flag");
    else removeLine(ctx, shownDir(dir));
  }
  std::string shown;
  if (p.binaryPath.empty()) shown = i18n::T("uninstall.plan_binary_unknown");
  else if (!present(p.binaryPath))
    shown = base::goSprintf("%s  (%s)", {p.binaryPath, i18n::T("uninstall.plan_already_gone")});
  else shown = p.binaryPath;
  // The flag is tested before the install method, so a Homebrew binary under --keep-binary shows
  // the flag as its reason. executeUninstallPlan tests in the same order, and the two must stay in
  // step.
  if (p.keepBinary) keepLine(ctx, shown, "uninstall.plan_keep_reason_flag");
  else if (p.installMethod == "Homebrew") keepLine(ctx, shown, "uninstall.plan_keep_reason_brew");
  else removeLine(ctx, shown);
  ctx.out << "\n";
}

base::Error removeTree(const std::string& path) {
  if (!present(path)) return {};
  std::error_code ec;
  // remove_all does not follow symbolic links: if the path is a link, the link goes and its target
  // stays.
  fs::remove_all(path, ec);
  if (ec) return base::Error::New(ec.message());
  return {};
}

base::Error executeUninstallPlan(app::Context& ctx, const uninstallPlan& p, const SanitizerControl& sanitizer) {
  if (p.proxyRunning) {
    // A proxy that will not stop does not block the uninstall; the reason is printed and the
    // removal continues.
    base::Error e = sanitizer.stop ? sanitizer.stop(ctx) : leaveStandingSanitizer(ctx);
    if (e) ctx.out << base::goSprintf("  %s: %s\n", {i18n::T("uninstall.proxy_stop_failed"), e.message()});
  }
  // The relay key that launches wrote into the tools' own files goes even
  // when the configuration is kept: nothing outlives the uninstall with it.
  scrubToolCredentials(ctx);
  if (!p.keepConfig) {
    // Returning here leaves the data folder and the binary in place, so the command can be run
    // again. Folders already gone count as success on that second run.
    if (base::Error e = removeDir(ctx, p.configDir)) return e;
  }
  if (!p.keepData) {
    if (base::Error e = removeDir(ctx, p.dataDir)) return e;
  }
  if (!p.keepBinary) {
    // Homebrew keeps its own record of installed files, so the user gets the brew commands and the
    // binary is left alone.
    if (p.installMethod == "Homebrew") {
      ctx.out << "\n" << i18n::T("uninstall.hint_brew_header") << "\n";
      ctx.out << "  brew uninstall tollvane\n";
      ctx.out << base::goSprintf("  brew untap tollvane-ai/tap   # %s\n", {i18n::T("uninstall.hint_brew_untap_note")});
    } else if (!p.binaryPath.empty()) {
      const bool existed = present(p.binaryPath);
      std::error_code ec;
      fs::remove(p.binaryPath, ec);
      // A binary that is already gone is no failure: it prints neither the error nor the "removed"
      // line.
      if (ec && ec != std::errc::no_such_file_or_directory) {
        ctx.out << "  " << i18n::Tf("uninstall.binary_remove_failed", {ec.message()}) << "\n";
        ctx.out << "  " << i18n::Tf("uninstall.hint_binary_manual", {p.binaryPath}) << "\n";
      } else if (existed) {
        removedLine(ctx, p.binaryPath);
      }
      // This is the backup replaceExecutable leaves after a self-update. It is attempted even if
      // removing the binary failed, and its own result is ignored because the file often does not
      // exist.
      fs::remove(p.binaryPath + ".old", ec);
    } else {
      ctx.out << "\n" << i18n::T("uninstall.hint_binary_unknown") << "\n";
    }
  }
  ctx.out << "\n" << i18n::T("uninstall.done") << "\n";
  return {};
}

base::Error Uninstall(app::Context& ctx, const std::vector<std::string>& args, const SanitizerControl& sanitizer) {
  // This local name hides the std::filesystem alias for the rest of the function.
  base::FlagSet fs("uninstall");
  fs.setOutput(&ctx.err);
  bool* dryRun = fs.Bool("dry-run", false, "list what would be removed without touching anything");
  bool* yes = fs.Bool("yes", false, "skip the confirmation prompt");
  bool* y = fs.Bool("y", false, "alias for --yes");
  bool* keepConfig = fs.Bool("keep-config", false, "do not remove ~/.config/tollvane");
  bool* keepData =
      fs.Bool("keep-data", false,
              "do not remove ~/.local/share/tollvane (edge per-node data; future state under the tollvane namespace)");
  bool* keepBinary = fs.Bool("keep-binary", false, "do not remove the binary itself");
  // The flag pointers hold their defaults until Parse has run, so they are read only below this
  // line.
  if (base::Error e = fs.Parse(args)) return e;
  if (!fs.Args().empty())
    return base::Error::New(
        "usage: tollvane version uninstall [--dry-run] [--yes|-y] [--keep-config] [--keep-data] [--keep-binary]");
  auto plan = buildUninstallPlan(ctx, *keepConfig, *keepData, *keepBinary, sanitizer);
  if (!plan.ok()) return plan.error();
  renderUninstallPlan(ctx, *plan);
  // Placed after the plan is printed and before the prompt: a dry run shows the full plan, asks
  // nothing and changes nothing, even together with --yes.
  if (*dryRun) {
    ctx.out << i18n::T("uninstall.dry_run_footer") << "\n";
    return {};
  }
  if (!*yes && !*y) {
    auto answer = ctx.prompter.yesNo(i18n::T("uninstall.confirm"), false);
    if (!answer.ok()) return answer.error();
    // Declining is a normal outcome and returns success; only a prompt that fails returns an
    // error. Nothing has been removed in either case.
    if (!*answer) {
      ctx.out << i18n::T("uninstall.aborted") << "\n";
      return {};
    }
  }
  return executeUninstallPlan(ctx, *plan, sanitizer);
}

}  // namespace tollvane::cmd
