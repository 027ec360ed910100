#include "cli/cmd/use/claude_aids.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <system_error>

#include "base/json.h"
#include "base/platform/system.h"
#include "cli/cmd/use/use_args.h"

namespace tollvane::cmd {

namespace fs = std::filesystem;

namespace {

// A transcript line longer than this ends the reading, without a warning.
constexpr std::size_t kMaxTranscriptLine = 4 * 1024 * 1024;

std::optional<std::string> resumedSessionID(const std::vector<std::string>& args) {
  std::optional<std::string> id;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--resume" || a == "-r") && i + 1 < args.size() && args[i + 1].rfind('-', 0) != 0) {
      id = args[i + 1];
    } else if (a.rfind("--resume=", 0) == 0) {
      id = a.substr(9);
    }
  }
  return id;
}

// The first <dir>/projects/<any>/<id>.jsonl in name order.
std::optional<fs::path> findTranscript(const fs::path& claudeDir, const std::string& id) {
  std::error_code ec;
  std::vector<fs::path> matches;
  for (fs::directory_iterator it(claudeDir / "projects", ec), end; !ec && it != end; it.increment(ec)) {
    fs::path candidate = it->path() / (id + ".jsonl");
    std::error_code fe;
    if (fs::is_regular_file(candidate, fe)) matches.push_back(std::move(candidate));
  }
  if (ec || matches.empty()) return std::nullopt;
  return *std::min_element(matches.begin(), matches.end());
}

// message.usage.cache_creation_input_tokens of one line; 0 when absent.
std::int64_t cacheCreationTokens(const std::string& line) {
  auto j = base::ojson::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return 0;
  auto msg = j.find("message");
  if (msg == j.end() || !msg->is_object()) return 0;
  auto usage = msg->find("usage");
  if (usage == msg->end() || !usage->is_object()) return 0;
  auto n = usage->find("cache_creation_input_tokens");
  if (n == usage->end() || !n->is_number_integer()) return 0;
  return n->get<std::int64_t>();
}

}  // namespace

fs::path claudeConfigDir(const app::Environment& env) {
  if (auto v = env.get("CLAUDE_CONFIG_DIR"); v && !v->empty()) return fs::path(*v);
  fs::path home = platform::homeDirFrom(env.get("HOME"));
  return home.empty() ? fs::path() : home / ".claude";
}

InflatedResume claudeInflatedResume(const std::vector<std::string>& args, const fs::path& claudeDir) {
  const auto id = resumedSessionID(args);
  // An id with a separator could climb out of the projects folder.
  if (!id || id->find_first_of("/\\") != std::string::npos || claudeDir.empty()) return {};
  const auto file = findTranscript(claudeDir, *id);
  if (!file) return {};
  std::ifstream in(*file, std::ios::binary);
  if (!in) return {};
  std::string line;
  for (;;) {
    line.clear();
    bool ended = false;  // by a line feed
    for (char c; in.get(c);) {
      if (c == '\n') {
        ended = true;
        break;
      }
      if (line.size() == kMaxTranscriptLine) return {};
      line.push_back(c);
    }
    if (!ended && line.empty()) return {};
    // Only the first line with a positive count decides.
    if (const std::int64_t n = cacheCreationTokens(line); n > 0) return {n, n >= kInflatedResumeTokens};
    if (!ended) return {};
  }
}

std::vector<std::string> applyTmuxAgentContext(const tools::Tool& tool, const std::vector<std::string>& args,
                                               const std::string& instructions) {
  if (tool.SystemPromptFlag.empty() || instructions.empty()) return args;
  if (isHelpOrVersionRun(args)) return args;
  const std::string_view option = tool.SystemPromptFlag;
  std::optional<std::size_t> at;  // the argument that holds the value
  bool inlineForm = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == option) {
      if (i + 1 == args.size()) return args;
      at = i + 1;
      inlineForm = false;
      ++i;
    } else if (args[i].rfind(std::string(option) + "=", 0) == 0) {
      at = i;
      inlineForm = true;
    }
  }
  std::vector<std::string> out;
  if (!at) {
    out.reserve(args.size() + 2);
    out.emplace_back(option);
    out.push_back(instructions);
    out.insert(out.end(), args.begin(), args.end());
    return out;
  }
  out = args;
  const std::string old = inlineForm ? args[*at].substr(option.size() + 1) : args[*at];
  const std::string value = old.empty() ? instructions : old + "\n\n" + instructions;
  out[*at] = inlineForm ? std::string(option) + "=" + value : value;
  return out;
}

}  // namespace tollvane::cmd
