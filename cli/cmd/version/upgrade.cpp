/*
 * Brings a newer client onto the machine in the way it was first installed, or prints what to do
 * by hand. Each upgrade function shows its command or URL before acting, stops at the first
 * failing step with an error that names it, and confirms only after success. With dryRun set it
 * prints the same command or URL and returns before it starts a program or a download. Package
 * managers and the Windows script run as child processes, whereas other systems replace the
 * executable from within this process.
 */
#include "cli/cmd/version/upgrade.h"

#include <ostream>

#include "base/deployment.h"
#include "base/gofmt.h"
#include "base/platform/os.h"
#include "base/platform/process.h"
#include "cli/cmd/version/install_method.h"
#include "cli/cmd/version/release_feed.h"
#include "cli/cmd/version/signed_release.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::cmd {

namespace {

std::string S(std::string_view v) { return std::string(v); }

// Runs a program on the client's own console and waits for it.
base::Error runAndWait(app::ProcessRunner& procs, const std::string& program, const std::vector<std::string>& args) {
  platform::SpawnOptions opt;
  opt.argv = {program};
  opt.argv.insert(opt.argv.end(), args.begin(), args.end());
  auto child = procs.spawn(opt);
  if (!child.ok()) return child.error();
  auto st = child->wait();
  if (!st.ok()) return st.error();
  // A signal is checked first, because a child ended by one has no exit code of its own to report.
  // Either error keeps the caller from printing the confirmation.
  if (st->signal) return base::errorf("signal: %d", {st->signal});
  if (st->code != 0) return base::errorf("exit status %d", {st->code});
  return {};
}

void done(app::Context& ctx) { ctx.out << "\n" << i18n::T("update.done_confirm") << "\n"; }

base::Error run(app::Context& ctx, const std::string& program, const std::vector<std::string>& args) {
  // The child writes to the same console, so buffered text such as "$ brew update" must go out
  // first or it could appear after the child's output.
  ctx.out.flush();
  return runAndWait(ctx.processes, program, args);
}

}  // namespace

std::string releaseAssetNameFor(std::string_view goos, std::string_view goarch) {
  if (platform::isWindows(goos)) return "tollvane_windows_" + S(goarch) + ".zip";
  return "tollvane_" + S(goos) + "_" + S(goarch) + ".tar.gz";
}

std::string installOneLiner() {
  // `irm` fetches the script and `iex` runs it. The upgrade and the manual hint share this text,
  // so the user is shown the line that would run.
  return "irm " + S(deployment::kDownloadMirror) + S(deployment::kInstallScriptPath) + " | iex";
}

base::Error runBrewUpgrade(app::Context& ctx, bool dryRun) {
  if (dryRun) {
    ctx.out << "  brew update && brew upgrade tollvane\n";
    return {};
  }
  ctx.out << "$ brew update\n";
  // Homebrew upgrades to what its local formula data lists, so that data is refreshed first; if
  // this fails, the upgrade is not tried.
  if (base::Error e = run(ctx, "brew", {"update"})) return base::wrap(e, "brew update");
  ctx.out << "\n$ brew upgrade tollvane\n";
  if (base::Error e = run(ctx, "brew", {"upgrade", "tollvane"})) return base::wrap(e, "brew upgrade tollvane");
  done(ctx);
  return {};
}

base::Error runGoInstallUpgrade(app::Context& ctx, bool dryRun) {
  // The Go tool resolves `@latest` itself. The tag shown to the user is not passed on, so a
  // release published in between would be installed instead.
  const std::string target = S(deployment::kModulePath) + "@latest";
  if (dryRun) {
    ctx.out << "  go install " << target << "\n";
    return {};
  }
  ctx.out << "$ go install " << target << "\n";
  if (base::Error e = run(ctx, "go", {"install", target})) return base::wrap(e, "go install");
  done(ctx);
  return {};
}

base::Error runInstallScriptUpgrade(app::Context& ctx, bool dryRun, const std::string& tag) {
  const std::string goos(platform::currentOS());
  if (platform::isWindows(goos)) {
    const std::string line = installOneLiner();
    if (dryRun) {
      ctx.out << "  " << line << "\n";
      return {};
    }
    ctx.out << "$ " << line << "\n";
    // -NoProfile keeps the user's PowerShell profile from running first and changing what the line
    // does. The tag is not passed here either.
    if (base::Error e = run(ctx, "powershell.exe", {"-NoProfile", "-Command", line}))
      return base::wrap(e, "install script");
    done(ctx);
    return {};
  }
  // The asset name is built from the system and architecture of this build, for example linux and
  // amd64 give tollvane_linux_amd64.tar.gz.
  const std::string url = releaseHost(ctx.env).download(tag, releaseAssetNameFor(goos, platform::currentArch()));
  if (dryRun) {
    ctx.out << "  " << url << "\n";
    return {};
  }
  ctx.out << "$ " << url << "\n";
  const std::string exe = ctx.hooks.update.executable();
  // This path is the file to be replaced, so an empty one ends the upgrade before the download
  // starts. A dry run has already returned and does not need it.
  if (exe.empty()) return base::Error::New("install script: the running executable cannot be found");
  // The archive may be large: its download gets a deadline of its own.
  const auto deadline = ctx.call().withTimeout(std::chrono::minutes(5));
  const ReleaseToInstall release{tag, url, "tollvane", ctx.hooks.update.resolve().version};
  if (base::Error e = installSignedRelease(ctx, deadline, release, exe, ctx.hooks.update.signingKey()))
    return base::wrap(e, "install script");
  done(ctx);
  return {};
}

void printUnknownInstallHint(app::Context& ctx, const std::string& tag) {
  const std::string goos(platform::currentOS()), arch(platform::currentArch());
  if (platform::isWindows(goos)) {
    ctx.out << i18n::T("update.cant_auto_windows") << "\n";
    ctx.out << i18n::T("update.hint_script_windows") << "\n";
    ctx.out << "  " << installOneLiner() << "\n\n";
  } else {
    ctx.out << i18n::T("update.cant_auto") << "\n";
    ctx.out << i18n::T("update.hint_brew") << "\n";
    ctx.out << "  brew install " << deployment::kHomebrewFormula << "\n\n";
  }
  ctx.out << i18n::Tf("update.hint_direct", {goos, arch}) << "\n";
  std::string exe = ctx.hooks.update.executable();
  // The fallback is only text for the user; nothing here opens this path, and the tilde is left
  // for the shell to expand.
  if (exe.empty()) exe = "~/.local/bin/tollvane";
  ctx.out << i18n::Tf("update.hint_direct_replace", {exe}) << "\n";
  const ReleaseHost host = releaseHost(ctx.env);
  // Built from the same host, tag and asset name as the automatic upgrade outside Windows, so both
  // lead to the same archive.
  ctx.out << "  " << host.download(tag, releaseAssetNameFor(goos, arch)) << "\n";
  ctx.out << "\n" << i18n::Tf("update.release_notes", {host.tagPage(tag)}) << "\n";
}

}  // namespace tollvane::cmd
