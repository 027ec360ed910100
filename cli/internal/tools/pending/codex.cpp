// Placeholder hooks until this tool's configuration writer lands; delete this
// file in the commit that defines them.
#include "cli/internal/tools/pending/pending.h"

namespace tollvane::tools {

R prepareCodex(const std::string&, const std::string&) { return pendingHook("codex"); }
R prepareCodexWithModels(const std::string&, const std::string&, const Models&, const std::string&) { return pendingHook("codex"); }
R prepareCodexTransparent() { return pendingHook("codex"); }
R prepareCodexTransparentWithModels(const Models&, const std::string&) { return pendingHook("codex"); }

}  // namespace tollvane::tools
