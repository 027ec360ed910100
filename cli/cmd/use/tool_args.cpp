#include "cli/cmd/use/tool_args.h"

#include <algorithm>
#include <set>

#include "base/strings.h"

namespace tollvane::cmd {

namespace {

using Args = std::vector<std::string>;

// Drops the options with their values (`withValue`), the prefixed forms and
// the attached short forms (`shortAttached`: "-m" followed by more text).
struct Filter {
  std::set<std::string> withValue;
  std::vector<std::string> prefixes;
  std::vector<std::string> shortAttached;
};

Args applyFilter(const Filter& f, const Args& args) {
  Args out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (f.withValue.count(a)) {
      ++i;  // the value goes too, whatever it is
      continue;
    }
    bool drop =
        std::any_of(f.prefixes.begin(), f.prefixes.end(), [&](const std::string& p) { return a.starts_with(p); });
    if (!drop) {
      drop = std::any_of(f.shortAttached.begin(), f.shortAttached.end(),
                         [&](const std::string& p) { return a.size() > p.size() && a.starts_with(p); });
    }
    if (!drop) out.push_back(a);
  }
  return out;
}

Args codexArgs(const Args& args) {
  if (args.empty()) return args;
  Args out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      out.insert(out.end(), args.begin() + static_cast<long>(i), args.end());
      return out;
    }
    if (a == "--profile" || a == "-p") {
      if (i + 1 < args.size() && args[i + 1] != "--") ++i;
      continue;
    }
    if (a.starts_with("--profile=") || (a.size() > 2 && a.starts_with("-p"))) continue;
    out.push_back(a);
  }
  if (out.size() == 1 && out[0] == "resume") out.push_back("--all");
  return out;
}

Args llxprtArgs(const Args& args) {
  static const Filter f{{"--provider", "--baseurl", "--base-url", "--model", "-m", "--key", "--keyfile", "--key-name",
                         "--profile-load", "--profile"},
                        {"--provider=", "--baseurl=", "--base-url=", "--model=", "-m=", "--key=", "--keyfile=",
                         "--key-name=", "--profile-load=", "--profile="},
                        {}};
  Args out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--set") {
      std::size_t j = i + 1;
      bool any = false;
      for (; j < args.size() && !args[j].starts_with("-"); ++j) {
        any = true;
        if (!isLlxprtRoutingSetting(args[j])) out.push_back("--set=" + args[j]);
      }
      if (!any) out.push_back(a);
      i = j - 1;
      continue;
    }
    if (a.starts_with("--set=")) {
      if (!isLlxprtRoutingSetting(std::string_view(a).substr(6))) out.push_back(a);
      continue;
    }
    if (f.withValue.count(a)) {
      ++i;
      continue;
    }
    if (std::any_of(f.prefixes.begin(), f.prefixes.end(), [&](const std::string& p) { return a.starts_with(p); }))
      continue;
    out.push_back(a);
  }
  return out;
}

Args qwenArgs(const Args& args) {
  Args out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--auth-type") {
      if (i + 1 < args.size() && !args[i + 1].starts_with("-")) ++i;
      continue;
    }
    if (a.starts_with("--auth-type=")) continue;
    out.push_back(a);
  }
  out.push_back("--auth-type=openai");
  return out;
}

}  // namespace

bool isLlxprtRoutingSetting(std::string_view text) {
  auto eq = text.find('=');
  if (eq == std::string_view::npos) return false;
  static const std::set<std::string> keys{"model",    "api-key",      "auth-key",     "base-url",
                                          "provider", "auth-keyfile", "auth-key-name"};
  return keys.count(base::toLowerASCII(base::trimSpaceASCII(text.substr(0, eq)))) > 0;
}

std::vector<std::string> toolArgsForLaunch(const tools::Tool& tool, const std::vector<std::string>& args) {
  const std::string& name = tool.Name;
  if (name == "openhands") {
    Args out{"--override-with-envs"};
    for (const auto& a : args)
      if (a != "--override-with-envs") out.push_back(a);
    return out;
  }
  if (args.empty() && !tool.DefaultArgs.empty()) return tool.DefaultArgs;
  if (name == "codex") return codexArgs(args);
  if (name == "continue") return applyFilter({{"--config"}, {"--config="}, {}}, args);
  if (name == "cline") {
    return applyFilter({{"--data-dir", "--config", "--provider", "-P", "--model", "-m", "--key", "-k"},
                        {"--data-dir=", "--config=", "--provider=", "--model=", "--key="},
                        {"-P", "-m", "-k"}},
                       args);
  }
  if (name == "droid") return applyFilter({{"--settings"}, {"--settings="}, {}}, args);
  if (name == "llxprt") return llxprtArgs(args);
  if (name == "qwen-code") return qwenArgs(args);
  return args;
}

}  // namespace tollvane::cmd
