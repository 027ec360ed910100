// The frame shared by the account, usage and marketplace commands: how a
// command package dispatches its sub-commands and prints its usage text, how
// it parses options, builds its service client from the stored session and
// turns a rejected session into the session-expired text, how it confirms a
// destructive action, and how it prints times and money.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/flags.h"
#include "base/result.h"
#include "cli/app/context.h"
#include "sdk/api/client.h"
#include "sdk/config/config.h"

namespace tollvane::cmd::frame {

using app::Context;
using app::Words;

// ---- dispatch --------------------------------------------------------------

// One sub-command of a package: the word that selects it and what runs with
// the words after it.
struct Sub {
  std::string word;
  app::RunFunc run;
};

// A command package with sub-commands.
struct Package {
  std::string word;      // "token": names the package in the unknown-word message
  std::string path;      // "tollvane token": names it in the missing-word message
  std::string usageKey;  // catalogue key of the usage text
  // A usage text that is the same in every language, printed as it is (used
  // when usageKey is empty).
  std::string usageText = {};
  std::vector<Sub> subs;
  // A help word in second place also prints the usage ("token list --help").
  bool helpAsSecond = false;
  // What no word does; unset: print the usage and fail with the missing-word message.
  std::function<base::Error(Context&)> noWord;
};

// The sub-command that the first word names, run with the words after it in
// its own sub-command scope; nullopt when no sub-command has that word or
// there is no word.
std::optional<base::Error> runSub(Context& ctx, const Words& words, const std::vector<Sub>& subs);

// A help word first (or second, when the package says so) prints the usage
// and succeeds; no word runs the package's no-word action; a known first word
// runs its sub-command with the rest; an unknown one prints the usage and
// fails with "unknown '<word>' subcommand %q".
base::Error dispatch(Context& ctx, const Words& words, const Package& pkg);

// The catalogue text of `key` with its bold markers rendered, and a line break.
void printUsage(Context& ctx, std::string_view key);

// "missing subcommand (try '<path> help')".
base::Error missingSubcommand(std::string_view path);
// "unknown '<package>' subcommand \"<word>\"".
base::Error unknownSubcommand(std::string_view package, std::string_view word);

// ---- options ---------------------------------------------------------------

// An option set named `name` ("wallet history") whose usage and parse errors
// go to the command's standard error.
base::FlagSet flagSet(Context& ctx, const std::string& name);

// Parses the words; leftover positional words fail with
// "unexpected positional arguments: [..]". A help option gives base::ErrHelp.
base::Error parseNoPositional(base::FlagSet& fs, const Words& words);

// -y, --y, -yes or --yes: the spellings of the yes flag among collected words.
bool isYesFlag(std::string_view word);

// The words with the yes-flag spellings taken out, wherever they stood.
struct YesSplit {
  bool yes = false;
  Words positional;
};
YesSplit splitYes(const Words& words);

// A whole decimal number greater than 0 (an optional sign and leading zeros
// are accepted); nullopt otherwise.
std::optional<std::int64_t> positiveInt(std::string_view word);

// Nothing when there are exactly n positional words; otherwise the error that
// says how many were expected.
base::Error expectWords(const Words& words, std::size_t n);

// ---- the service client ----------------------------------------------------

// The stored session and the client built on it.
struct Session {
  config::Credentials creds;
  api::Client client;
};

// Reads the stored credentials (without the credentials lock) and builds the
// account client: signed out gives the not-signed-in text; any other read
// failure is returned unchanged.
base::Result<Session> newSession(Context& ctx);
base::Result<api::Client> newClient(Context& ctx);

// Parses an option set that takes no positional words, then builds the
// account client: the first two steps of most sub-commands.
base::Result<api::Client> parsedClient(Context& ctx, base::FlagSet& fs, const Words& words);

// "not logged in — run 'tollvane auth login' first".
base::Error notLoggedIn();
// "your session expired — run 'tollvane auth login' again".
base::Error sessionExpired();

// A rejected session (an APIError with status 401 along the chain) becomes
// the session-expired text; every other error is returned unchanged.
base::Error classifyErr(const base::Error& err);

// ---- confirmation ----------------------------------------------------------

// The yes/no question before a destructive action. With `yes` the action
// goes ahead. Without a console on both sides it is refused with `refusal`.
// Otherwise the question is asked (default no); a no prints "Canceled.".
// True: go ahead. False: declined, the command ends with success. With
// `dimCanceled` the "Canceled." line is grey.
base::Result<bool> confirm(Context& ctx, bool yes, const std::string& refusal, const std::string& question,
                           bool dimCanceled = false);

// ---- printing --------------------------------------------------------------

// A free text from the service, safe to print on a terminal.
std::string clean(std::string_view text);

// Unix seconds in the local time zone:
//   date              2026-01-31
//   dateTime          2026-01-31 09:05:00
//   shortDateTime     01-31 09:05
//   shortDateTimeSec  01-31 09:05:00
std::string date(std::int64_t unixSeconds);
std::string dateTime(std::int64_t unixSeconds);
std::string shortDateTime(std::int64_t unixSeconds);
std::string shortDateTimeSec(std::int64_t unixSeconds);

// Quota units as US dollars ("$1.25") with the service's quota per unit; the
// units themselves ("1250000") when the rate is not greater than 0.
std::string money(std::int64_t quota, double quotaPerUnit);

// One line of standard input (at most 64 KiB); `eof` when it ended before any byte.
struct InputLine {
  std::string text;
  bool eof = false;
};
base::Result<InputLine> readInputLine(Context& ctx);

}  // namespace tollvane::cmd::frame
