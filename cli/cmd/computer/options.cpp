#include "cli/cmd/computer/options.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/internal/computeruse/errors.h"
#include "cli/internal/computeruse/validate.h"

namespace tollvane::cmd::computer {

namespace {

constexpr std::size_t kMaxStdinText = 16384;

bool blank(std::string_view s) { return base::trimSpace(s).empty(); }

// The options that take a value, as the pre-scans know them: the same list
// for every subcommand, whether or not it defines the option.
const std::set<std::string, std::less<>>& valueOptions() {
  static const std::set<std::string, std::less<>> names = {"--app",
                                                           "--window-index",
                                                           "--window-id",
                                                           "--element-index",
                                                           "--from-element-index",
                                                           "--to-element-index",
                                                           "--x",
                                                           "--y",
                                                           "--from-x",
                                                           "--from-y",
                                                           "--to-x",
                                                           "--to-y",
                                                           "--value",
                                                           "--text",
                                                           "--key",
                                                           "--direction",
                                                           "--amount",
                                                           "--action",
                                                           "--mouse-button",
                                                           "--click-count",
                                                           "--modifiers",
                                                           "--out",
                                                           "--session"};
  return names;
}

// Every option of the common action set.
constexpr std::array kActionFlagNames = {"app",
                                         "window-index",
                                         "window-id",
                                         "session",
                                         "json",
                                         "element-index",
                                         "from-element-index",
                                         "to-element-index",
                                         "x",
                                         "y",
                                         "from-x",
                                         "from-y",
                                         "to-x",
                                         "to-y",
                                         "value",
                                         "value-stdin",
                                         "text",
                                         "text-stdin",
                                         "key",
                                         "direction",
                                         "amount",
                                         "action",
                                         "mouse-button",
                                         "click-count",
                                         "modifiers",
                                         "restore-window",
                                         "no-screenshot"};

// What each kind accepts beyond the options every action takes.
std::vector<std::string_view> acceptedBy(std::string_view kind) {
  if (kind == "drag") return {"from-element-index", "to-element-index", "from-x", "from-y", "to-x", "to-y"};
  if (kind == "click") return {"element-index", "x", "y", "mouse-button", "click-count", "modifiers"};
  if (kind == "hotkey" || kind == "press-key") return {"key"};
  if (kind == "scroll") return {"element-index", "x", "y", "direction", "amount"};
  if (kind == "set-value") return {"element-index", "value", "value-stdin"};
  if (kind == "type-text" || kind == "paste-text") return {"text", "text-stdin"};
  if (kind == "perform-secondary-action") return {"element-index", "action"};
  return {};
}

}  // namespace

base::Error invalidArgument(std::string message) {
  return computeruse::NewError(computeruse::code::kInvalidArgument, std::move(message));
}

flagParser::flagParser(const std::string& subcommand) : set_(subcommand) { set_.setOutput(nullptr); }

void flagParser::text(const std::string& name, std::string* into) {
  set_.Func(name, "", [into](const std::string& v) {
    *into = v;
    return base::Error();
  });
}

void flagParser::integer(const std::string& name, optionalInt* into) {
  set_.Func(name, "", [into](const std::string& v) {
    auto n = computeruse::parseBase10(v);
    if (!n.ok()) return n.error();
    *into = optionalInt{true, *n};
    return base::Error();
  });
}

void flagParser::boolean(const std::string& name, bool* into) {
  bool* parsed = set_.Bool(name, false, "");
  copyBack_.push_back([parsed, into] { *into = *parsed; });
}

void flagParser::addJSON() { boolean("json", &opts.json); }
void flagParser::addApp() { text("app", &opts.app); }
void flagParser::addNoScreenshot() { boolean("no-screenshot", &opts.noScreenshot); }
void flagParser::addOut() { text("out", &opts.out); }

void flagParser::addTargetFlags() {
  addApp();
  integer("window-index", &opts.windowIndex);
  integer("window-id", &opts.windowID);
  text("session", &opts.session);
}

void flagParser::addActionFlags() {
  addTargetFlags();
  addJSON();
  integer("element-index", &opts.elementIndex);
  integer("from-element-index", &opts.fromElementIndex);
  integer("to-element-index", &opts.toElementIndex);
  integer("x", &opts.x);
  integer("y", &opts.y);
  integer("from-x", &opts.fromX);
  integer("from-y", &opts.fromY);
  integer("to-x", &opts.toX);
  integer("to-y", &opts.toY);
  text("value", &opts.value);
  boolean("value-stdin", &opts.valueStdin);
  text("text", &opts.text);
  boolean("text-stdin", &opts.textStdin);
  text("key", &opts.key);
  text("direction", &opts.direction);
  std::int64_t* amount = set_.Int("amount", opts.amount, "");
  copyBack_.push_back([this, amount] { opts.amount = *amount; });
  text("action", &opts.action);
  text("mouse-button", &opts.mouseButton);
  integer("click-count", &opts.clickCount);
  text("modifiers", &opts.modifiers);
  boolean("restore-window", &opts.restoreWindow);
  addNoScreenshot();
}

base::Error flagParser::parseFlags(const Words& words) {
  base::Error err = set_.Parse(words);
  for (const auto& copy : copyBack_) copy();
  // A help word the pre-scan did not catch ("-help", "--h=x"): what was read
  // before it stands and the rest is ignored.
  if (base::is(err, base::ErrHelp)) return {};
  if (err) return invalidArgument(err.message());
  if (!set_.Args().empty()) return invalidArgument("unexpected arguments: " + base::join(set_.Args(), " "));
  return {};
}

base::Error validateTargetFlags(const commandOptions& o) {
  if (blank(o.app)) return invalidArgument("--app is required");
  if (o.windowIndex.set && o.windowIndex.value < 0) return invalidArgument("--window-index must be zero or greater");
  if (o.windowIndex.set && o.windowID.set) {
    return invalidArgument("--window-id and --window-index are mutually exclusive");
  }
  return {};
}

base::Error rejectIrrelevantActionFlags(const std::string& kind, const flagParser& flags) {
  static const std::vector<std::string_view> common = {
      "app", "window-index", "window-id", "json", "restore-window", "no-screenshot", "session"};
  std::vector<std::string> names(kActionFlagNames.begin(), kActionFlagNames.end());
  std::sort(names.begin(), names.end());
  const std::vector<std::string_view> own = acceptedBy(kind);
  for (const std::string& name : names) {
    if (!flags.flagWasSet(name)) continue;
    const auto accepted = [&](const std::vector<std::string_view>& list) {
      return std::find(list.begin(), list.end(), name) != list.end();
    };
    if (!accepted(common) && !accepted(own)) return invalidArgument(kind + " does not accept --" + name);
  }
  return {};
}

base::Error validateActionFlags(const std::string& kind, const flagParser& flags) {
  const commandOptions& o = flags.opts;
  const bool point = o.x.set && o.y.set;
  if (kind == "drag") {
    const bool elements = o.fromElementIndex.set && o.toElementIndex.set;
    const bool points = o.fromX.set && o.fromY.set && o.toX.set && o.toY.set;
    if (elements == points) {
      return invalidArgument(
          "drag requires either --from-element-index with --to-element-index or all four coordinate flags");
    }
  } else if (kind == "click") {
    const std::string& b = o.mouseButton;
    if (!b.empty() && b != "left" && b != "right" && b != "middle") {
      return invalidArgument("--mouse-button must be left, right, or middle");
    }
    if (o.clickCount.set && o.clickCount.value <= 0) return invalidArgument("--click-count must be positive");
  } else if (kind == "hotkey" || kind == "press-key") {
    if (blank(o.key)) return invalidArgument(kind + " requires --key");
  } else if (kind == "scroll") {
    const std::string& d = o.direction;
    if (d != "up" && d != "down" && d != "left" && d != "right") {
      return invalidArgument("scroll requires --direction up, down, left, or right");
    }
    if (o.elementIndex.set == point) {
      return invalidArgument("scroll requires exactly one of --element-index or --x with --y");
    }
  } else if (kind == "set-value") {
    if (!o.elementIndex.set) return invalidArgument("set-value requires --element-index");
  } else if (kind == "perform-secondary-action") {
    if (!o.elementIndex.set || blank(o.action)) {
      return invalidArgument("perform-secondary-action requires --element-index and --action");
    }
  }
  return {};
}

base::Result<std::string> resolveTextInput(const std::string& kind, const flagParser& flags, std::istream& in) {
  const bool setValue = kind == "set-value";
  const std::string option = setValue ? "value" : "text";
  const bool fromStdin = setValue ? flags.opts.valueStdin : flags.opts.textStdin;
  const bool given = flags.flagWasSet(option);
  if (fromStdin && given) {
    return invalidArgument("--" + option + " and --" + option + "-stdin are mutually exclusive");
  }
  if (fromStdin) {
    // One byte past the limit tells an over-long input from one that fits.
    std::string buf(kMaxStdinText + 1, '\0');
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (in.bad()) return invalidArgument("read stdin: input/output error");
    buf.resize(static_cast<std::size_t>(in.gcount()));
    if (buf.size() > kMaxStdinText) return invalidArgument(base::goSprintf("stdin exceeds %d bytes", {kMaxStdinText}));
    if (buf.empty() && !setValue) return invalidArgument("stdin is empty");
    return buf;
  }
  if (!given) return invalidArgument("--" + option + " or --" + option + "-stdin is required");
  const std::string& value = setValue ? flags.opts.value : flags.opts.text;
  if (value.empty() && !setValue) return invalidArgument("--text must not be empty");
  return value;
}

void visitStandaloneArguments(const Words& words, const std::function<void(const std::string&)>& visit) {
  for (std::size_t i = 0; i < words.size();) {
    const std::string& word = words[i];
    if (word == "--") return;
    visit(word);
    std::string name = word;
    if (name.size() >= 1 && name[0] == '-' && (name.size() < 2 || name[1] != '-')) name = "-" + name;
    const std::size_t eq = name.find('=');
    const bool hasValue = eq != std::string::npos;
    if (hasValue) name.resize(eq);
    i += (!hasValue && valueOptions().count(name) != 0) ? 2 : 1;
  }
}

bool standaloneArgumentRequested(const Words& words, const std::function<bool(const std::string&)>& matches) {
  bool found = false;
  visitStandaloneArguments(words, [&](const std::string& w) { found = found || matches(w); });
  return found;
}

bool helpRequested(const Words& words) {
  return standaloneArgumentRequested(words, [](const std::string& w) { return w == "--help" || w == "-h"; });
}

bool jsonRequested(const Words& words) {
  bool wanted = false;
  visitStandaloneArguments(words, [&](const std::string& w) {
    if (w == "--json" || w == "-json") {
      wanted = true;
      return;
    }
    for (std::string_view prefix : {"--json=", "-json="}) {
      if (w.rfind(prefix, 0) == 0) {
        if (auto v = base::parseBool(std::string_view(w).substr(prefix.size())); v.ok()) wanted = *v;
        return;
      }
    }
  });
  return wanted;
}

}  // namespace tollvane::cmd::computer
