// The `computer` command's own option rules: one option set per subcommand
// (one or two dashes, the value after "=" or as the next word, parsing stops
// at the first plain word), the pre-scans over the raw words that decide help
// and JSON before or without parsing, and the command's checks of what was given.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/flags.h"
#include "base/result.h"

namespace tollvane::cmd::computer {

using Words = std::vector<std::string>;

// An integer option that remembers whether it was given.
struct optionalInt {
  bool set = false;
  std::int64_t value = 0;
  std::optional<std::int64_t> get() const { return set ? std::optional<std::int64_t>(value) : std::nullopt; }
};

// Every option any subcommand defines, with its default.
struct commandOptions {
  bool json = false;
  std::string app;
  optionalInt windowIndex, windowID;
  std::string session;
  bool noScreenshot = false, restoreWindow = false;
  std::string out;
  optionalInt elementIndex, fromElementIndex, toElementIndex, x, y, fromX, fromY, toX, toY, clickCount;
  std::string value, text;
  bool valueStdin = false, textStdin = false;
  std::string key, direction, action, mouseButton, modifiers;
  std::int64_t amount = 600;
};

// One subcommand's option set.
class flagParser {
 public:
  explicit flagParser(const std::string& subcommand);
  flagParser(const flagParser&) = delete;
  flagParser& operator=(const flagParser&) = delete;

  void addJSON();
  void addApp();
  // --app, --window-index, --window-id and --session.
  void addTargetFlags();
  void addNoScreenshot();
  void addOut();
  // The common set of the nine actions.
  void addActionFlags();

  // Parses the words: a parser error, or words left over ("unexpected
  // arguments: ..."), fail as "invalid_argument"; a help word the pre-scan
  // did not see ends parsing quietly with what was read before it.
  base::Error parseFlags(const Words& words);
  // Whether the option was given, whatever its value.
  bool flagWasSet(const std::string& name) const { return set_.Visited(name); }

  commandOptions opts;

 private:
  void text(const std::string& name, std::string* into);
  void integer(const std::string& name, optionalInt* into);
  void boolean(const std::string& name, bool* into);

  base::FlagSet set_;
  std::vector<std::function<void()>> copyBack_;
};

// The target options: --app required, --window-index not negative, not both
// window options.
base::Error validateTargetFlags(const commandOptions& o);

// The first option given (in name order) that the action kind does not accept.
base::Error rejectIrrelevantActionFlags(const std::string& kind, const flagParser& flags);

// The kind's own checks of the options given.
base::Error validateActionFlags(const std::string& kind, const flagParser& flags);

// The text of set-value, type-text or paste-text, from its option or read
// from standard input (at most 16,384 bytes).
base::Result<std::string> resolveTextInput(const std::string& kind, const flagParser& flags, std::istream& in);

// Walks the words after the subcommand as the parser would see them, offering
// each word that is not an option's separate value; "--" ends the walk.
void visitStandaloneArguments(const Words& words, const std::function<void(const std::string&)>& visit);
bool standaloneArgumentRequested(const Words& words, const std::function<bool(const std::string&)>& matches);
// A standalone "--help" or "-h".
bool helpRequested(const Words& words);
// The last standalone --json (or -json, with an optional boolean value).
bool jsonRequested(const Words& words);

// An "invalid_argument" coded error.
base::Error invalidArgument(std::string message);

}  // namespace tollvane::cmd::computer
