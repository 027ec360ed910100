/*
 * Carries out an update that the user asked for: it looks up the newest release tag, compares it
 * with the running version and hands over to the upgrade function that fits how the executable was
 * installed. The comparison settles most of the flow, since dev builds, newer builds and equal
 * versions leave before an install method is looked for. The boolean result serves callers that
 * must know whether an upgrade ran; `Update` drops it and passes on the error alone.
 */
#include "cli/cmd/version/update.h"

#include <ostream>

#include "base/deployment.h"
#include "base/flags.h"
#include "base/gofmt.h"
#include "cli/app/exit_status.h"
#include "cli/cmd/version/install_method.h"
#include "cli/cmd/version/release_feed.h"
#include "cli/cmd/version/release_notes.h"
#include "cli/cmd/version/semver.h"
#include "cli/cmd/version/upgrade.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::cmd {

base::Result<bool> updateRun(app::Context& ctx, const std::vector<std::string>& words) {
  base::FlagSet fs("update");
  fs.setOutput(&ctx.err);
  bool* check = fs.Bool("check", false,
                        "exit 0 if up-to-date, 1 if a newer version exists, 2 if the latest version could not be "
                        "checked (the reason on standard error); no other output");
  bool* dryRun = fs.Bool("dry-run", false, "print the upgrade command instead of running it");
  if (base::Error e = fs.Parse(words)) return e;
  if (base::Error e = base::noPositional(fs.Args())) return e;

  // One ten-second deadline is shared by the tag lookup and the later changelog lookup, so a slow
  // first call leaves less time for the second.
  const auto deadline = ctx.call().withTimeout(std::chrono::seconds(10));
  auto tag = fetchLatestTag(ctx, deadline);
  if (!tag.ok()) {
    if (*check) {
      ctx.err << base::goSprintf("could not check latest version: %v\n", {tag.error()});
      return app::exitWith(2);
    }
    return base::wrap(tag.error(), "check latest version");
  }
  const version::Resolved running = ctx.hooks.update.resolve();
  // "dev" is no version number, so this case must leave before compareSemver. Under --check it
  // counts as up to date.
  if (running.version == "dev") {
    if (*check) return false;
    ctx.out << i18n::Tf("update.dev_build_intro", {running.commit, *tag}) << "\n";
    ctx.out << i18n::T("update.rebuild_header") << "\n" << i18n::T("update.rebuild_cmd") << "\n\n";
    ctx.out << i18n::T("update.switch_header") << "\n";
    ctx.out << i18n::Tf("update.switch_cmd_brew", {deployment::kHomebrewFormula}) << "\n";
    ctx.out << i18n::Tf("update.switch_cmd_go", {deployment::kModulePath}) << "\n";
    return false;
  }
  // Negative means the running version is older: 1.4.0 against 1.5.0 gives a value below zero,
  // which --check turns into status 1.
  const int cmp = compareSemver(running.version, *tag);
  if (*check) {
    if (cmp < 0) return app::exitWith(1);
    return false;
  }
  if (cmp > 0) {
    ctx.out << "\n" << i18n::Tf("update.prerelease", {running.version, *tag}) << "\n";
    ctx.out << i18n::T("update.nothing_to_do") << "\n";
    return false;
  }
  if (cmp == 0) {
    ctx.out << "\n" << i18n::Tf("update.up_to_date", {running.version}) << "\n";
    return false;
  }
  const std::string exe = ctx.hooks.update.executable();
  // Without a path there is nothing to classify; "unknown" then falls through the chain below to
  // the manual instructions.
  const std::string method = exe.empty() ? "unknown" : classifyExePath(exe, installProbe(ctx));
  ctx.out << "\n" << i18n::Tf("update.update_available", {running.version, *tag}) << "\n";
  renderChangelog(ctx, changelogRelease(ctx, deadline, *tag));
  ctx.out << i18n::Tf("update.install_method", {methodDisplayName(method)}) << "\n\n";
  base::Error e;
  if (method == "Homebrew") e = runBrewUpgrade(ctx, *dryRun);
  else if (method == "go install") e = runGoInstallUpgrade(ctx, *dryRun);
  else if (method == "script") e = runInstallScriptUpgrade(ctx, *dryRun, *tag);
  else {
    printUnknownInstallHint(ctx, *tag);
    return false;
  }
  if (e) return e;
  // A dry run also gets here without an error, but it has only printed its command, so it must not
  // count as an upgrade.
  return !*dryRun;
}

base::Error Update(app::Context& ctx, const std::vector<std::string>& words) {
  auto r = updateRun(ctx, words);
  return r.ok() ? base::Error() : r.error();
}

}  // namespace tollvane::cmd
