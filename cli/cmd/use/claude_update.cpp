#include "cli/cmd/use/claude_update.h"

#include <atomic>
#include <boost/beast/http/status.hpp>
#include <mutex>
#include <thread>

#include "base/context.h"
#include "base/deployment.h"
#include "base/fs.h"
#include "base/gofmt.h"
#include "base/http.h"
#include "base/json.h"
#include "base/platform/interrupt.h"
#include "base/platform/process.h"
#include "base/strings.h"
#include "cli/app/launch_env.h"
#include "cli/cmd/version/semver.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/tools/install.h"
#include "cli/internal/tools/search.h"
#include "cli/internal/tools/tool.h"
#include "sdk/api/decode_lenient.h"

namespace tollvane::cmd {

namespace fs = std::filesystem;

namespace {

// Claude Code's vendor publishes its releases below this address; the
// service's own mirror carries the same answer.
constexpr std::string_view kClaudeReleaseBase =
    "https://storage.googleapis.com/claude-code-dist-86c565f3-f756-42ad-8dfa-d59b1c096819";
constexpr std::int64_t kFailedFetchQuiet = 60 * 60;    // no new fetch within an hour of a failed one
constexpr std::int64_t kOfferInterval = 12 * 60 * 60;  // one version offered at most this often
constexpr std::size_t kLatestBodyLimit = 128;
constexpr std::uintmax_t kCacheFileLimit = 64 * 1024;

// "404 Not Found": the code and its standard reason.
std::string statusLine(int code) {
  const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(code));
  return std::to_string(code) + (reason.empty() ? "" : " " + std::string(reason));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::int64_t unixSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

ClaudeUpdateSources defaultClaudeUpdateSources() {
  ClaudeUpdateSources s;
  s.latestURLs = {std::string(kClaudeReleaseBase) + "/claude-code-releases/latest",
                  std::string(deployment::kDownloadMirror) + "/claude-code/latest"};
  return s;
}

std::optional<std::string> claudeVersionIn(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!isDigit(text[i]) || (i > 0 && isDigit(text[i - 1]))) continue;
    std::size_t j = i;
    bool ok = true;
    for (int part = 0; part < 3 && ok; ++part) {
      if (part > 0) {
        ok = j < text.size() && text[j] == '.';
        ++j;
      }
      const std::size_t from = j;
      while (ok && j < text.size() && isDigit(text[j])) ++j;
      ok = ok && j > from;
    }
    if (ok && (j == text.size() || !isDigit(text[j]))) return std::string(text.substr(i, j - i));
  }
  return std::nullopt;
}

base::Result<std::string> installedClaudeVersion(app::ProcessRunner& procs, const tools::LaunchEnv& env,
                                                 std::chrono::milliseconds timeout) {
  const tools::ExecSearch found = tools::resolveExecDirs(tools::Lookup("claude").value_or(nullptr), env);
  if (found.err) return found.err;
  platform::SpawnOptions opt;
  opt.argv = {found.path, "--version"};
  opt.argv0 = "claude";
  opt.in = platform::Stdio::Null;
  auto ran = procs.run(opt, timeout, {}, 64 * 1024);
  if (!ran) return ran.error();
  if (ran->timedOut) return base::Error::New("claude --version timed out");
  if (ran->status.shellStatus() != 0) {
    return base::errorf("claude --version: exit status %d", {ran->status.shellStatus()});
  }
  // Its standard output and error together.
  if (auto v = claudeVersionIn(ran->out + ran->err)) return *v;
  return base::Error::New("unrecognized Claude Code version output");
}

base::Result<std::string> latestClaudeVersionFromURL(app::Context& ctx, const std::string& url,
                                                     std::chrono::milliseconds timeout) {
  base::http::ClientOptions opts;
  opts.timeout = timeout;
  auto client = ctx.clients.plain(opts);
  auto resp = client->open(ctx.call().withTimeout(timeout), base::http::Request("GET", url));
  if (!resp) return resp.error();
  auto& body = *resp;
  if (body->status() != 200) {
    return base::Error::New("latest-version endpoint returned " + statusLine(body->status()));
  }
  auto head = body->readUpTo(kLatestBodyLimit);
  body->close();
  if (!head) return head.error();
  if (auto v = claudeVersionIn(*head)) return *v;
  return base::Error::New("latest-version endpoint returned an invalid version");
}

base::Result<std::string> latestClaudeVersion(app::Context& ctx, const ClaudeUpdateSources& sources) {
  std::string failures;
  for (const auto& url : sources.latestURLs) {
    auto v = latestClaudeVersionFromURL(ctx, url, sources.fetchTimeout);
    if (v) return v;
    if (!failures.empty()) failures += "\n";
    failures += base::goSprintf("%s: %v", {url, v.error()});
  }
  return base::errorf("Claude Code latest-version lookup failed: %w", {base::Error::New(failures)});
}

bool claudeUpdatePromptable(const std::string& installed, const std::string& newest,
                            const std::optional<claudeUpdateCheckCache>& cache, std::int64_t now) {
  if (installed.empty() || newest.empty() || compareSemver(installed, newest) >= 0) return false;
  if (!cache || cache->NotifiedVersion != newest) return true;
  return now - cache->LastNotifiedAt >= kOfferInterval;
}

claudeUpdateCheckCache recordClaudeUpdateFetch(const std::optional<claudeUpdateCheckCache>& cache,
                                               const std::string& newest, const base::Error& fetchErr,
                                               std::int64_t now) {
  claudeUpdateCheckCache c = cache.value_or(claudeUpdateCheckCache{});
  c.LastFetchAttemptAt = now;
  if (!fetchErr) {
    c.CheckedAt = now;
    c.LatestVersion = newest;
  }
  return c;
}

fs::path claudeUpdateCheckCachePath(app::Context& ctx) {
  auto dir = ctx.configDir();
  if (!dir) return {};
  return *dir / "claude_update_check.json";
}

std::optional<claudeUpdateCheckCache> loadClaudeUpdateCheckCache(app::Context& ctx) {
  const fs::path path = claudeUpdateCheckCachePath(ctx);
  if (path.empty()) return std::nullopt;
  auto text = base::readFile(path, kCacheFileLimit);
  if (!text) return std::nullopt;
  auto j = base::parseJSON(*text);
  if (!j || !j->is_object()) return std::nullopt;
  claudeUpdateCheckCache c;
  api::readLenient(*j, "checked_at", c.CheckedAt);
  api::readLenient(*j, "last_fetch_attempt_at", c.LastFetchAttemptAt);
  api::readLenient(*j, "latest_version", c.LatestVersion);
  api::readLenient(*j, "notified_version", c.NotifiedVersion);
  api::readLenient(*j, "last_notified_at", c.LastNotifiedAt);
  return c;
}

void saveClaudeUpdateCheckCache(app::Context& ctx, const claudeUpdateCheckCache& c) {
  const fs::path path = claudeUpdateCheckCachePath(ctx);
  if (path.empty()) return;
  base::Record r;
  r.optional("checked_at", c.CheckedAt)
      .optional("last_fetch_attempt_at", c.LastFetchAttemptAt)
      .optional("latest_version", c.LatestVersion)
      .optional("notified_version", c.NotifiedVersion)
      .optional("last_notified_at", c.LastNotifiedAt);
  base::WriteOptions opt;
  opt.mode = 0600;
  opt.dirMode = 0700;
  (void)base::writeFileAtomic(path, r.marshal(), opt);  // a cache that cannot be kept only costs a fetch
}

base::Result<bool> promptClaudeUpdate(app::Context& ctx, const std::string& installed, const std::string& newest) {
  const std::string title =
      i18n::Tf("use.claude_update_available", {installed, newest}) + "\n" + i18n::T("update.choice_prompt");
  auto picked = ctx.prompter.pick(title, {i18n::T("update.choice_yes"), i18n::T("update.choice_later")}, 0);
  if (!picked) return picked.error();
  return *picked == 0;
}

ClaudeUpdateRun runClaudeUpdateCommand(app::ProcessRunner& procs, const tools::LaunchEnv& env) {
  const tools::ExecSearch found = tools::resolveExecDirs(tools::Lookup("claude").value_or(nullptr), env);
  if (found.err) return {found.err, false};
  // Ctrl-C reaches the updater through the terminal; the client stays, ends
  // the updater if it is still running, and reports the interruption.
  auto catcher = platform::InterruptCatcher::start(8);
  platform::SpawnOptions opt;
  opt.argv = {found.path, "update"};
  opt.argv0 = "claude";
  auto child = procs.spawn(opt);
  if (!child) {
    if (catcher) (*catcher)->stop();
    return {child.error(), false};
  }
  std::atomic<bool> interrupted{false};
  std::mutex m;
  bool done = false;
  std::thread watcher;
  if (catcher) {
    watcher = std::thread([&, c = catcher->get()] {
      while (c->next()) {
        interrupted = true;
        std::lock_guard lock(m);
        if (!done) (void)child->kill();
      }
    });
  }
  auto status = child->wait();
  {
    std::lock_guard lock(m);
    done = true;
  }
  if (catcher) (*catcher)->stop();
  if (watcher.joinable()) watcher.join();
  base::Error err;
  if (!status) {
    err = status.error();
  } else if (!status->exited()) {
    err = base::Error::New("signal: " + platform::signalName(status->signal));
  } else if (status->code != 0) {
    err = base::errorf("exit status %d", {status->code});
  }
  if (interrupted && !err) err = base::Error::New("signal: interrupt");
  return {err, interrupted.load()};
}

base::Error runClaudeMirrorUpdate(app::Context& ctx) {
  auto tool = tools::Lookup("claude");
  if (!tool) return tool.error();
  // The install line downloads and runs the vendor's script: it is shown
  // whole before it runs, and runs only after the user chose to update.
  ctx.out << i18n::T("use.claude_update_mirror") << "\n  " << tools::InstallCommand(**tool) << "\n";
  ctx.out.flush();
  return ctx.launcher.install(**tool, app::toolLaunchEnv(ctx));
}

base::Error runClaudeUpdate(const ClaudeUpdateSlots& slots) {
  const ClaudeUpdateRun official = slots.officialUpdate();
  if (!official.err) return {};
  if (official.interrupted) return base::errorf("Claude Code update interrupted: %w", {official.err});
  if (base::Error mirror = slots.mirrorUpdate()) {
    return base::errorf("official Claude Code update failed (%v); mirror fallback failed: %w", {official.err, mirror});
  }
  return {};
}

void reportClaudeUpdateError(app::Context& ctx, const base::Error& err) {
  ctx.err << i18n::Tf("use.claude_update_failed", {err}) << "\n";
  ctx.err.flush();
}

ClaudeUpdateSlots defaultClaudeUpdateSlots(app::Context& ctx, const ClaudeUpdateSources& sources) {
  ClaudeUpdateSlots s;
  s.interactive = [&ctx] { return ctx.interactive(); };
  s.installedVersion = [&ctx, t = sources.versionTimeout] {
    return installedClaudeVersion(ctx.processes, app::toolLaunchEnv(ctx), t);
  };
  s.latestVersion = [&ctx, sources] { return latestClaudeVersion(ctx, sources); };
  s.prompt = [&ctx](const std::string& installed, const std::string& newest) {
    return promptClaudeUpdate(ctx, installed, newest);
  };
  s.officialUpdate = [&ctx] { return runClaudeUpdateCommand(ctx.processes, app::toolLaunchEnv(ctx)); };
  s.mirrorUpdate = [&ctx] { return runClaudeMirrorUpdate(ctx); };
  s.reportError = [&ctx](const base::Error& e) { reportClaudeUpdateError(ctx, e); };
  return s;
}

void maybeNotifyClaudeUpdate(app::Context& ctx, const std::string& toolName, const ClaudeUpdateSlots& slots) {
  if (base::toLowerASCII(toolName) != "claude" || !slots.interactive()) return;
  if (ctx.env.get("TOLLVANE_NO_UPDATE_CHECK") == "1") return;
  auto installed = slots.installedVersion();
  if (!installed || installed->empty()) return;

  std::optional<claudeUpdateCheckCache> cache = loadClaudeUpdateCheckCache(ctx);
  const std::int64_t now = unixSeconds(ctx.clock.now());
  std::string newest;
  if (cache && cache->CheckedAt < cache->LastFetchAttemptAt && now - cache->LastFetchAttemptAt < kFailedFetchQuiet) {
    newest = cache->LatestVersion;  // the last fetch failed a short while ago
  } else {
    auto fetched = slots.latestVersion();
    cache = recordClaudeUpdateFetch(cache, fetched ? *fetched : std::string(),
                                    fetched ? base::Error{} : fetched.error(), now);
    saveClaudeUpdateCheckCache(ctx, *cache);
    newest = cache->LatestVersion;
  }
  if (!claudeUpdatePromptable(*installed, newest, cache, now)) return;

  claudeUpdateCheckCache offered = cache.value_or(claudeUpdateCheckCache{});
  offered.NotifiedVersion = newest;
  offered.LastNotifiedAt = now;
  saveClaudeUpdateCheckCache(ctx, offered);

  auto chosen = slots.prompt(*installed, newest);
  if (!chosen || !*chosen) return;
  if (base::Error e = runClaudeUpdate(slots)) slots.reportError(e);
}

void maybeNotifyClaudeUpdate(app::Context& ctx, const std::string& toolName) {
  maybeNotifyClaudeUpdate(ctx, toolName, defaultClaudeUpdateSlots(ctx, defaultClaudeUpdateSources()));
}

}  // namespace tollvane::cmd
