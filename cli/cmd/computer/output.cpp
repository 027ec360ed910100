/*
 * Produces the English text `computer` prints and the JSON form of its results. Help is built from
 * fixed tables: a subcommand name is checked against one table, its option lines are then picked
 * and laid out in two columns. A result arrives as the commandResult variant and is turned either
 * into plain lines or into JSON, with a separate type dispatch for each form. Help and plain
 * results both end in one line writer, which checks the stream after each line, so a failed write
 * reaches the caller as an error.
 */
#include "cli/cmd/computer/output.h"

#include <utility>
#include <vector>

#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/computeruse/errors.h"

namespace tollvane::cmd::computer {

namespace {

struct subcommandLine {
  const char* name;
  const char* description;
};

// This table decides both which words count as subcommands and the order of the general usage. A
// name added here also needs a branch in helpLines, or its help ends after "Flags:" with no option
// lines.
constexpr subcommandLine kSubcommands[] = {
    {"capabilities", "Show provider and supported operations"},
    {"permissions", "Show Accessibility, Automation, and Screen Recording status"},
    {"list-apps", "List running desktop applications"},
    {"list-windows", "List windows for --app"},
    {"get-app-state", "Read the accessibility tree"},
    {"screenshot", "Capture a window's own pixels as PNG"},
    {"click", "Click an element or window-local point"},
    {"set-value", "Set an editable element value"},
    {"type-text", "Type into the focused receiver"},
    {"paste-text", "Paste text through the native clipboard"},
    {"press-key", "Press one key"},
    {"hotkey", "Press a modifier chord"},
    {"scroll", "Scroll at an element or point"},
    {"drag", "Drag between elements or points"},
    {"perform-secondary-action", "Run a listed accessibility action"},
};

// One option line of a subcommand's help.
using optionLine = std::pair<const char*, const char*>;

// These lines are shared between subcommands and are only help text. The parser's rules are set
// separately in flagParser, so an option changed there has to be changed here by hand.
const optionLine kApp{"--app <selector>", "App name, bundle ID, or pid:<number> (required)"};
const optionLine kWindowIndex{"--window-index <n>", "Select an index from list-windows"};
const optionLine kWindowID{"--window-id <id>", "Select a window by id from list-windows (instead of --window-index)"};
const optionLine kSession{
    "--session <id>", "Namespace the element-index cache for a concurrent workflow (letters, digits, '-', '_', '.')"};
const optionLine kElementIndex{"--element-index <n>", "Element from the latest state"};
const optionLine kEditableElementIndex{"--element-index <n>", "Editable element from the latest state"};
const optionLine kPoint{"--x <n> --y <n>", "Window-local point instead of an element"};
const optionLine kMouseButton{"--mouse-button <btn>", "left (default), right, or middle"};
const optionLine kClickCount{"--click-count <n>", "Clicks to synthesize, e.g. 2 for a double-click"};
const optionLine kModifiers{"--modifiers <chord>", "Modifier keys held only for this click, e.g. cmd or cmd+shift"};
const optionLine kKey{"--key <key>", "Key name or modifier chord"};
const optionLine kDirection{"--direction <dir>", "Scroll up, down, left, or right"};
// The 600 is written out here and again as the initial value of commandOptions::amount; the two
// must change together.
const optionLine kAmount{"--amount <pixels>", "Scroll distance (default 600)"};
const optionLine kValue{"--value <text>", "Value to set"};
const optionLine kValueStdin{"--value-stdin", "Read the value from stdin"};
const optionLine kTypeText{"--text <text>", "Text for the focused receiver"};
const optionLine kPasteText{"--text <text>", "Text to paste at the focused receiver"};
const optionLine kTextStdin{"--text-stdin", "Read text from stdin"};
const optionLine kAction{"--action <AXAction>", "Advertised accessibility action"};
const optionLine kDragElements{"--from-element-index <n> --to-element-index <n>", "Drag between elements"};
const optionLine kDragPoints{"--from-x <n> --from-y <n> --to-x <n> --to-y <n>", "Drag between window-local points"};
const optionLine kOut{"--out <path>", "Write the PNG to this file"};
const optionLine kRestoreWindow{
    "--restore-window", "Bring the target window forward first; do not fail the action if that is not possible"};
const optionLine kNoScreenshot{"--no-screenshot", "Skip the window screenshot normally attached to the result"};
const optionLine kJSON{"--json", "Print a machine-readable envelope"};

// The description starts in this column; wider options put it on the next line.
constexpr std::size_t kOptionColumn = 25;

// Returns the option lines in print order. For the subcommands that go through the action helper,
// the four target lines come first, then the subcommand's own, then the three closing ones: click
// prints 4 + 5 + 3 = 12 entries, press-key 4 + 1 + 3 = 8.
std::vector<optionLine> helpLines(const std::string& sub) {
  const std::vector<optionLine> target = {kApp, kWindowIndex, kWindowID, kSession};
  const auto action = [&](std::vector<optionLine> own) {
    std::vector<optionLine> lines = target;
    lines.insert(lines.end(), own.begin(), own.end());
    lines.insert(lines.end(), {kRestoreWindow, kNoScreenshot, kJSON});
    return lines;
  };
  if (sub == "capabilities" || sub == "permissions" || sub == "list-apps") return {kJSON};
  if (sub == "list-windows") return {kApp, kJSON};
  if (sub == "get-app-state") return {kApp, kWindowIndex, kWindowID, kSession, kNoScreenshot, kJSON};
  if (sub == "screenshot") return {kApp, kWindowIndex, kWindowID, kSession, kOut, kJSON};
  if (sub == "click") return action({kElementIndex, kPoint, kMouseButton, kClickCount, kModifiers});
  if (sub == "scroll") return action({kElementIndex, kPoint, kDirection, kAmount});
  if (sub == "set-value") return action({kEditableElementIndex, kValue, kValueStdin});
  if (sub == "type-text") return action({kTypeText, kTextStdin});
  if (sub == "paste-text") return action({kPasteText, kTextStdin});
  if (sub == "press-key" || sub == "hotkey") return action({kKey});
  if (sub == "perform-secondary-action") return action({kElementIndex, kAction});
  if (sub == "drag") return action({kDragElements, kDragPoints});
  // writeSubcommandHelp turns unknown names away before calling, so this is reached only by a name
  // that is in kSubcommands but has no branch above.
  return {};
}

// Lays out one option with its description starting after 25 characters. "  --json" is 8
// characters long and gets 17 spaces. A text of 24 still gets one space, while one of 25 or more,
// such as the 49 characters of the drag elements line, moves the description to an indented second
// line, so the two never touch.
std::string optionText(const optionLine& line) {
  std::string text = std::string("  ") + line.first;
  if (text.size() < kOptionColumn) return text + std::string(kOptionColumn - text.size(), ' ') + line.second;
  return text + "\n" + std::string(kOptionColumn, ' ') + line.second;
}

std::string appLine(const computeruse::App& a) {
  return base::goSprintf("%s\tbundle=%s\tpid=%d\twindows=%d\tfrontmost=%t",
                         {cliout::Sanitize(a.Name), cliout::Sanitize(a.BundleID), a.PID, a.WindowCount, a.Frontmost});
}

// The frame is printed as x,y then width x height, rounded to whole numbers by %.0f: a width of
// 799.6 shows as 800. Only the title is free text, so only it goes through Sanitize.
std::string windowLine(const computeruse::Window& w) {
  return base::goSprintf(
      "[%d]\tid=%d\t%s\tframe=%.0f,%.0f %.0fx%.0f\tfocused=%t",
      {w.Index, w.ID, cliout::Sanitize(w.Title), w.Frame.X, w.Frame.Y, w.Frame.Width, w.Frame.Height, w.Focused});
}

// Writes each line with its line feed, stopping at the first failure.
base::Error writeLines(std::ostream& out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    out << line << '\n';
    if (base::Error e = streamError(out)) return e;
  }
  // Buffered output may fail only when it is flushed, so the stream is checked once more
  // afterwards. This also reports a stream that was already bad when there are no lines to write.
  out.flush();
  return streamError(out);
}

// Gives the tree text first, if there is any, then at most one status line. A failed refresh takes
// precedence over both screenshot cases. These failures become printed text and not a returned
// error, because the action itself has completed. With none of the fields set, the list is empty
// and nothing is printed.
std::vector<std::string> stateLines(const computeruse::State& s) {
  std::vector<std::string> lines;
  if (!s.Snapshot.TreeText.empty()) lines.push_back(s.Snapshot.TreeText);
  if (s.RefreshError) {
    lines.push_back("Action completed; refreshed state unavailable: " + cliout::Sanitize(s.RefreshError->Message));
  } else if (s.Screenshot) {
    lines.push_back(
        base::goSprintf("screenshot: %s (%dx%d)", {s.Screenshot->Path, s.Screenshot->Width, s.Screenshot->Height}));
  } else if (s.ScreenshotError) {
    lines.push_back("screenshot unavailable: " + cliout::Sanitize(s.ScreenshotError->Message));
  }
  return lines;
}

}  // namespace

// Only reads the stream's state and does not clear it, so once a write has failed, later calls
// keep reporting it. The stream keeps no cause, hence the fixed message.
base::Error streamError(const std::ostream& out) {
  if (out.good()) return {};
  return base::Error::New("write standard output: input/output error");
}

bool isSubcommand(const std::string& word) {
  for (const auto& s : kSubcommands) {
    if (word == s.name) return true;
  }
  return false;
}

base::Error unknownCommandError(const std::string& word) {
  return computeruse::NewError(computeruse::code::kInvalidArgument,
                               base::goSprintf("unknown computer command %q", {word}));
}

base::Error writeGeneralUsage(std::ostream& out) {
  std::vector<std::string> lines = {"Usage: tollvane computer <command> [flags]", "", "Commands:"};
  // Names are padded to 30 characters; the longest, perform-secondary-action, has 24 and so keeps
  // six spaces before its description.
  for (const auto& s : kSubcommands) lines.push_back(base::goSprintf("  %-30s%s", {s.name, s.description}));
  lines.push_back("");
  lines.push_back(
      "Use 'tollvane computer <command> --help' for command flags. Add --json for machine-readable output.");
  return writeLines(out, lines);
}

base::Error writeSubcommandHelp(std::ostream& out, const std::string& subcommand) {
  if (!isSubcommand(subcommand)) return unknownCommandError(subcommand);
  std::vector<std::string> lines = {"Usage: tollvane computer " + subcommand + " [flags]", "", "Flags:"};
  for (const optionLine& line : helpLines(subcommand)) lines.push_back(optionText(line));
  return writeLines(out, lines);
}

// Tries the variant's alternatives one after another and collects lines before anything is
// written. An empty app or window list is a success that prints nothing. A new alternative in
// commandResult needs a branch here: without one it still compiles and ends in the error at the
// bottom.
base::Error renderPlain(std::ostream& out, const std::string& subcommand, const commandResult& result) {
  using computeruse::App;
  using computeruse::Window;
  std::vector<std::string> lines;
  if (const auto* c = std::get_if<computeruse::Capabilities>(&result)) {
    lines.push_back(base::goMarshal(computeruse::toJSON(*c), "  "));
  } else if (const auto* p = std::get_if<computeruse::PermissionStatus>(&result)) {
    lines.push_back(base::goMarshal(computeruse::toJSON(*p), "  "));
  } else if (const auto* apps = std::get_if<std::vector<App>>(&result)) {
    for (const App& a : *apps) lines.push_back(appLine(a));
  } else if (const auto* windows = std::get_if<std::vector<Window>>(&result)) {
    for (const Window& w : *windows) lines.push_back(windowLine(w));
  } else if (const auto* shot = std::get_if<screenshotResult>(&result)) {
    lines.push_back(base::goSprintf("wrote %d bytes to %s", {shot->bytes, shot->path}));
  } else if (const auto* state = std::get_if<computeruse::State>(&result)) {
    lines = stateLines(*state);
  } else {
    // Reached when the variant holds std::monostate, which is why the type is always given as
    // "<nil>".
    return base::Error::New(base::goSprintf("computer %s returned unsupported result type %s", {subcommand, "<nil>"}));
  }
  return writeLines(out, lines);
}

base::ojson toJSON(const screenshotResult& r) {
  return base::Record().set("bytes", r.bytes).optional("path", r.path).optional("png", r.png).json();
}

// Unlike renderPlain, this dispatch is checked at compile time: an alternative for which no toJSON
// can be found does not build.
base::ojson resultJSON(const commandResult& r) {
  return std::visit(
      [](const auto& v) -> base::ojson {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
          return nullptr;
        } else {
          using computeruse::toJSON;
          // The using-declaration hides this namespace's own toJSON from ordinary lookup. The
          // screenshotResult overload is still found through its argument, since that type is
          // declared in this namespace.
          return toJSON(v);
        }
      },
      r);
}

}  // namespace tollvane::cmd::computer
