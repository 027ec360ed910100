// What one `computer` subcommand gives back, before it is printed as a JSON
// envelope or as plain text.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"
#include "cli/internal/computeruse/records.h"

namespace tollvane::cmd::computer {

// The result of `screenshot`: the PNG's size, and either the file written or
// the PNG itself in standard Base64.
struct screenshotResult {
  std::int64_t bytes = 0;
  std::string path;
  std::string png;
};

// No result (a failure), or one of the result kinds of the subcommands.
using commandResult =
    std::variant<std::monostate, computeruse::Capabilities, computeruse::PermissionStatus,
                 std::vector<computeruse::App>, std::vector<computeruse::Window>, computeruse::State, screenshotResult>;

base::ojson toJSON(const screenshotResult& r);
// The result's JSON form; null for no result.
base::ojson resultJSON(const commandResult& r);

}  // namespace tollvane::cmd::computer
