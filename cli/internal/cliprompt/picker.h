// Single- and multi-choice pickers on the given prompt I/O. On an
// interactive console each runs one full-screen field (Esc or Ctrl+C:
// ErrPickCancelled); otherwise it prints a numbered list and reads one line
// of the input, so that scripts and piped input keep working.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/internal/cliprompt/interactive.h"
#include "cli/internal/cliprompt/prompt_io.h"

namespace tollvane::cliprompt {

// PickWithSelected with row 0 preselected.
base::Result<int> Pick(const PromptIO& io, const std::string& title, const std::vector<std::string>& rows);

// The chosen row index. No rows: "nothing to pick from". A preselected index
// outside the rows starts on row 0.
base::Result<int> PickWithSelected(const PromptIO& io, const std::string& title, const std::vector<std::string>& rows,
                                   int preselected);

// Like PickWithSelected, with rows shown as "<name> (unavailable for this
// client)" that cannot be chosen (unavailablePickerError when chosen, or when
// every row is unavailable).
base::Result<int> PickWithDisabled(const PromptIO& io, const std::string& title, const std::vector<std::string>& names,
                                   const std::vector<bool>& disabled, int preselected);

// The selected values in row order.
base::Result<std::vector<std::string>> PickMany(const PromptIO& io, const std::string& title,
                                                const std::vector<std::string>& labels,
                                                const std::vector<std::string>& values,
                                                const std::vector<std::string>& initial);

// The numbered text faces (one attempt each).
base::Result<int> pickByNumber(const PromptIO& io, const std::string& title, const std::vector<std::string>& rows);
base::Result<int> pickByNumberWithDisabled(const PromptIO& io, const std::string& title,
                                           const std::vector<std::string>& names,
                                           const std::vector<std::string>& labels, const std::vector<bool>& disabled);
base::Result<std::vector<std::string>> pickManyByNumber(const PromptIO& io, const std::string& title,
                                                        const std::vector<std::string>& labels,
                                                        const std::vector<std::string>& values,
                                                        const std::vector<std::string>& initial);

// The row texts of a picker with unavailable rows: names, and "%s (%s)" in
// grey for the unavailable ones.
std::vector<std::string> disabledRowLabels(const std::vector<std::string>& names, const std::vector<bool>& disabled);

}  // namespace tollvane::cliprompt
