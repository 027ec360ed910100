// What the launch tests share: a tool of the catalogue by name, and a model
// of the relay's list.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/internal/tools/tool.h"
#include "sdk/api/account.h"

namespace tollvane::cmd {

inline const tools::Tool& tool(const std::string& name) { return **tools::Lookup(name); }

inline api::RelayModel entry(std::string id, std::vector<std::string> types = {}, bool thinking = false) {
  api::RelayModel m;
  m.ID = std::move(id);
  m.SupportedEndpointTypes = std::move(types);
  m.SupportsThinking = thinking;
  return m;
}

}  // namespace tollvane::cmd
