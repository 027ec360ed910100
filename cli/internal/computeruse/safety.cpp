/*
 * Refuses applications on a fixed list and outgoing text in which a credential is detected, and
 * replaces detected credentials in observed text with a marker. Refusal and redaction both clean
 * the text first and scan the cleaned copy. redactState and codedError apply the redaction to the
 * texts of a state and to an error's message.
 */
#include "cli/internal/computeruse/safety.h"

#include <map>

#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/cliprompt/text.h"
#include "cli/internal/computeruse/errors.h"

namespace tollvane::computeruse {

namespace {

constexpr char kTerminalReason[] = "terminal applications are blocked because they bypass shell execution controls";
constexpr char kPasswordManagerReason[] = "password managers are blocked";

// Bundle identifiers in lower case, with the reason shown on refusal.
const std::map<std::string, std::string, std::less<>>& blockedApps() {
  // Only the identifier being looked up is case-folded, not this table, so a key added with a
  // capital letter would never match.
  static const std::map<std::string, std::string, std::less<>> table = {
      {"ai.tollvane.connect", "Tollvane Connect cannot control its own permission and credential surface"},
      {"com.apple.terminal", kTerminalReason},
      {"com.googlecode.iterm2", kTerminalReason},
      {"dev.warp.warp-stable", kTerminalReason},
      {"com.mitchellh.ghostty", kTerminalReason},
      {"org.alacritty", kTerminalReason},
      {"net.kovidgoyal.kitty", kTerminalReason},
      {"com.github.wez.wezterm", kTerminalReason},
      {"co.zeit.hyper", kTerminalReason},
      {"com.raphaelamorim.rio", kTerminalReason},
      {"com.1password.1password", kPasswordManagerReason},
      {"com.agilebits.onepassword7", kPasswordManagerReason},
      {"com.bitwarden.desktop", kPasswordManagerReason},
      {"org.keepassxc.keepassxc", kPasswordManagerReason},
      {"com.dashlane.dashlane", kPasswordManagerReason},
      {"com.markmcguill.strongbox", kPasswordManagerReason},
      {"com.markmcguill.strongbox.mac", kPasswordManagerReason},
      {"me.proton.pass", kPasswordManagerReason},
      {"in.sinew.enpass-desktop", kPasswordManagerReason},
      {"com.lastpass.lastpass", kPasswordManagerReason},
      {"com.apple.keychainaccess", "Keychain Access is blocked"},
      {"com.apple.passwords", "Passwords is blocked"},
      {"com.apple.systempreferences", "System Settings is blocked because it owns privacy permissions"},
  };
  return table;
}

void redactInPlace(std::string& text) { text = redactSensitiveText(text); }

}  // namespace

// An empty result means that the application is not on the list or has no bundle identifier to
// look up.
base::Error blockedAppError(const App& app) {
  if (app.BundleID.empty()) return {};
  const auto& table = blockedApps();
  auto it = table.find(cliprompt::foldCase(app.BundleID));
  if (it == table.end()) return {};
  // The name and identifier describe an observed application, so they are redacted before they
  // enter the message; the reason is a fixed text.
  return NewError(code::kAppBlocked,
                  base::goSprintf("application %q (%s) is blocked: %s",
                                  {redactSensitiveText(app.Name), redactSensitiveText(app.BundleID), it->second}));
}

std::string sanitizeObservedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Cleans line by line, so the line feeds survive whatever Sanitize does to control characters.
  // "a\n" gives "a", a line feed and an empty last piece, which keeps the trailing line feed.
  for (std::size_t start = 0;;) {
    const std::size_t lf = text.find('\n', start);
    out += cliout::Sanitize(text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
    if (lf == std::string_view::npos) break;
    out += '\n';
    start = lf + 1;
  }
  return out;
}

std::vector<sanitizer::Match> sensitiveMatches(std::string_view text) {
  return sanitizer::Scan(text, sanitizer::BuiltinDetectors());
}

base::Error rejectSensitiveText(std::string_view text) {
  const std::vector<sanitizer::Match> matches = sensitiveMatches(sanitizeObservedText(text));
  if (matches.empty()) return {};
  std::vector<std::string> names;
  for (const auto& m : matches) {
    // The message names detectors and never quotes the matched text; two matches from one detector
    // list its name once.
    if (!base::contains(names, m.DetectorName)) names.push_back(m.DetectorName);
  }
  return NewError(code::kSensitiveText,
                  "refusing to send detected credential text through computer use (" + base::join(names, ", ") + ")");
}

std::string redactSensitiveText(std::string_view text) {
  std::string clean = sanitizeObservedText(text);
  const std::vector<sanitizer::Match> matches = sensitiveMatches(clean);
  if (matches.empty()) return clean;
  std::string out;
  std::size_t pos = 0;
  // The offsets refer to clean, so the pieces must be cut from it and not from text. Matches must
  // come in ascending order without overlap, since start - pos is unsigned and would wrap. With
  // "key=ABCD!" and a match from 4 to 8, the loop copies "key=", adds the marker and sets pos to
  // 8; the "!" follows after the loop.
  for (const auto& m : matches) {
    const auto start = static_cast<std::size_t>(m.Start);
    out.append(clean, pos, start - pos);
    out += "[REDACTED:" + m.DetectorName + "]";
    pos = static_cast<std::size_t>(m.End);
  }
  out.append(clean, pos, std::string::npos);
  return out;
}

// Works on its own copy of the state, which it returns; the codes of the two errors stay
// unchanged.
State redactState(State s) {
  redactInPlace(s.App.Name);
  redactInPlace(s.App.BundleID);
  redactInPlace(s.Window.Title);
  redactInPlace(s.Snapshot.TreeText);
  for (Element& e : s.Snapshot.Elements) {
    redactInPlace(e.Title);
    redactInPlace(e.Description);
    redactInPlace(e.Value);
  }
  if (s.RefreshError) redactInPlace(s.RefreshError->Message);
  if (s.ScreenshotError) redactInPlace(s.ScreenshotError->Message);
  return s;
}

Error codedError(const base::Error& err) {
  // A coded error supplies its own message, so text that outer errors put around it is dropped;
  // without one, the whole error text is used.
  if (const Error* e = findError(err)) return Error{e->Code, redactSensitiveText(e->Message)};
  return Error{code::kInternalError, redactSensitiveText(err.message())};
}

}  // namespace tollvane::computeruse
