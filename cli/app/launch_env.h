// The tool writers' and the program search's view of a command's context:
// its environment, its configuration folder and its launch probes.
#pragma once

#include "cli/app/context.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::app {

// Reads the context's environment at each lookup, so a variable the command
// sets afterwards is seen; the context must outlive it.
inline tools::LaunchEnv toolLaunchEnv(const Context& ctx) {
  return tools::LaunchEnv([&env = ctx.env](const std::string& name) { return env.get(name); }, ctx.config,
                          ctx.hooks.launch);
}

}  // namespace tollvane::app
