/*
 * Lets the user choose one or several rows, through a full-screen field or, when io.interactive is
 * false, through a numbered list and one line of input. The Pick functions check their arguments
 * first, then hand over to a pickByNumber variant or build a field and run it with runFormField.
 * Both ways end in row indexes, which PickMany turns into the values at those rows. Typed answers
 * are resolved by matchRow, while errors from a field go through pickerFailure. The numbered
 * variants rely on the length checks made before them.
 */
#include "cli/internal/cliprompt/picker.h"

#include <algorithm>
#include <set>

#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/internal/cliprompt/fields.h"
#include "cli/internal/cliprompt/prompt_io.h"
#include "cli/internal/cliprompt/text.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::cliprompt {

using base::Error;
using base::Result;

namespace {

const char* const kNothingToPick = "nothing to pick from";

void printNumbered(const PromptIO& io, const std::string& title, const std::vector<std::string>& rows) {
  std::string out = title + "\n";
  for (std::size_t i = 0; i < rows.size(); ++i) out += base::goSprintf("  %d) %s\n", {i + 1, rows[i]});
  io.print(out);
}

// One answer line for the numbered faces: the trimmed text, or
// "read selection: %w" (end of input counts only when nothing was typed).
Result<std::string> readSelection(const PromptIO& io, bool eofIsEmptyAnswer) {
  LineRead r = io.readLine();
  // A last line without a line feed arrives as text together with ErrEOF, so "2" at the end of
  // piped input is still an answer. Both callers pass false, so closed input with nothing typed is
  // a read error, not an unknown selection.
  if (r.err) {
    bool eof = base::is(r.err, ErrEOF);
    if (!eof || (r.text.empty() && !eofIsEmptyAnswer)) return base::errorf("read selection: %w", {r.err});
  }
  return base::trimSpace(r.text);
}

// The first row whose text equals the answer, or whose 1-based number does.
int matchRow(const std::vector<std::string>& rows, const std::string& answer) {
  // Rows are tried in order, each by text and by number, and the first hit wins: with rows "b" and
  // "1", the answer "1" gives row 0 by its number, not row 1 by its text. Numbers are compared as
  // text, so "01" does not mean row 1.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i] == answer || std::to_string(i + 1) == answer) return static_cast<int>(i);
  return -1;
}

Error pickerFailure(const Error& err) {
  if (base::is(err, ErrPickCancelled)) return err;
  return base::errorf("picker: %w", {err});
}

}  // namespace

Result<int> Pick(const PromptIO& io, const std::string& title, const std::vector<std::string>& rows) {
  return PickWithSelected(io, title, rows, 0);
}

Result<int> pickByNumber(const PromptIO& io, const std::string& title, const std::vector<std::string>& rows) {
  printNumbered(io, title, rows);
  io.print(i18n::T("cliprompt.pick_enter_name_number"));
  auto answer = readSelection(io, false);
  if (!answer) return answer.error();
  int idx = matchRow(rows, *answer);
  if (idx < 0) return base::errorf("unknown selection %q", {*answer});
  return idx;
}

Result<int> PickWithSelected(const PromptIO& io, const std::string& title, const std::vector<std::string>& rows,
                             int preselected) {
  if (rows.empty()) return Error::New(kNothingToPick);
  // The numbered list takes no preselection: a blank line there is matched like other text and
  // does not mean the preselected row.
  if (!io.interactive) return pickByNumber(io, title, rows);
  // The sign is tested before the cast, since a negative int would turn into a huge size_t.
  if (preselected < 0 || static_cast<std::size_t>(preselected) >= rows.size()) preselected = 0;
  SelectField field(title, rows, static_cast<std::size_t>(preselected));
  if (Error err = runFormField(io, field)) return pickerFailure(err);
  return static_cast<int>(field.chosen());
}

std::vector<std::string> disabledRowLabels(const std::vector<std::string>& names, const std::vector<bool>& disabled) {
  std::vector<std::string> labels;
  labels.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i < disabled.size() && disabled[i])
      labels.push_back(
          tui::Theme::grey(base::goSprintf("%s (%s)", {names[i], i18n::T("cliprompt.pick_unavailable_label")})));
    else labels.push_back(names[i]);
  }
  return labels;
}

Result<int> pickByNumberWithDisabled(const PromptIO& io, const std::string& title,
                                     const std::vector<std::string>& names, const std::vector<std::string>& labels,
                                     const std::vector<bool>& disabled) {
  printNumbered(io, title, labels);
  io.print(i18n::T("cliprompt.pick_enter_name_number"));
  auto answer = readSelection(io, false);
  if (!answer) return answer.error();
  // The answer is matched against the names, because the label of a disabled row carries an added
  // suffix and styling. A disabled row is thus still found by name or number and gets its own
  // error. disabled must have an entry for each name, since idx indexes it too.
  int idx = matchRow(names, *answer);
  if (idx < 0) return base::errorf("unknown selection %q", {*answer});
  if (disabled[static_cast<std::size_t>(idx)])
    return unavailablePickerError(
        i18n::Tf("cliprompt.pick_unavailable_selection", {names[static_cast<std::size_t>(idx)]}));
  return idx;
}

Result<int> PickWithDisabled(const PromptIO& io, const std::string& title, const std::vector<std::string>& names,
                             const std::vector<bool>& disabled, int preselected) {
  if (names.size() != disabled.size())
    return base::errorf("PickWithDisabled: items (%d) and disabled (%d) must have equal length",
                        {names.size(), disabled.size()});
  // Tested before the all_of below, which is true for an empty list and would report that nothing
  // is available.
  if (names.empty()) return Error::New(kNothingToPick);
  std::vector<std::string> labels = disabledRowLabels(names, disabled);
  if (std::all_of(disabled.begin(), disabled.end(), [](bool d) { return d; })) {
    printNumbered(io, title, labels);
    return unavailablePickerError(i18n::T("cliprompt.pick_nothing_available"));
  }
  // The start row is the preselected one if it exists and is enabled, otherwise the first enabled
  // row: disabled {true, true, false} with preselected 0 gives 2. The loop needs no bound because
  // the all_of test has ruled out a list with no enabled row.
  std::size_t start = 0;
  if (preselected >= 0 && static_cast<std::size_t>(preselected) < names.size() && !disabled[preselected]) {
    start = static_cast<std::size_t>(preselected);
  } else {
    while (disabled[start]) ++start;
  }
  if (!io.interactive) return pickByNumberWithDisabled(io, title, names, labels, disabled);

  SelectField select(title, labels, start);
  // Refuses a disabled row by its index. The lambda holds references to names and disabled, which
  // stay valid because the field is run and dropped within this call.
  select.setValidate([&](std::size_t row) -> Error {
    if (disabled[row]) return unavailablePickerError(i18n::Tf("cliprompt.pick_unavailable_selection", {names[row]}));
    return {};
  });
  DisabledSelectField field(std::move(select), disabled);
  if (Error err = runFormField(io, field)) return pickerFailure(err);
  return static_cast<int>(field.select().chosen());
}

Result<std::vector<std::string>> pickManyByNumber(const PromptIO& io, const std::string& title,
                                                  const std::vector<std::string>& labels,
                                                  const std::vector<std::string>& values,
                                                  const std::vector<std::string>& initial) {
  std::set<std::string> initialSet(initial.begin(), initial.end());
  std::vector<bool> on(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) on[i] = initialSet.count(values[i]) > 0;

  std::string out = title + "\n";
  for (std::size_t i = 0; i < labels.size(); ++i)
    out += base::goSprintf("  [%s] %d) %s\n", {on[i] ? "x" : " ", i + 1, labels[i]});
  io.print(out);
  io.print(i18n::T("cliprompt.pick_toggle_csv"));
  LineRead r = io.readLine();
  if (r.err && !base::is(r.err, ErrEOF)) return base::errorf("read selection: %w", {r.err});
  std::string answer = base::trimSpace(r.text);
  // A blank line or closed input keeps the initial selection. It is returned as given, in its own
  // order and with values that match no row, unlike the row-ordered result below.
  if (answer.empty()) return initial;

  for (std::string_view piece : base::split(answer, ",")) {
    std::string token = base::trimSpace(piece);
    if (token.empty()) continue;
    int idx = matchRow(values, token);
    if (idx < 0) {
      io.print(base::goSprintf("  (unknown selector %q \u2014 skipped)\n", {token}));
      continue;
    }
    // Each selector flips its row, so naming it twice restores it. With values a, b, c and a
    // initially on, "1,3" turns a off and c on, giving just c.
    on[static_cast<std::size_t>(idx)] = !on[static_cast<std::size_t>(idx)];
  }
  std::vector<std::string> result;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (on[i]) result.push_back(values[i]);
  return result;
}

Result<std::vector<std::string>> PickMany(const PromptIO& io, const std::string& title,
                                          const std::vector<std::string>& labels,
                                          const std::vector<std::string>& values,
                                          const std::vector<std::string>& initial) {
  if (labels.size() != values.size())
    return base::errorf("PickMany: labels (%d) and values (%d) must have equal length", {labels.size(), values.size()});
  // No rows is an empty selection here, not an error as in the single pickers.
  if (labels.empty()) return std::vector<std::string>{};
  if (!io.interactive) return pickManyByNumber(io, title, labels, values, initial);

  std::set<std::string> initialSet(initial.begin(), initial.end());
  std::vector<bool> on(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) on[i] = initialSet.count(values[i]) > 0;
  MultiSelectField field(title, i18n::T("cliprompt.pick_toggle_hint"), labels, on);
  if (Error err = runFormField(io, field)) return pickerFailure(err);
  std::vector<std::string> result;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (field.selected()[i]) result.push_back(values[i]);
  return result;
}

}  // namespace tollvane::cliprompt
