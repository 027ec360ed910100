// The editor's own command-line entry: how it is started from the path that
// target detection found (on Windows the editor's executable run in Node mode
// on its command-line script), one bounded run of it with extra arguments,
// and the question whether it lists the hand-off extension.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "desktop/src/sidecar/command_error.h"
#include "desktop/src/targets/catalogue.h"

namespace tollvane::desktop::handoff {

struct EditorCli {
  std::filesystem::path program;
  std::vector<std::string> args;                         // before the caller's own
  std::vector<std::pair<std::string, std::string>> env;  // set on top of the inherited environment
};

// Never fails and never touches the file system.
EditorCli find_editor_cli(const std::filesystem::path& detected, targets::TargetPlatform platform);

struct EditorCliOutput {
  std::string stdout_;
  std::string stderr_;
  std::uint32_t exit_code = 0;
};

struct EditorCliLimits {
  std::chrono::milliseconds deadline{std::chrono::seconds(120)};
  std::chrono::milliseconds poll{10};
  std::size_t output_cap = 1048576;  // per stream
};

inline constexpr std::size_t kEditorPipeRead = 8192;

// One run: standard input from the null device, both outputs collected up to
// their caps. "launch_failed" (start, pipes, status, deadline) or
// "invalid_protocol" (an output past its cap); the process and its group
// are ended on every failure. A non-zero exit code is no failure here.
base::Result<EditorCliOutput> run_editor_cli(const EditorCli& cli, const std::vector<std::string>& extra,
                                             const EditorCliLimits& limits = {});

// "--list-extensions" must exit 0 with UTF-8 output; true when a trimmed
// line equals the extension id in any ASCII letter case.
base::Result<bool> editor_extension_installed(const EditorCli& cli, const EditorCliLimits& limits = {});

}  // namespace tollvane::desktop::handoff
