// Placeholder hooks until this tool's configuration writer lands; delete this
// file in the commit that defines them.
#include "cli/internal/tools/pending/pending.h"

namespace tollvane::tools {

R prepareCopilotWithModels(const std::string&, const std::string&, const Models&) { return pendingHook("copilot"); }

}  // namespace tollvane::tools
