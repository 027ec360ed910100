// npm's global prefix (`npm prefix -g`), remembered in the configuration
// folder: starting npm starts Node, which costs far more than the rest of a
// program search, while the answer changes only when npm, Node, the
// variables or the npmrc files it reads change.
#pragma once

#include <filesystem>
#include <string>

#include "base/platform/process.h"
#include "cli/internal/tools/tool.h"
#include "sdk/config/config.h"

namespace tollvane::tools {

// One question to npm: the executable, the environment it runs in, and the
// state of everything its answer depends on except the global npmrc, whose
// place is known only from the answer (<prefix>/etc/npmrc).
struct NpmPrefixQuestion {
  std::filesystem::path npm;
  platform::Env env;
  std::string key;
};

// The question for `npm` in this launch: its environment is the one a search
// child gets (inheritedEnv), and its key names npm's and Node's files, PATH,
// HOME, the prefix, userconfig and globalconfig variables in any letter case,
// PREFIX, and the state (size and modification time, or absence) of the user
// npmrc files and of npm's builtin one.
NpmPrefixQuestion npmPrefixQuestion(const std::filesystem::path& npm, const LaunchEnv& env);

// npm's global prefix, "" when npm fails or is not there. The answer recorded
// in `store`'s folder is used when its key and the global npmrc are as they
// were; otherwise npm is asked (5 s deadline) and a good answer recorded,
// beside the few latest answers for other keys. A record that cannot be read
// or written is only a question to npm more.
std::string recallOrAskNpmPrefix(const NpmPrefixQuestion& q, const config::Store& store);

// The same for npm on the launch's PATH, in the launch's folder; without the
// per-process memo of npmPrefixBinDir (for tests of the record).
std::string npmGlobalPrefix(const LaunchEnv& env);

// The record's name in the configuration folder.
inline constexpr const char* kNpmPrefixRecord = "npm-prefix.json";

}  // namespace tollvane::tools
