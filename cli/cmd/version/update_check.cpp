/*
 * Decides at start-up whether to offer an update, and keeps the record that limits how often it
 * looks and asks. `MaybePromptUpdate` drives the rest: it loads the record, refreshes it from the
 * release lookup unless a recent one failed, tests whether a question is due and then asks it. The
 * record travels by value through these steps and is written back after each change. Trouble with
 * the record or the lookup does not stop the command the user typed; only a finished upgrade makes
 * the result true.
 */
#include "cli/cmd/version/update_check.h"

#include <ostream>

#include "base/fs.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "cli/cmd/version/release_feed.h"
#include "cli/cmd/version/semver.h"
#include "cli/cmd/version/update.h"
#include "cli/cmd/version/upgrade.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::cmd {

namespace {

constexpr std::int64_t kRetryAfterFailure = 3600;  // seconds
constexpr std::int64_t kPromptInterval = 12 * 3600;

// The match is exact and looks at the command word alone, so flags or words after it have no
// influence.
bool neverPrompts(std::string_view w) {
  for (const char* x : {"update", "version", "--version", "-v", "mcp", "help", "--help", "-h"}) {
    if (w == x) return true;
  }
  return false;
}

std::int64_t nowSeconds(const app::Context& ctx) {
  return std::chrono::duration_cast<std::chrono::seconds>(ctx.clock.now().time_since_epoch()).count();
}

// A failed write is only a warning. The next start then reads the old times and may look up or ask
// again sooner than intended.
void saveOrWarn(app::Context& ctx, const updateCheckCache& c) {
  if (base::Error e = saveUpdateCheckCache(ctx, c))
    ctx.err << base::goSprintf("tollvane: update-check cache write failed: %v\n", {e});
}

}  // namespace

base::Result<std::filesystem::path> updateCheckCachePath(app::Context& ctx) {
  auto dir = ctx.configDir();
  if (!dir.ok()) return dir.error();
  return *dir / "update_check.json";
}

base::Result<std::optional<updateCheckCache>> loadUpdateCheckCache(app::Context& ctx) {
  auto path = updateCheckCachePath(ctx);
  if (!path.ok()) return path.error();
  // The read is capped at 1 MiB; a larger file is treated like a missing one and replaced at the
  // next save.
  auto text = base::readFile(*path, 1 << 20);
  if (!text.ok()) {
    if (base::is(text.error(), base::ErrNotExist)) return std::optional<updateCheckCache>();
    if (base::is(text.error(), base::ErrFileTooLarge)) return std::optional<updateCheckCache>();
    return text.error();
  }
  auto doc = base::parseJSON(*text);
  if (!doc.ok() || !doc->is_object()) return std::optional<updateCheckCache>();
  // A missing or null key keeps its default, so `{}` loads as a record of zeros and empty strings.
  // A key of the wrong type, such as a quoted number in checked_at, discards the whole record
  // instead of half of it.
  updateCheckCache c;
  bool valid = true;
  auto integer = [&](const char* key, std::int64_t& out) {
    if (!doc->contains(key) || (*doc)[key].is_null()) return;
    if (!(*doc)[key].is_number_integer()) valid = false;
    else out = (*doc)[key].get<std::int64_t>();
  };
  auto text_ = [&](const char* key, std::string& out) {
    if (!doc->contains(key) || (*doc)[key].is_null()) return;
    if (!(*doc)[key].is_string()) valid = false;
    else out = (*doc)[key].get<std::string>();
  };
  integer("checked_at", c.checked_at);
  integer("last_fetch_attempt_at", c.last_fetch_attempt_at);
  text_("latest_version", c.latest_version);
  text_("skipped_version", c.skipped_version);
  integer("last_prompted_at", c.last_prompted_at);
  if (!valid) return std::optional<updateCheckCache>();
  return std::optional<updateCheckCache>(c);
}

base::Error saveUpdateCheckCache(app::Context& ctx, const updateCheckCache& c) {
  auto path = updateCheckCachePath(ctx);
  if (!path.ok()) return path.error();
  base::Record r;
  r.set("checked_at", c.checked_at);
  r.optional("last_fetch_attempt_at", c.last_fetch_attempt_at);
  r.set("latest_version", c.latest_version);
  r.optional("skipped_version", c.skipped_version);
  r.optional("last_prompted_at", c.last_prompted_at);
  base::WriteOptions opt;
  opt.mode = 0600;
  opt.dirMode = 0700;
  return base::writeFileAtomic(*path, r.marshal(), opt);
}

updateCheckCache refreshUpdateCheckCacheSync(app::Context& ctx, const std::optional<updateCheckCache>& old) {
  const auto deadline = ctx.call().withTimeout(ctx.hooks.updateCheck.lookupTimeout);
  auto tag = ctx.hooks.updateCheck.fetch(ctx, deadline);
  // Read after the lookup, so the wait after a failure counts from its end and not from its start.
  const std::int64_t now = nowSeconds(ctx);
  updateCheckCache c = old.value_or(updateCheckCache{});
  // Set on success and failure alike, while checked_at moves only on success. A failed lookup thus
  // leaves checked_at behind, and `MaybePromptUpdate` recognises the failure by that gap.
  c.last_fetch_attempt_at = now;
  if (tag.ok()) {
    c.checked_at = now;
    c.latest_version = *tag;
    // A skip holds for one version: with 1.5.0 skipped, a lookup that finds 1.6.0 clears it and
    // the user can be asked again.
    if (c.skipped_version != *tag) c.skipped_version.clear();
  }
  saveOrWarn(ctx, c);
  return c;
}

bool updatePromptable(app::Context& ctx, const std::string& running, const std::optional<updateCheckCache>& c) {
  if (!c || c->latest_version.empty()) return false;
  if (compareSemver(running, c->latest_version) >= 0) return false;
  if (c->skipped_version == c->latest_version) return false;
  // Zero or less means never asked. After a question at second 1000, the next one is due from
  // 44200, which is 1000 plus 43200.
  return c->last_prompted_at <= 0 || nowSeconds(ctx) - c->last_prompted_at >= kPromptInterval;
}

bool handleUpdatePrompt(app::Context& ctx, const std::string& running, updateCheckCache c) {
  // The time is saved before the question is shown, so a user who breaks off at the prompt is
  // still not asked again at the next start.
  c.last_prompted_at = nowSeconds(ctx);
  saveOrWarn(ctx, c);
  const std::string title =
      i18n::Tf("update.notice", {running, c.latest_version}) + "\n" + i18n::T("update.choice_prompt");
  auto choice = ctx.prompter.pick(
      title, {i18n::T("update.choice_yes"), i18n::T("update.choice_later"), i18n::T("update.choice_skip")}, 0);
  if (!choice.ok()) return false;
  if (*choice == 0) {
    // Empty words mean no --check and no --dry-run. `updateRun` looks up the tag afresh, so it may
    // install a newer release than the one named in the question.
    auto ran = updateRun(ctx, {});
    if (!ran.ok()) {
      ctx.err << base::goSprintf("update: %v\n", {ran.error()});
      return false;
    }
    return *ran;
  }
  if (*choice == 2) {
    c.skipped_version = c.latest_version;
    saveOrWarn(ctx, c);
  }
  return false;
}

bool MaybePromptUpdate(app::Context& ctx, std::string_view commandWord) {
  // The cheap refusals come first, so scripts, excluded commands and dev builds cause no network
  // lookup and no cache access.
  if (!ctx.interactive()) return false;
  if (ctx.env.get("TOLLVANE_NO_UPDATE_CHECK").value_or("") == "1" || neverPrompts(commandWord)) return false;
  const std::string running = ctx.hooks.update.resolve().version;
  if (running == "dev") return false;
  auto loaded = loadUpdateCheckCache(ctx);
  std::optional<updateCheckCache> c = loaded.ok() ? *loaded : std::nullopt;
  // With checked_at 1000 and a failed attempt at 5000, lookups pause until 8600. After a success
  // both times are equal, so the next start looks up again. During the pause the older record is
  // still used and can lead to a question.
  const bool recentFailure = c && c->last_fetch_attempt_at > 0 && c->checked_at < c->last_fetch_attempt_at &&
                             nowSeconds(ctx) - c->last_fetch_attempt_at < kRetryAfterFailure;
  if (!recentFailure) c = refreshUpdateCheckCacheSync(ctx, c);
  if (!updatePromptable(ctx, running, c)) return false;
  return handleUpdatePrompt(ctx, running, *c);
}

}  // namespace tollvane::cmd
