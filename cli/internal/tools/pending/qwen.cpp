// Placeholder hooks until this tool's configuration writer lands; delete this
// file in the commit that defines them.
#include "cli/internal/tools/pending/pending.h"

namespace tollvane::tools {

R prepareQwenCode(const std::string&, const std::string&) { return pendingHook("qwen"); }
R prepareQwenCodeWithModels(const std::string&, const std::string&, const Models&) { return pendingHook("qwen"); }

}  // namespace tollvane::tools
