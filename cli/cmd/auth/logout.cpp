#include "cli/cmd/auth/logout.h"

#include <chrono>
#include <ostream>

#include "base/flags.h"
#include "base/fs.h"
#include "base/platform/process.h"
#include "cli/app/launch_env.h"
#include "cli/cmd/auth/lock_scope.h"
#include "cli/internal/credentiallock/relay_key_locked.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/tools/deepseek_harness.h"
#include "cli/internal/tools/homes.h"
#include "cli/internal/tools/writers.h"
#include "sdk/config/config.h"

namespace tollvane::cmd {

namespace fs = std::filesystem;

namespace {

// Persistent homes of tool launches that hold the relay key in their own
// configuration, relative to the configuration directory.
constexpr const char* kToolHomes[] = {"codex-home", "hermes-home"};

struct Scrubber {
  const char* label;
  base::Error (*run)(const tools::LaunchEnv&);
};
const Scrubber kScrubbers[] = {{"DeepSeek Harness", &tools::ScrubDeepSeekHarnessCredential}};

void warn(app::Context& ctx, const std::string& what, const std::string& err) {
  ctx.out << i18n::Tf("logout.cached_key_warn", {what, err}) << "\n";
}

// Removes a tree below `root` without following a link; a missing tree is
// no failure.
std::string removeTree(const fs::path& root, const fs::path& relative) {
  if (base::Error e = base::removeTreeBelow(root, relative)) return e.message();
  std::error_code ec;
  if (fs::symlink_status(root / relative, ec).type() != fs::file_type::not_found) return "still present";
  return "";
}

}  // namespace

std::vector<fs::path> removeAbandonedPreparedHomes(const fs::path& sessionsDir, const config::Store& store,
                                                   const std::function<bool(int)>& alive) {
  std::vector<fs::path> left;
  if (tools::refuseLinkedPreparedHomeRoot(sessionsDir)) return left;
  std::error_code ec;
  fs::directory_iterator it(sessionsDir, ec);
  if (ec) return left;
  const auto now = fs::file_time_type::clock::now();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    if (!it->is_directory(sec) || it->is_symlink(sec)) continue;
    const fs::path home = it->path();
    const std::vector<int> owners = tools::readPreparedHomeOwners(home);
    bool abandoned;
    if (owners.empty()) {
      // A home is created a moment before its owner record; leave young ones.
      auto mtime = it->last_write_time(sec);
      abandoned = !sec && now - mtime > std::chrono::minutes(1);
    } else {
      abandoned = true;
      for (int pid : owners) {
        if (alive(pid)) abandoned = false;
      }
    }
    if (!abandoned) continue;
    (void)tools::removePreparedCodexProfile(home, store);
    if (!removeTree(sessionsDir, home.filename()).empty()) left.push_back(home);
  }
  return left;
}

void scrubToolCredentials(app::Context& ctx) {
  auto dir = ctx.configDir();
  if (!dir.ok()) return;
  for (const char* name : kToolHomes) {
    const fs::path p = *dir / name;
    if (std::string err = removeTree(*dir, name); !err.empty()) warn(ctx, p.string(), err);
  }
  const tools::LaunchEnv env = app::toolLaunchEnv(ctx);
  for (const auto& s : kScrubbers) {
    if (base::Error e = s.run(env)) warn(ctx, s.label, e.message());
  }
  // Prepared homes of launches that have ended keep a relay key in clear
  // text; a sign-out must not leave it behind. Running launches keep theirs.
  const fs::path sessions = *dir / "sessions";
  if (base::Error e = tools::refuseLinkedPreparedHomeRoot(sessions)) {
    warn(ctx, sessions.string(), e.message());
    return;
  }
  for (const fs::path& p : removeAbandonedPreparedHomes(sessions, ctx.config, env.probes().processAlive)) {
    warn(ctx, p.string(), "could not remove");
  }
}

base::Error Logout(app::Context& ctx, const std::vector<std::string>& args) {
  base::FlagSet fs("logout");
  if (base::Error e = fs.Parse(args)) return e;
  if (!fs.Args().empty()) return base::Error::New("usage: tollvane auth logout");
  // The tools' copies of the key go first and the session last: a sign-out
  // cut short (killed, a full disk) leaves the user signed in, so running it
  // again finishes it, rather than signed out with keys left behind.
  scrubToolCredentials(ctx);
  {
    // The lock covers credentials.json only: the scrub reads and writes the
    // tools' own files, which the lock does not guard, and every other
    // command would wait for it.
    auto release = credentiallock::acquireCredentialLock(ctx.config, credentiallock::waitingNotice(warnTo(ctx.err)),
                                                         ctx.stop);
    if (!release.ok()) return release.error();
    LockScope unlock{*release};
    if (base::Error e = ctx.config.Delete()) return e;
  }
  ctx.out << i18n::T("logout.done") << "\n";
  return {};
}

}  // namespace tollvane::cmd
