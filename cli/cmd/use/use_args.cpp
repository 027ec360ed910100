#include "cli/cmd/use/use_args.h"

#include "base/gofmt.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/tools/tool.h"

// Generated from help.txt by tv_embed.
std::string_view tv_use_help(std::string_view relativePath);

namespace tollvane::cmd {

namespace {

std::string stripDashes(std::string_view word) {
  std::size_t i = 0;
  while (i < word.size() && word[i] == '-') ++i;
  return std::string(word.substr(i));
}

bool isCatalogueTool(const std::string& word) { return tools::Lookup(word).ok(); }

}  // namespace

bool wantsUseHelp(const std::vector<std::string>& words) {
  bool positional = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") return false;
    if (w == "--help" || w == "-h") return true;
    if (w == "--group" || w == "-group" || w == "--channel" || w == "-channel" || w == "--model" || w == "-model") {
      if (i + 1 < words.size() && !words[i + 1].starts_with("-")) ++i;
      continue;
    }
    if (w == "help" && !positional) return true;
    if (w.empty() || w[0] != '-') positional = true;
  }
  return false;
}

std::string_view useHelpText() {
  std::string_view text = tv_use_help("help.txt");
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

std::optional<bool> parseTruthValue(std::string_view t) {
  if (t == "1" || t == "t" || t == "T" || t == "TRUE" || t == "true" || t == "True") return true;
  if (t == "0" || t == "f" || t == "F" || t == "FALSE" || t == "false" || t == "False") return false;
  return std::nullopt;
}

base::Result<useArgs> parseUseArgsWithTransparent(const std::vector<std::string>& words) {
  std::optional<bool> transparent;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") {
      rest.insert(rest.end(), words.begin() + static_cast<long>(i), words.end());
      break;
    }
    if (w.starts_with("-")) {
      std::string name = stripDashes(w);
      if (name == "transparent") {
        transparent = true;
        continue;
      }
      if (name.starts_with("transparent=")) {
        std::string value = name.substr(std::string_view("transparent=").size());
        auto b = parseTruthValue(value);
        if (!b) return base::errorf("--transparent=%q is not a valid true/false value", {value});
        transparent = *b;
        continue;
      }
    }
    rest.push_back(w);
  }
  auto parsed = parseUseArgs(rest);
  if (!parsed) return parsed.error();
  parsed->transparent = transparent;
  return parsed;
}

base::Result<useArgs> parseUseArgs(const std::vector<std::string>& words) {
  useArgs a;
  std::vector<std::string> positionals;
  std::string groupName;  // "group" or "channel", the first one seen
  bool groupSeen = false, groupValued = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") {
      a.toolArgs.assign(words.begin() + static_cast<long>(i) + 1, words.end());
      break;
    }
    if (w.empty() || w[0] != '-') {
      positionals.push_back(w);
      continue;
    }
    std::string rest = stripDashes(w);
    std::string name = rest;
    std::optional<std::string> inlineValue;
    if (auto eq = rest.find('='); eq != std::string::npos) {
      name = rest.substr(0, eq);
      inlineValue = rest.substr(eq + 1);
    }
    // The next word is the option's value unless it looks like an option, or
    // names a tool while no tool was given yet.
    auto takeNext = [&]() -> std::optional<std::string> {
      if (i + 1 >= words.size()) return std::nullopt;
      const std::string& next = words[i + 1];
      if (next.starts_with("-")) return std::nullopt;
      if (isCatalogueTool(next) && positionals.empty()) return std::nullopt;
      ++i;
      return next;
    };
    if (name == "group" || name == "channel") {
      if (groupSeen && groupName != name) {
        return base::Error::New("--group and --channel are aliases; use only one");
      }
      groupSeen = true;
      groupName = name;
      if (inlineValue) {
        if (!inlineValue->empty()) {
          a.group = *inlineValue;
          groupValued = true;
        }
      } else if (auto v = takeNext()) {
        a.group = *v;
        groupValued = true;
      }
      continue;
    }
    if (name == "model") {
      if (inlineValue) {
        if (inlineValue->empty()) return base::Error::New(i18n::T("use.model_needs_value"));
        a.model = *inlineValue;
      } else if (auto v = takeNext()) {
        a.model = *v;
      } else {
        a.pickModel = true;
      }
      continue;
    }
    if (name == "sanitize") {
      if (!inlineValue) {
        a.sanitize = true;
      } else if (auto b = parseTruthValue(*inlineValue)) {
        a.sanitize = *b;
      } else {
        return base::Error::New(i18n::Tf("use.sanitize_bad_value", {*inlineValue}));
      }
      continue;
    }
    return base::Error::New(i18n::Tf("use.unknown_flag", {w, w}));
  }
  if (positionals.size() > 1) return base::Error::New(i18n::T("use.usage"));
  if (!positionals.empty()) a.tool = positionals.front();
  a.pickGroup = groupSeen && !groupValued;
  return a;
}

bool isHelpOrVersionRun(const std::vector<std::string>& toolArgs) {
  if (toolArgs.empty()) return false;
  const std::string& f = toolArgs.front();
  return f == "-h" || f == "-v" || f == "help" || f == "--help" || f == "version" || f == "--version";
}

}  // namespace tollvane::cmd
