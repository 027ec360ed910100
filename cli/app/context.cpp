// What every context has whatever its doubles: the environment's trimmed
// reads and the questions a prompter without a face of its own cannot ask.
#include "cli/app/context.h"

#include "base/strings.h"
#include "cli/internal/cliprompt/interactive.h"

namespace tollvane::app {

std::string Environment::trimmed(const std::string& name) const {
  return std::string(base::trimSpaceASCII(get(name).value_or("")));
}

base::Result<std::string> Prompter::line(const std::string&, const std::string&) {
  return base::Error(cliprompt::ErrPickUnavailable);
}
base::Result<std::string> Prompter::lineOptional(const std::string&) {
  return base::Error(cliprompt::ErrPickUnavailable);
}
base::Result<std::string> Prompter::secret(const std::string&) { return base::Error(cliprompt::ErrPickUnavailable); }
base::Result<std::string> Prompter::choice(const std::string&, const std::vector<std::string>&) {
  return base::Error(cliprompt::ErrPickUnavailable);
}
base::Result<std::string> Prompter::optional(const std::string&) { return base::Error(cliprompt::ErrPickUnavailable); }

}  // namespace tollvane::app
