/*
 * Answers every default-value lookup with nullopt, ignoring both arguments.
 */
#include "base/platform/registry.h"

namespace tollvane::platform {

std::optional<RegistryValue> readRegistryDefault(RegistryRoot, const std::string&) { return std::nullopt; }

}  // namespace tollvane::platform
