// The choice of the client's own default relay key: a picker over the
// account's enabled tokens, then, under the credentials lock and only while
// the same identity is signed in, the chosen key cached in credentials.json.
#include <ostream>

#include "base/gofmt.h"
#include "cli/app/presentation.h"
#include "cli/cmd/frame/frame.h"
#include "cli/cmd/token/token.h"
#include "cli/internal/credentiallock/relay_key_locked.h"
#include "cli/internal/i18n/i18n.h"
#include "sdk/api/relay_key.h"

namespace tollvane::cmd::token {

namespace {

// The account's automatic key: enabled, group exactly "auto", not system-managed.
bool isAutoKey(const api::TokenSummary& t) {
  return t.Status == api::kTokenStatusEnabled && t.Group == "auto" && !t.SystemManaged;
}

}  // namespace

Choices enabledTokenChoices(const std::vector<api::TokenSummary>& tokens, std::int64_t currentID) {
  Choices c;
  std::int64_t autoID = 0;
  std::vector<const api::TokenSummary*> others;
  for (const auto& t : tokens) {
    if (t.Status != api::kTokenStatusEnabled) continue;
    if (isAutoKey(t)) {
      if (autoID == 0) autoID = t.ID;
      continue;
    }
    others.push_back(&t);
  }
  c.entries.push_back({autoID, i18n::T("token.auto_name"), true});
  std::string autoLabel = i18n::T("token.auto_choice");
  if (autoID != 0 && autoID == currentID) autoLabel += "  " + i18n::T("token.current");
  c.labels.push_back(autoLabel);
  for (const auto* t : others) {
    const std::string group = frame::clean(t->Group);
    std::string label = base::goSprintf(
        "%s  [#%d, group=%s]", {frame::clean(t->Name), t->ID, group.empty() ? i18n::T("token.label.auto") : group});
    if (t->ID == currentID) {
      label += "  " + i18n::T("token.current");
      c.preselected = static_cast<int>(c.entries.size());
    }
    c.entries.push_back({t->ID, t->Name, false});
    c.labels.push_back(std::move(label));
  }
  return c;
}

base::Error runSwitch(app::Context& ctx, const app::Words& words) {
  if (base::Error e = base::noPositional(words)) return e;
  auto s = frame::newSession(ctx);
  if (!s.ok()) return s.error();
  const config::Credentials before = s->creds;
  auto tokens = api::ListEnabledTokens(s->client, ctx.call());
  if (!tokens.ok()) return frame::classifyErr(tokens.error());
  const Choices choices = enabledTokenChoices(*tokens, before.RelayKeyTokenID);
  auto picked = ctx.prompter.pick(i18n::T("token.pick_key"), choices.labels, choices.preselected);
  if (!picked.ok()) return picked.error();
  const relayKeyChoice& choice = choices.entries.at(static_cast<std::size_t>(*picked));

  auto release = credentiallock::acquire(ctx.config, std::chrono::milliseconds(0),
                                         credentiallock::waitingNotice([&ctx](std::string_view line) { ctx.err << line << "\n"; }),
                                         ctx.stop);
  if (!release.ok()) return release.error();
  credentiallock::LockScope lock{*release};
  auto now = ctx.config.Load();
  if (!now.ok()) return now.error();
  if (now->APIBase != before.APIBase || now->UserID != before.UserID || now->AccessToken != before.AccessToken)
    return base::Error::New("credentials changed while selecting a relay key; retry the command");
  if (choice.Auto) {
    if (base::Error e = api::SelectAutoRelayKey(ctx.call(), ctx.config, &*now, app::clientOptions(ctx)).err)
      return frame::classifyErr(e);
  } else if (base::Error e = api::SelectRelayKey(ctx.call(), ctx.config, &*now, choice.TokenID,
                                                 app::clientOptions(ctx))) {
    return frame::classifyErr(e);
  }
  lock.release();
  ctx.out << i18n::Tf("token.switched", {choice.Auto ? choice.Name : frame::clean(choice.Name)}) << "\n";
  return {};
}

}  // namespace tollvane::cmd::token
