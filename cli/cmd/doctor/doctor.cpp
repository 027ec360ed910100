/*
 * Runs a fixed sequence of checks and reports each as ok, warn or fail. Doctor parses the words,
 * loads the credentials once and passes each check to report::run as a closure; the check returns
 * a CheckResult and its error alone decides the status. The report prints rows as they come for
 * people, or collects them and writes one JSON document in finish. Without usable credentials only
 * the first check runs. Warnings leave the command successful, while one failure makes finish
 * return an error.
 */
#include "cli/cmd/doctor/doctor.h"

#include <chrono>
#include <map>
#include <ostream>
#include <sstream>
#include <typeinfo>

#include "base/context.h"
#include "base/flags.h"
#include "base/gofmt.h"
#include "base/http.h"
#include "base/json.h"
#include "cli/app/launch_env.h"
#include "cli/cmd/proxy/pid_file.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/cliout/service_failure.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/style/style.h"
#include "cli/internal/tools/search.h"
#include "cli/internal/tools/tool.h"
#include "sdk/api/account.h"
#include "sdk/api/client.h"
#include "sdk/api/tokens.h"
#include "sdk/config/config.h"

namespace tollvane::cmd {

namespace {

constexpr std::string_view kDefaultSanitizerAddress = "127.0.0.1:8888";
constexpr int kNameColumns = 28;
constexpr auto kServiceDeadline = std::chrono::seconds(30);
constexpr auto kSanitizerTimeout = std::chrono::seconds(1);

constexpr std::string_view kBold = "\x1b[1m", kDim = "\x1b[2m", kReverse = "\x1b[7m", kRed = "\x1b[31m",
                           kGreen = "\x1b[32m", kYellow = "\x1b[33m", kReset = "\x1b[0m";

// The warning marker: a check that returns it (unwrapped) warns instead of failing.
struct softErr {
  std::string text;
};
// Its text isn't shown: run replaces the detail only for a hard failure, so a check that warns has
// to explain itself in its detail or hint.
base::Error soft() { return base::Error::WithPayload("warning", softErr{"warning"}); }
bool isSoft(const base::Error& e) { return e.payload() && e.payload()->type() == typeid(softErr); }

// What one check gives: a detail, a hint and an error that decides the status.
struct CheckResult {
  // Kept for ok and warn, but overwritten by run on a hard failure, so checks leave it empty when
  // they return a real error.
  std::string detail;
  // Dropped by run when err is empty.
  std::string hint;
  base::Error err;
};
using Check = std::function<CheckResult()>;

// The reason phrase of a status code, for the "listening but unhealthy" detail.
std::string statusLine(int code) {
  static const std::map<int, std::string_view> reasons = {
      {200, "OK"},
      {201, "Created"},
      {204, "No Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {304, "Not Modified"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  auto it = reasons.find(code);
  // 503 gives "503 Service Unavailable"; a code outside the table, such as 418, gives just "418".
  return it == reasons.end() ? std::to_string(code) : std::to_string(code) + " " + std::string(it->second);
}

// Measures in display columns, not bytes, so translated text lines up. Text that measures 2 gets
// three spaces for a width of 5; text already at or over the width comes back uncut.
std::string padTo(const std::string& text, std::size_t width) {
  std::string s = text;
  for (std::size_t w = base::displayWidth(s); w < width; ++w) s += ' ';
  return s;
}

// Collects the outcome of the checks and owns the choice between table and JSON. Call section
// before the runs that belong to it, then summarize, then finish. The failed and warned flags are
// set by run and never cleared, so the order of the checks doesn't change the final status.
class report {
 public:
  report(app::Context& ctx, bool machine) : ctx_(ctx), machine_(machine) {
    // The widest translated badge sets the column, so the names after it start at the same place
    // whatever the language.
    for (const char* k : {"doctor.badge.ok", "doctor.badge.warn", "doctor.badge.fail"})
      badgeW_ = std::max(badgeW_, base::displayWidth(i18n::T(k)));
  }

  void section(const std::string& title) {
    // Stored before the machine test because each JSON check record carries its section title.
    currentSection_ = title;
    if (machine_) return;
    // Puts a blank line between sections but not above the first.
    if (sectionLed_) ctx_.out << "\n";
    std::string rule;
    for (std::size_t i = 0; i < base::displayWidth(title); ++i) rule += "\u2500";
    ctx_.out << paint(title, {kBold}) << "\n" << paint(rule, {kDim}) << "\n";
    sectionLed_ = true;
  }

  void run(const std::string& name, const Check& check) {
    // The check is called before run returns, so the closures may capture the caller's locals by
    // reference.
    CheckResult r = check();
    std::string status = "ok";
    if (!r.err) {
      r.hint.clear();
    } else if (isSoft(r.err)) {
      status = "warn";
      warned_ = true;
    } else {
      status = "fail";
      failed_ = true;
      // The service's failures in the words an error line uses, never the
      // transport's text or what a web page held.
      r.detail = cliout::FailureLine(r.err);
    }
    // Counted before the two output forms part. The keys are the same status words that the JSON
    // and the badge names use.
    ++totals_[status];
    if (machine_) {
      base::Record rec;
      rec.set("section", currentSection_).set("name", name).set("status", status);
      rec.optional("detail", r.detail).optional("hint", r.hint);
      checks_.push_back(rec.json());
      return;
    }
    printRow(name, status, r.detail, r.hint);
  }

  void summarize() {
    if (machine_) return;
    std::string result;
    // A failure outranks a warning: eight ok, one warn and one fail print the failed result, and
    // the tally still shows all three numbers.
    if (failed_) result = paint(i18n::T("doctor.result.failed"), {kRed, kBold});
    else if (warned_) result = paint(i18n::T("doctor.result.warned"), {kYellow});
    else result = paint(i18n::T("doctor.result.green"), {kGreen, kBold});
    // Indexing totals_ creates a missing entry as zero, so a status that never occurred is counted
    // as 0.
    ctx_.out << "\n"
             << result << "  "
             << i18n::Tf("doctor.tally", {int64_t{totals_["ok"]}, int64_t{totals_["warn"]}, int64_t{totals_["fail"]}})
             << "\n";
  }

  base::Error finish() {
    // The document is written even when a check failed, and the error follows it, so a reader gets
    // the full report along with the failing exit.
    if (machine_) {
      base::ojson doc = base::ojson::object();
      doc["version"] = 1;
      doc["status"] = failed_ ? "fail" : warned_ ? "warn" : "ok";
      doc["checks"] = checks_;
      ctx_.out << base::goMarshal(doc) << "\n";
      ctx_.out.flush();
      // A report that could not be written takes precedence over the result of the checks.
      if (!ctx_.out) return base::Error::New("write report: output failed");
    }
    if (failed_) return base::Error::New(i18n::T("doctor.failed_err"));
    return {};
  }

 private:
  // The rule every styled output follows: a console, no NO_COLOR, and a
  // terminal that shows colour (not TERM=dumb).
  bool colorEnabled() const {
    return style::ColorWanted(ctx_.stdoutConsole, [this](const std::string& name) { return ctx_.env.get(name); });
  }

  std::string paint(const std::string& text, std::initializer_list<std::string_view> seqs) const {
    // Returns the text unchanged when colour is off, so callers paint without testing first.
    if (!colorEnabled()) return text;
    std::string s;
    for (auto q : seqs) s += q;
    return s + text + std::string(kReset);
  }

  void printRow(const std::string& name, const std::string& status, const std::string& detail,
                const std::string& hint) {
    const std::string_view colour = status == "ok" ? kGreen : status == "warn" ? kYellow : kRed;
    // Padded before it is painted, so the escape sequences don't enter the width count.
    const std::string cell = " " + padTo(i18n::T("doctor.badge." + status), badgeW_) + " ";
    ctx_.out << "  " << paint(cell, {colour, kReverse}) << "  " << padTo(name, kNameColumns) << "  "
             << cliout::Sanitize(detail) << "\n";
    if (hint.empty()) return;
    // The indent repeats the row's columns, with 2 for the spaces on either side of the badge, so
    // the hint starts right under the detail.
    ctx_.out << "  " << std::string(badgeW_ + 2, ' ') << "  " << std::string(kNameColumns, ' ') << "  "
             << paint(i18n::T("doctor.hint.prefix"), {kDim}) << cliout::Sanitize(hint) << "\n";
  }

  app::Context& ctx_;
  bool machine_;
  bool failed_ = false;
  bool warned_ = false;
  // True once a heading has been printed; stays false in machine mode.
  bool sectionLed_ = false;
  std::size_t badgeW_ = 0;
  std::map<std::string, int> totals_;
  std::string currentSection_;
  // Filled only in machine mode, in the order the checks ran.
  base::ojson checks_ = base::ojson::array();
};

// "--format=json", "-format=json", or "--format"/"-format" followed by "json".
bool asksForJSON(const app::Words& words) {
  // Looks at the raw words because the answer is needed before the flag parser runs, to decide
  // where the parser's own messages go.
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--format=json" || w == "-format=json") return true;
    if ((w == "--format" || w == "-format") && i + 1 < words.size() && words[i + 1] == "json") return true;
  }
  return false;
}

base::Error checkFormat(const std::string& format) {
  if (format == "json" || format == "human") return {};
  return base::errorf("unsupported format %q", {format});
}

// Judges a load that has already happened. Only the not-logged-in error gets the login hint; other
// load errors, such as an unreadable store, carry none.
CheckResult credsCheck(const base::Result<config::Credentials>& creds) {
  if (!creds.ok()) {
    if (base::is(creds.error(), config::ErrNotLoggedIn)) return {"", i18n::T("doctor.hint.login"), creds.error()};
    return {"", "", creds.error()};
  }
  return {base::goSprintf("user_id=%d, base=%s", {creds->UserID, creds->APIBase}), "", {}};
}

CheckResult sessionCheck(const api::Client& client, const base::Context& dctx) {
  auto self = api::GetSelf(client, dctx);
  if (!self.ok()) {
    // A new sign-in is suggested when the service refused the session or answered with an error
    // envelope. Other failures, such as no connection, get no hint.
    const bool relogin = api::IsUnauthorized(self.error()) || base::as<api::EnvelopeError>(self.error());
    return {"", relogin ? i18n::T("doctor.hint.relogin") : "", self.error()};
  }
  return {i18n::Tf("doctor.detail.logged_in", {self->Username, self->ID}), "", {}};
}

CheckResult tokenCheck(const api::Client& client, const base::Context& dctx) {
  auto tokens = api::ListTokens(client, dctx);
  if (!tokens.ok()) return {"", "", tokens.error()};
  int64_t enabled = 0;
  for (const auto& t : *tokens)
    if (t.Status == api::kTokenStatusEnabled) ++enabled;
  const auto total = static_cast<int64_t>(tokens->size());
  // Having no enabled token is a warning, while failing to list them is a failure. Three tokens
  // that are all disabled warn with a total of 3.
  if (enabled == 0) return {i18n::Tf("doctor.detail.tokens_none", {total}), i18n::T("doctor.hint.mint"), soft()};
  return {i18n::Tf("doctor.detail.tokens", {enabled, total}), "", {}};
}

CheckResult relayCheck(app::Context& ctx, const config::Credentials& creds, const base::Context& dctx) {
  // A missing key warns without sending a request.
  if (creds.RelayKey.empty()) return {i18n::T("doctor.detail.relay_absent"), i18n::T("doctor.hint.relogin"), soft()};
  // The probe needs its own client because it must present the relay key, not the credentials the
  // other service checks use.
  api::Client probe = ctx.clients.forBase(ctx.config.ResolveAPIBaseForBase(creds.APIBase), creds.RelayKey);
  base::Error err = api::ProbeRelayToken(probe, dctx);
  if (!err) return {i18n::T("doctor.detail.relay_ok"), "", {}};
  // Of the probe's outcomes only a rejected key fails the report. The remaining errors say nothing
  // certain about the key and warn.
  if (api::IsUnauthorized(err)) return {"", i18n::T("doctor.hint.relay_rejected"), err};
  // Something answered, but not the relay: whether the key works is unknown.
  if (base::is(err, api::ErrUnexpectedReply))
    return {i18n::T("doctor.detail.relay_unexpected"), i18n::T("doctor.hint.relay_unexpected"), soft()};
  return {i18n::T("doctor.detail.relay_unknown"), "", soft()};
}

CheckResult backendCheck(const api::Client& client, const base::Context& dctx) {
  auto status = api::GetStatus(client, dctx);
  if (!status.ok()) return {"", "", status.error()};
  // Every service answers its status with the quota per unit: an envelope
  // without one came from something else.
  if (!(status->QuotaPerUnit > 0))
    return {"", "", base::Error::New("decode response: the status has no quota_per_unit")};
  return {base::goSprintf("quota_per_unit=%g", {status->QuotaPerUnit}), "", {}};
}

// Never fails the report: no answer, or an answer other than 200, is a warning. It runs under the
// plain call context with its own one-second limit, so it doesn't depend on what the service
// checks left of theirs.
CheckResult sanitizerCheck(app::Context& ctx, const SanitizerAddressFn& recorded) {
  // An empty function is allowed and means the same as no recorded address.
  std::string address = recorded ? recorded() : "";
  if (address.empty()) address = std::string(kDefaultSanitizerAddress);
  base::http::ClientOptions opts;
  opts.timeout = kSanitizerTimeout;
  opts.noProxy = true;  // a loopback listener: never through a proxy
  auto hc = ctx.clients.plain(opts);
  auto resp = hc->open(ctx.call(), base::http::Request("GET", "http://" + address + "/__sanitizer/health"));
  if (!resp.ok()) return {i18n::T("doctor.detail.proxy_down"), i18n::T("doctor.hint.proxy_start"), soft()};
  // Only the status matters, so the reply is closed without reading its body.
  const int code = (*resp)->status();
  (*resp)->close();
  if (code == 200) return {i18n::Tf("doctor.detail.proxy_ok", {address}), "", {}};
  return {i18n::Tf("doctor.detail.proxy_unhealthy", {statusLine(code)}), "", soft()};
}

CheckResult toolCheck(const std::string& name, const tools::LaunchEnv& env) {
  auto tool = tools::Lookup(name);
  if (!tool.ok()) return {"", "", tool.error()};
  tools::ExecSearch found = tools::resolveExecDirs(*tool, env);
  // A known tool that isn't on the search path is a warning with its install hint; only a name
  // that Lookup refuses is a failure.
  if (found.path.empty()) return {"", (*tool)->InstallHint, soft()};
  return {found.path, "", {}};
}

}  // namespace

std::string recordedSanitizerAddress(const config::Store& store) {
  const proxy::PIDRecord r = proxy::readPIDFile(store);
  return r.present ? r.address : std::string();
}

base::Error Doctor(app::Context& ctx, const app::Words& words) {
  // The PID file is read when the sanitizer check runs, not when the command starts.
  return Doctor(ctx, words, [&ctx] { return recordedSanitizerAddress(ctx.config); });
}

base::Error Doctor(app::Context& ctx, const app::Words& words, const SanitizerAddressFn& sanitizerAddress) {
  // Help is recognised only as the first word and is answered before flags are parsed or
  // credentials loaded.
  if (!words.empty() && app::isHelpWord(words[0])) {
    ctx.out << i18n::T("doctor.usage") << "\n";
    return {};
  }
  base::FlagSet fs("doctor");
  std::ostringstream discarded;
  // With JSON asked for, the parser's messages are dropped; its error is still returned below.
  fs.setOutput(asksForJSON(words) ? static_cast<std::ostream*>(&discarded) : &ctx.err);
  std::string* format = fs.String("format", "human", "output format (human or json)");
  if (base::Error e = fs.Parse(words)) return e;
  if (base::Error e = checkFormat(*format)) return e;
  std::string toolName;
  if (!fs.Args().empty()) {
    toolName = fs.Args()[0];
    // Parsing stops at the tool name, so the words after it are parsed in a second pass. In
    // "claude --format=json" the first pass leaves both words and the second sets the same format
    // variable, which is why the format is checked again. In "claude codex" the second pass leaves
    // "codex" and the command is refused.
    const app::Words after(fs.Args().begin() + 1, fs.Args().end());
    if (base::Error e = fs.Parse(after)) return e;
    if (base::Error e = checkFormat(*format)) return e;
    if (!fs.Args().empty()) return base::Error::New("doctor accepts at most one tool name");
    // An unknown tool is refused here, before any of the report is printed.
    if (auto t = tools::Lookup(toolName); !t.ok()) return t.error();
  }

  // One deadline of 30 seconds is shared by the session, token, relay and backend checks together,
  // so a slow one leaves less time for those after it.
  const base::Context dctx = ctx.call().withTimeout(kServiceDeadline);
  const tools::LaunchEnv launchEnv = app::toolLaunchEnv(ctx);
  report r(ctx, *format == "json");
  r.section(i18n::T("doctor.section.account"));
  // Loaded once, so the row about the credentials and the later checks speak of the same session.
  const auto creds = ctx.config.Load();
  r.run(i18n::T("doctor.check.creds"), [&] { return credsCheck(creds); });
  if (creds.ok()) {
    const std::vector<std::string> names =
        toolName.empty() ? tools::DisplayOrder() : std::vector<std::string>{toolName};
    std::vector<tools::ToolPtr> checked;
    for (const auto& name : names) {
      // A name that can't be looked up is left out of the prefetch only; it still gets a row
      // below, where toolCheck reports the error.
      if (auto t = tools::Lookup(name); t.ok()) checked.push_back(*t);
    }
    // Asking npm for its global folder takes longer than all the service
    // checks together: it runs beside them and the tool rows wait for it.
    tools::prefetchNpmPrefix(checked, launchEnv);
    const api::Client client = ctx.clients.forCredentials(ctx.config, *creds);
    r.run(i18n::T("doctor.check.session"), [&] { return sessionCheck(client, dctx); });
    r.run(i18n::T("doctor.check.token"), [&] { return tokenCheck(client, dctx); });
    r.run(i18n::T("doctor.check.relay"), [&] { return relayCheck(ctx, *creds, dctx); });
    r.section(i18n::T("doctor.section.gateway"));
    r.run(i18n::T("doctor.check.backend"), [&] { return backendCheck(client, dctx); });
    r.run(i18n::T("doctor.check.sanitizer"), [&] { return sanitizerCheck(ctx, sanitizerAddress); });
    r.section(i18n::T("doctor.section.tools"));
    for (const auto& name : names) r.run(name, [&] { return toolCheck(name, launchEnv); });
  }
  r.summarize();
  return r.finish();
}

}  // namespace tollvane::cmd
