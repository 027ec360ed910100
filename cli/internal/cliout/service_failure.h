// The sentence a person is told when the service could not be reached or
// answered with something that is not its JSON: the host and the cause in
// words, in the interface language, before the technical chain.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace tollvane::cliout {

// The sentence for the service failure along the chain, or nothing when the
// error holds none.
std::optional<std::string> ServiceFailureSentence(const base::Error& err);

}  // namespace tollvane::cliout
