/*
 * Runs the account's user commands: the overview, two-factor login, passkey and OAuth state, the
 * aff code and its transfers, the profile, the password and the notification channel. Run passes
 * the words to frame::dispatch, and handlers with sub-commands of their own peel off one word with
 * rest and branch again. Handlers report bad input as errors before the service request that would
 * change something, and wrap service failures with classifyErr. Changes that need consent go
 * through frame::confirm, where a "no" ends the run without an error. No state is shared between
 * handlers beyond the context they are given.
 */
#include "cli/cmd/account/user.h"

#include <ostream>

#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/qr/qr.h"
#include "sdk/api/account.h"
#include "sdk/api/profile.h"

namespace tollvane::cmd::user {

using app::Context;
using app::Words;
using base::Error;
using frame::classifyErr;
using frame::clean;

namespace {

// Stands in for a value in `user info` whose own request failed, so that one refused call does not
// cost the user the rest of the overview.
constexpr const char* kUnknown = "(unknown — N/A on CLI session)";

// Drops the first word. An empty list stays empty, since stepping past begin() there would be
// undefined.
Words rest(const Words& w) { return Words(w.begin() + (w.empty() ? 0 : 1), w.end()); }

// Zero and negative times both count as "has not happened".
std::string formatUnixOrNever(std::int64_t t) { return t > 0 ? frame::dateTime(t) : "never"; }

// ---- info ------------------------------------------------------------------

Error info(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "user info");
  auto client = frame::parsedClient(ctx, fs, words);
  if (!client.ok()) return client.error();
  const auto& c = *client;
  // The only request `info` cannot do without. A failure here ends the command, while the later
  // ones only change or drop their own line.
  auto self = api::GetSelf(c, ctx.call());
  if (!self.ok()) return classifyErr(self.error());
  std::ostream& out = ctx.out;
  out << i18n::Tf("user.account_header", {self->ID, clean(self->Username), clean(self->Email)}) << "\n";
  out << base::goSprintf("  role:           %d\n", {self->Role});
  out << base::goSprintf("  quota:          remain=%d  used=%d  requests=%d\n",
                         {self->Quota, self->UsedQuota, self->RequestCount});
  // Printed only when something is pending, so accounts without seller earnings do not see the
  // line.
  if (self->SellerQuota > 0) out << base::goSprintf("  seller earnings (pending): %d\n", {self->SellerQuota});

  if (auto tfa = api::Get2FAStatus(c, ctx.call()); !tfa.ok()) {
    out << base::goSprintf("  2fa:            %s\n", {kUnknown});
  } else {
    // Stays empty while 2FA is off. For a locked account with 3 codes left the line ends in
    // "enabled=true (LOCKED), backup codes remaining: 3".
    std::string suffix;
    if (tfa->Enabled)
      suffix = std::string(tfa->Locked ? " (LOCKED)" : "") +
               base::goSprintf(", backup codes remaining: %d", {tfa->BackupCodesRemaining});
    out << base::goSprintf("  2fa:            enabled=%v%s\n", {tfa->Enabled, suffix});
  }
  if (auto pk = api::GetPasskeyStatus(c, ctx.call()); !pk.ok()) {
    out << base::goSprintf("  passkey:        %s\n", {kUnknown});
  } else if (pk->Enabled) {
    out << base::goSprintf("  passkey:        registered (last used %s)\n", {formatUnixOrNever(pk->LastUsedAt)});
  } else {
    out << "  passkey:        not registered\n";
  }
  if (auto b = api::ListOAuthBindings(c, ctx.call()); !b.ok()) {
    out << base::goSprintf("  oauth bindings: %s\n", {kUnknown});
  } else if (b->empty()) {
    out << "  oauth bindings: (none)\n";
  } else {
    out << base::goSprintf("  oauth bindings: %d\n", {b->size()});
    for (const auto& x : *b)
      out << base::goSprintf("    - [#%d] %s (%s)\n", {x.ProviderID, clean(x.ProviderName), clean(x.ProviderSlug)});
  }
  // This line is optional: a failed request and an empty code both leave it out without a word.
  if (auto aff = api::GetAffCode(c, ctx.call()); aff.ok() && !aff->empty())
    out << base::goSprintf("  aff code:       %s\n", {clean(*aff)});
  return {};
}

// ---- 2fa -------------------------------------------------------------------

Error twoFAStatus(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "user 2fa");
  auto client = frame::parsedClient(ctx, fs, words);
  if (!client.ok()) return client.error();
  auto st = api::Get2FAStatus(*client, ctx.call());
  if (!st.ok()) return classifyErr(st.error());
  ctx.out << i18n::Tf("user.2fa_status", {st->Enabled, st->Locked}) << "\n";
  if (st->Enabled) {
    ctx.out << i18n::Tf("user.2fa_backup_remaining", {st->BackupCodesRemaining}) << "\n";
    // The hint appears with one code left as well as with none, so the user is told before the
    // last code is spent.
    if (st->BackupCodesRemaining <= 1) ctx.out << i18n::T("user.2fa_low_hint") << "\n";
  } else {
    ctx.out << i18n::T("user.2fa_disabled_msg") << "\n";
  }
  return {};
}

// Enrolment takes two requests: Setup2FA supplies the secret and the backup codes, and Enable2FA
// confirms them with a code made from that secret. Everything the user needs is printed between
// the two, because the code cannot be typed before the secret is known.
Error twoFAEnable(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "user 2fa enable");
  bool* noQR = fs.Bool("no-qr", false, "skip the terminal QR; show the secret to type instead");
  std::string* codeFlag = fs.String("code", "", "TOTP code (non-interactive: skip the prompt)");
  auto client = frame::parsedClient(ctx, fs, words);
  if (!client.ok()) return client.error();
  auto setup = api::Setup2FA(*client, ctx.call());
  if (!setup.ok()) return classifyErr(setup.error());
  std::ostream& out = ctx.out;
  out << i18n::T("user.2fa_enroll_intro") << "\n\n";
  // The QR is drawn only when both standard input and output are consoles; redirected output gets
  // just the secret. If the QR cannot be built, the run ends here, before the secret and backup
  // codes are printed, and --no-qr skips this step.
  if (!*noQR && ctx.interactive()) {
    out << i18n::T("user.2fa_scan_hint") << "\n\n";
    auto qr = qr::terminalQR(setup->QRCodeData);
    if (!qr.ok()) return qr.error();
    out << *qr << "\n";
  }
  out << i18n::Tf("user.2fa_secret", {setup->Secret}) << "\n\n";
  out << i18n::T("user.2fa_backup_intro") << "\n";
  for (const auto& c : setup->BackupCodes) out << "  " << c << "\n";
  out << "\n";
  std::string code = base::trimSpace(*codeFlag);
  // A blank --code counts as not given. Without a console there is nobody to ask, so the run ends
  // with an error, though the secret and codes above have already been printed.
  if (code.empty()) {
    if (!ctx.interactive()) return Error::New(i18n::T("user.2fa_enable_need_code"));
    auto answer = ctx.prompter.line(i18n::T("user.2fa_enter_code"), "");
    if (!answer.ok()) return answer.error();
    code = base::trimSpace(*answer);
    // Prompters may differ in how they treat a blank answer, so it is checked again before a
    // request is spent on it.
    if (code.empty()) return Error::New(i18n::T("user.2fa_enable_need_code"));
  }
  if (Error e = api::Enable2FA(*client, ctx.call(), code)) return classifyErr(e);
  out << i18n::T("user.2fa_enabled_ok") << "\n";
  return {};
}

// Shared body of `2fa disable` and `2fa backup`, which take the same single flag. `backup` picks
// the request: false turns 2FA off, true asks for a new set of backup codes and prints them.
// `name` and `help` only shape the flag set.
Error twoFACode(Context& ctx, const Words& words, const char* name, const char* help, bool backup) {
  base::FlagSet fs = frame::flagSet(ctx, name);
  std::string* code = fs.String("code", "", help);
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  // Checked before the client is made, so a forgotten flag is reported as such and not hidden
  // behind a session error.
  if (code->empty()) return Error::New("--code is required");
  auto client = frame::newClient(ctx);
  if (!client.ok()) return client.error();
  if (!backup) {
    if (Error e = api::Disable2FA(*client, ctx.call(), *code)) return classifyErr(e);
    ctx.out << i18n::T("user.2fa_disabled") << "\n";
    return {};
  }
  auto codes = api::RegenerateBackupCodes(*client, ctx.call(), *code);
  if (!codes.ok()) return classifyErr(codes.error());
  ctx.out << i18n::Tf("user.backup_regenerated", {codes->size()}) << "\n";
  for (const auto& c : *codes) ctx.out << "  " << c << "\n";
  return {};
}

// Chooses by the first word. Words it does not know go to twoFAStatus whole, first word included,
// so that flags such as those of a bare `2fa` are parsed there and a stray word is judged by that
// parse.
Error twoFA(Context& ctx, const Words& words) {
  if (words.empty()) return twoFAStatus(ctx, words);
  const std::string& w = words[0];
  if (app::isHelpWord(w)) {
    ctx.out << "tollvane account user 2fa [enable|disable|backup] — see 'tollvane account user help'\n";
    return {};
  }
  if (w == "enable") return twoFAEnable(ctx, rest(words));
  if (w == "disable") return twoFACode(ctx, rest(words), "user 2fa disable", "6-digit TOTP or backup code", false);
  if (w == "backup") return twoFACode(ctx, rest(words), "user 2fa backup", "6-digit TOTP (required)", true);
  return twoFAStatus(ctx, words);
}

// ---- passkey and oauth -----------------------------------------------------

Error passkey(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "user passkey");
  auto client = frame::parsedClient(ctx, fs, words);
  if (!client.ok()) return client.error();
  auto pk = api::GetPasskeyStatus(*client, ctx.call());
  if (!pk.ok()) {
    // The passkey status is gated on the dashboard's cookie session: a 401
    // here says nothing about the CLI session.
    if (const auto* a = base::as<api::APIError>(pk.error()); a && a->StatusCode == 401)
      return Error::New(i18n::T("user.passkey_dashboard_gated"));
    return classifyErr(pk.error());
  }
  // The last-used time can be missing for a registered passkey, which then reads "never".
  if (pk->Enabled) {
    ctx.out << i18n::Tf("user.passkey_registered_last_used", {formatUnixOrNever(pk->LastUsedAt)}) << "\n";
    ctx.out << i18n::T("user.passkey_use_dashboard") << "\n";
  } else {
    ctx.out << i18n::T("user.passkey_none") << "\n";
  }
  return {};
}

Error oauthList(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "user oauth list");
  auto client = frame::parsedClient(ctx, fs, words);
  if (!client.ok()) return client.error();
  auto b = api::ListOAuthBindings(*client, ctx.call());
  if (!b.ok()) return classifyErr(b.error());
  if (b->empty()) {
    ctx.out << i18n::T("user.no_bindings") << "\n";
    return {};
  }
  ctx.out << i18n::Tf("user.bindings_count", {b->size()}) << "\n";
  for (const auto& x : *b)
    ctx.out << base::goSprintf("  [#%d] %s (%s) — provider user id: %s\n",
                               {x.ProviderID, clean(x.ProviderName), clean(x.ProviderSlug), clean(x.ProviderUserID)});
  return {};
}

Error oauthUnbind(Context& ctx, const Words& words) {
  // Help is answered before the words are split, so it needs neither a provider id nor a session.
  if (!words.empty() && app::isHelpWord(words[0])) {
    ctx.out << i18n::T("user.oauth_usage") << "\n";
    return {};
  }
  // Separates the confirmation flag from the positional words, so that the flag is not counted as
  // a second provider id below.
  frame::YesSplit w = frame::splitYes(words);
  if (w.positional.empty()) return Error::New("usage: tollvane account user oauth unbind <provider_id>");
  if (w.positional.size() > 1)
    return base::errorf("expected %d positional argument(s), got %d", {1, w.positional.size()});
  // The id is checked before a client exists, so a mistyped one costs no request. An empty result
  // means the word was not a positive integer; the message quotes it as typed.
  auto id = frame::positiveInt(w.positional[0]);
  if (!id) return base::errorf("invalid provider id %q", {w.positional[0]});
  auto client = frame::newClient(ctx);
  if (!client.ok()) return client.error();
  auto go = frame::confirm(ctx, w.yes, "refusing to unbind without confirmation; pass -y to unbind non-interactively",
                           i18n::Tf("user.unbind_confirm", {*id}));
  if (!go.ok()) return go.error();
  // Declining is a normal outcome: nothing is sent, nothing more is printed here and the command
  // succeeds.
  if (!*go) return {};
  if (Error e = api::UnbindOAuth(*client, ctx.call(), *id)) return classifyErr(e);
  ctx.out << i18n::Tf("user.unbound", {*id}) << "\n";
  return {};
}

// A bare `oauth` prints the usage and still fails, so a script notices the missing sub-command;
// asking for help prints the same text and succeeds.
Error oauth(Context& ctx, const Words& words) {
  if (words.empty()) {
    ctx.out << i18n::T("user.oauth_usage") << "\n";
    return frame::missingSubcommand("tollvane account user oauth");
  }
  if (app::isHelpWord(words[0])) {
    ctx.out << i18n::T("user.oauth_usage") << "\n";
    return {};
  }
  if (words[0] == "list") return oauthList(ctx, rest(words));
  if (words[0] == "unbind") return oauthUnbind(ctx, rest(words));
  return frame::unknownSubcommand("user oauth", words[0]);
}

// ---- aff -------------------------------------------------------------------

base::Result<std::int64_t> validateAffTransferArgs(const Words& words, bool& yes) {
  // The consent flag is handed back through `yes` before any check, so it is set even when the
  // amount turns out to be invalid. The amount itself is the result, and it is positive whenever
  // the result is ok.
  frame::YesSplit w = frame::splitYes(words);
  yes = w.yes;
  if (w.positional.empty()) return Error::New(i18n::T("user.aff_transfer_usage"));
  if (w.positional.size() > 1)
    return base::errorf("expected %d positional argument(s), got %d", {1, w.positional.size()});
  auto amount = frame::positiveInt(w.positional[0]);
  if (!amount) return Error::New(i18n::Tf("user.aff_transfer_bad_amount", {w.positional[0]}));
  return *amount;
}

Error affTransfer(Context& ctx, const Words& words) {
  bool yes = false;
  auto amount = validateAffTransferArgs(words, yes);
  if (!amount.ok()) return amount.error();
  auto client = frame::newClient(ctx);
  if (!client.ok()) return client.error();
  double perUnit = 0;
  // The status is fetched only to show the amount in dollars. If the request fails, perUnit stays
  // 0 and the transfer goes on with the texts that name quota units alone.
  if (auto st = api::GetStatus(*client, ctx.call()); st.ok()) perUnit = st->QuotaPerUnit;
  const bool usd = perUnit > 0;
  // With 500000 units to the dollar, an amount of 1000000 shows as 2 dollars. The `usd` test also
  // keeps a rate of 0 out of the division.
  const double dollars = usd ? static_cast<double>(*amount) / perUnit : 0;
  auto go = frame::confirm(ctx, yes, "refusing to transfer without confirmation; pass -y to transfer non-interactively",
                           usd ? i18n::Tf("user.aff_transfer_confirm", {dollars, *amount})
                               : i18n::Tf("user.aff_transfer_confirm_no_usd", {*amount}));
  if (!go.ok()) return go.error();
  if (!*go) return {};
  // The service is given the quota units as typed, not the dollars, so rounding in the displayed
  // figure cannot change what is moved.
  if (Error e = api::TransferAffQuota(*client, ctx.call(), *amount)) return classifyErr(e);
  ctx.out << (usd ? i18n::Tf("user.aff_transfer_ok", {dollars}) : i18n::Tf("user.aff_transfer_ok_no_usd", {*amount}))
          << "\n";
  return {};
}

Error aff(Context& ctx, const Words& words) {
  if (!words.empty() && app::isHelpWord(words[0])) {
    frame::printUsage(ctx, "user.usage");
    return {};
  }
  if (!words.empty() && words[0] == "transfer") return affTransfer(ctx, rest(words));
  if (!words.empty() && words[0] == "reset") {
    // Both numbers count `reset` itself: `aff reset now` reports 1 expected and 2 given.
    if (words.size() > 1) return base::errorf("expected %d positional argument(s), got %d", {1, words.size()});
    auto client = frame::newClient(ctx);
    if (!client.ok()) return client.error();
    auto code = api::ResetAffCode(*client, ctx.call());
    if (!code.ok()) return classifyErr(code.error());
    // The warning is printed along with the new code because the rotation has already happened and
    // was not confirmed beforehand.
    ctx.out << i18n::Tf("user.aff_new", {*code}) << "\n" << i18n::T("user.aff_rotated_warning") << "\n";
    return {};
  }
  auto client = frame::newClient(ctx);
  if (!client.ok()) return client.error();
  auto code = api::GetAffCode(*client, ctx.call());
  if (!code.ok()) return classifyErr(code.error());
  ctx.out << i18n::Tf("user.aff_code", {*code}) << "\n";
  return {};
}

// ---- profile and password --------------------------------------------------

Error update(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "user update");
  std::string* username = fs.String("username", "", "new username (max 20 chars)");
  std::string* display = fs.String("display-name", "", "new display name (max 20 chars)");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  // Trimming comes before the test below, so a name made only of spaces counts as not given. One
  // field is enough; the other then goes out as an empty string.
  api::UpdateProfileRequest req{.Username = base::trimSpace(*username), .DisplayName = base::trimSpace(*display)};
  if (req.Username.empty() && req.DisplayName.empty()) return Error::New(i18n::T("user.update_no_fields"));
  auto client = frame::newClient(ctx);
  if (!client.ok()) return client.error();
  if (Error e = api::UpdateProfile(*client, ctx.call(), req)) return classifyErr(e);
  ctx.out << i18n::T("user.update_ok") << "\n";
  return {};
}

// Asks for one hidden answer, with `key` naming the translated prompt. Outer white space is
// dropped, so all three passwords in passwd are compared, measured and sent in trimmed form.
base::Result<std::string> readSecret(Context& ctx, const char* key) {
  auto answer = ctx.prompter.secret(i18n::T(key));
  if (!answer.ok()) return answer.error();
  return base::trimSpace(*answer);
}

Error passwd(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "user passwd");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  // The passwords have no flags and come only from hidden prompts, so a run without a console on
  // both sides is refused before the first question.
  if (!ctx.interactive()) return Error::New(i18n::T("user.passwd_interactive_only"));
  auto old = readSecret(ctx, "user.passwd_old");
  if (!old.ok()) return old.error();
  auto fresh = readSecret(ctx, "user.passwd_new");
  if (!fresh.ok()) return fresh.error();
  auto again = readSecret(ctx, "user.passwd_confirm");
  if (!again.ok()) return again.error();
  // The checks run only after all three answers are in. An empty new password is tested first, so
  // that two blank answers are called empty and not too short.
  if (fresh->empty()) return Error::New(i18n::T("user.passwd_empty"));
  if (*again != *fresh) return Error::New(i18n::T("user.passwd_mismatch"));
  // Length is counted in runes, not bytes: eight two-byte letters count as 8 and pass, though they
  // take 16 bytes. Both ends, 8 and 20, are allowed.
  const std::size_t n = base::runeCount(*fresh);
  if (n < 8 || n > 20) return Error::New(i18n::T("user.passwd_length"));
  auto client = frame::newClient(ctx);
  if (!client.ok()) return client.error();
  // Uses the same request as `user update` but fills in only the two password fields, so the names
  // stay empty in it.
  if (Error e = api::UpdateProfile(*client, ctx.call(), {.Password = *fresh, .OriginalPassword = *old}))
    return classifyErr(e);
  ctx.out << i18n::T("user.passwd_ok") << "\n";
  return {};
}

// ---- notification setting --------------------------------------------------

// A secret option given as "-" is read from standard input, so that it never
// shows in process lists or shell history.
Error fromStdinWhenDash(Context& ctx, std::string& value, const char* option) {
  // Changes `value` in place, and only when it is exactly "-"; everything else is kept as typed
  // and standard input is left unread.
  if (value != "-") return {};
  auto line = frame::readInputLine(ctx);
  if (!line.ok()) return base::errorf("read %s from stdin: %w", {option, line.error()});
  std::string text = line->text;
  // Input with Windows line ends leaves a carriage return after the line is split, which would
  // otherwise become part of the secret.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (line->eof || text.empty()) return base::errorf("read %s from stdin: no value given", {option});
  value = text;
  return {};
}

Error showSetting(Context& ctx, const api::Client& c) {
  auto s = api::GetNotifySetting(c, ctx.call());
  if (!s.ok()) return classifyErr(s.error());
  // An empty type means no channel has been set up, so the threshold is not shown either.
  if (s->NotifyType.empty()) {
    ctx.out << i18n::T("user.setting_none") << "\n";
    return {};
  }
  ctx.out << i18n::Tf("user.setting_header", {s->NotifyType}) << "\n";
  ctx.out << base::goSprintf("  %-12s %.2f\n", {i18n::T("user.setting_threshold"), s->QuotaWarningThreshold});
  const std::string& t = s->NotifyType;
  // Points into `s`, which must outlive it. A type outside these four gives a null pointer and the
  // address line is skipped, so a channel this client does not know still shows its name and
  // threshold.
  const std::string* addr = t == "bark"      ? &s->BarkURL
                            : t == "email"   ? &s->NotificationEmail
                            : t == "gotify"  ? &s->GotifyURL
                            : t == "webhook" ? &s->WebhookURL
                                             : nullptr;
  if (addr) ctx.out << base::goSprintf("  %-12s %s\n", {t, clean(*addr)});
  return {};
}

Error setting(Context& ctx, const Words& words) {
  // Looked for before the flags are parsed, because `test` has a flag set of its own and accepts
  // no positional words after it.
  if (!words.empty() && words[0] == "test") {
    base::FlagSet fs = frame::flagSet(ctx, "user setting test");
    if (Error e = frame::parseNoPositional(fs, rest(words))) return e;
    auto client = frame::newClient(ctx);
    if (!client.ok()) return client.error();
    if (Error e = api::TestNotification(*client, ctx.call())) return classifyErr(e);
    ctx.out << i18n::T("user.setting_test_sent") << "\n";
    return {};
  }
  base::FlagSet fs = frame::flagSet(ctx, "user setting");
  std::string* type = fs.String("type", "", "notification channel: email | webhook | bark | gotify");
  double* threshold = fs.Float("threshold", 0, "quota-warning threshold (must be > 0)");
  std::string* email = fs.String("email", "", "notification e-mail address (type=email)");
  std::string* webhookURL = fs.String("webhook-url", "", "webhook URL (type=webhook)");
  std::string* webhookSecret =
      fs.String("webhook-secret", "", "webhook signing secret (type=webhook; '-' reads stdin)");
  std::string* barkURL = fs.String("bark-url", "", "Bark URL (type=bark)");
  std::string* gotifyURL = fs.String("gotify-url", "", "Gotify server URL (type=gotify)");
  std::string* gotifyToken = fs.String("gotify-token", "", "Gotify app token (type=gotify; '-' reads stdin)");
  std::int64_t* priority = fs.Int("gotify-priority", 5, "Gotify priority 0-10 (type=gotify)");
  auto client = frame::parsedClient(ctx, fs, words);
  if (!client.ok()) return client.error();
  // Leaving out --type turns the command into a plain read, which is why the threshold is not
  // demanded until after this point.
  if (type->empty()) return showSetting(ctx, *client);
  if (*type != "email" && *type != "webhook" && *type != "bark" && *type != "gotify")
    return Error::New(i18n::Tf("user.setting_bad_type", {*type}));
  // The default of 0 makes an omitted --threshold fail here too. Testing for "not greater" instead
  // of "at most 0" also refuses NaN, for which every ordered comparison is false.
  if (!(*threshold > 0)) return Error::New(i18n::T("user.setting_threshold_required"));
  // Standard input is read only once the type and threshold have passed. With "-" for both secrets
  // the first line is the webhook secret and the second the Gotify token, so this order is part of
  // what scripts rely on.
  if (Error e = fromStdinWhenDash(ctx, *webhookSecret, "--webhook-secret")) return e;
  if (Error e = fromStdinWhenDash(ctx, *gotifyToken, "--gotify-token")) return e;
  // Every field is filled from its flag whatever the type. Addresses and the Gotify token are
  // trimmed, but the webhook secret goes out exactly as given, since a space in a signing key
  // changes the signatures.
  api::NotifySettingRequest req{.NotifyType = *type,
                                .QuotaWarningThreshold = *threshold,
                                .WebhookURL = base::trimSpace(*webhookURL),
                                .WebhookSecret = *webhookSecret,
                                .NotificationEmail = base::trimSpace(*email),
                                .BarkURL = base::trimSpace(*barkURL),
                                .GotifyURL = base::trimSpace(*gotifyURL),
                                .GotifyToken = base::trimSpace(*gotifyToken),
                                .GotifyPriority = *priority};
  if (Error e = api::UpdateNotifySetting(*client, ctx.call(), req)) return classifyErr(e);
  ctx.out << i18n::T("user.setting_saved") << "\n";
  return {};
}

}  // namespace

// A new sub-command needs an entry in this table as well as its handler. The handlers share one
// signature, so those that branch further, like twoFA and oauth, sit beside the simple ones.
Error Run(Context& ctx, const Words& words) {
  frame::Package pkg{.word = "user", .path = "tollvane account user", .usageKey = "user.usage"};
  pkg.subs = {{"info", info}, {"2fa", twoFA},     {"passkey", passkey}, {"oauth", oauth},
              {"aff", aff},   {"update", update}, {"passwd", passwd},   {"setting", setting}};
  return frame::dispatch(ctx, words, pkg);
}

}  // namespace tollvane::cmd::user
