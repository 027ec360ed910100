// Quoting of command words into the single-quoted forms of a POSIX shell and
// of PowerShell, and the two launcher script texts built from them. All pure:
// a word that is not valid UTF-8 cannot be quoted and gives "invalid_request".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/sidecar/command_error.h"

namespace tollvane::desktop::launch {

// 'word', each ' written as '"'"'. Nothing for invalid UTF-8.
std::optional<std::string> quote_posix(std::string_view word);
// 'word', each of the five characters PowerShell ends a single-quoted string
// on (' and U+2018..U+201B) doubled. Nothing for invalid UTF-8.
std::optional<std::string> quote_powershell(std::string_view word);

base::Result<std::vector<std::string>> quote_posix_args(std::span<const std::string> words);
base::Result<std::vector<std::string>> quote_powershell_args(std::span<const std::string> words);

// The four lines that set the folder, delete the script and run the words.
base::Result<std::string> powershell_launcher_text(std::string_view working_dir, std::span<const std::string> words);
// The five lines of the POSIX form of the same.
base::Result<std::string> posix_launcher_text(std::string_view working_dir, std::span<const std::string> words);

// Quoted texts joined by single blanks.
std::string join_words(const std::vector<std::string>& quoted);

}  // namespace tollvane::desktop::launch
