// Placeholder hooks until this tool's configuration writer lands; delete this
// file in the commit that defines them.
#include "cli/internal/tools/pending/pending.h"

namespace tollvane::tools {

R prepareAider(const std::string&, const std::string&) { return pendingHook("aider_openhands_openwebui"); }
R prepareOpenHandsWithModels(const std::string&, const std::string&, const Models&) { return pendingHook("aider_openhands_openwebui"); }
R prepareOpenWebUI(const std::string&, const std::string&) { return pendingHook("aider_openhands_openwebui"); }

}  // namespace tollvane::tools
