// The tool's own words of a relayed launch: options that would point the tool
// at another configuration, provider, endpoint, key or model are removed,
// default words supplied, and the options a relayed launch needs added.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/internal/tools/tool.h"

namespace tollvane::cmd {

std::vector<std::string> toolArgsForLaunch(const tools::Tool& tool, const std::vector<std::string>& args);

// "key=value" whose trimmed, lower-cased key routes llxprt elsewhere.
bool isLlxprtRoutingSetting(std::string_view text);

}  // namespace tollvane::cmd
