#include "cli/internal/cliprompt/interactive.h"

#include "base/platform/console.h"

namespace tollvane::cliprompt {

base::Error unavailablePickerError(std::string message) {
  return base::Error::Wrapf(ErrPickUnavailable, std::move(message));
}

// Standard input first: when it is not a console, standard output is not tested.
bool IsInteractive() { return platform::isTerminal(0) && platform::isTerminal(1); }

}  // namespace tollvane::cliprompt
