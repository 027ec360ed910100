// Line prompts, a choice by name or number, a yes/no question, and the
// browser opener with its link test. The text faces write to the prompt I/O
// and read the caller's line reader; the interactive faces run one
// full-screen field on the prompt I/O.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/internal/cliprompt/prompt_io.h"

namespace tollvane::cliprompt {

// A non-blank answer, or the default for a blank one. Without a default a
// blank answer asks again ("(value required)").
base::Result<std::string> Line(const PromptIO& io, LineReader& in, const std::string& title, const std::string& def);

// The trimmed answer, possibly empty; end of input is not an error.
// Optional prints "<title>: ", LineOptional "<title> ".
base::Result<std::string> Optional(const PromptIO& io, LineReader& in, const std::string& title);
base::Result<std::string> LineOptional(const PromptIO& io, LineReader& in, const std::string& title);

// One of the options, by text (any letter case) or 1-based number.
base::Result<std::string> Choice(const PromptIO& io, LineReader& in, const std::string& title,
                                 const std::vector<std::string>& options);

// Yes or no; a blank answer takes the default.
base::Result<bool> YesNo(const PromptIO& io, LineReader& in, const std::string& title, bool def);

// True for an http or https link with a host that does not start with "-".
bool IsBrowsableURL(const std::string& text);

// Opens an http(s) link with the system's URL handler without waiting for it.
base::Error OpenBrowser(const std::string& link);

}  // namespace tollvane::cliprompt
