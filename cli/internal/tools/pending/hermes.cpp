// Placeholder hooks until this tool's configuration writer lands; delete this
// file in the commit that defines them.
#include "cli/internal/tools/pending/pending.h"

namespace tollvane::tools {

R prepareHermes(const std::string&, const std::string&) { return pendingHook("hermes"); }
R prepareHermesWithModels(const std::string&, const std::string&, const Models&) { return pendingHook("hermes"); }

}  // namespace tollvane::tools
