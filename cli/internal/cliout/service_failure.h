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

// A failure as one line of a report's row: the sentence when the chain holds
// a service failure, else the error's text; not sanitised (a JSON report
// carries it as it is).
std::string FailureLine(const base::Error& err);

// A failure as an error line says it: the sentence, then the technical chain
// indented on the next line; the chain alone when there is no sentence. Each
// part is sanitised for the terminal (the chain keeps its own line breaks).
std::string FailureText(const base::Error& err);

}  // namespace tollvane::cliout
