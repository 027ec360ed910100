// The service's options, read and written by operators.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "sdk/api/client.h"

namespace tollvane::api {

struct Option {
  std::string Key;
  std::string Value;  // booleans are "true" and "false"
};

base::Result<std::vector<Option>> ListOptions(const Client& c, const base::Context& ctx);
// The value of the first option with exactly this key, and whether there was one.
base::Result<std::pair<std::string, bool>> GetOption(const Client& c, const base::Context& ctx, const std::string& key);
// Refusals read "set option <key>: <message>".
base::Error SetOption(const Client& c, const base::Context& ctx, const std::string& key, const std::string& value);
base::Error SetBoolOption(const Client& c, const base::Context& ctx, const std::string& key, bool value);

}  // namespace tollvane::api
