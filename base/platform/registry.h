// The Windows registry's default values, as far as the app reads them. Other
// systems have no registry: every read there finds nothing.
#pragma once

#include <optional>
#include <string>

namespace tollvane::platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

struct RegistryValue {
  enum class Type { String, ExpandString, MultiString, Other };
  Type type = Type::Other;
  std::string data;  // UTF-8 for the text types, trailing NULs as stored
};

// The default (unnamed) value of `subkey` under `root`, read in the 64-bit
// view; nothing when the key or the value is missing or unreadable.
std::optional<RegistryValue> readRegistryDefault(RegistryRoot root, const std::string& subkey);

}  // namespace tollvane::platform
