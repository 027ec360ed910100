/*
 * Each field is a small state machine: update takes one message and changes the cursor, text or
 * error, view draws that state, and submitted turns true once an answer stands.
 * DisabledSelectField wraps a SelectField and steers it by sending it key messages of its own.
 * FormModel wraps any one field, taking the abort keys and Tab before the field sees them, and
 * runFormField runs that form until it is submitted or aborted. Text is edited by byte offset, but
 * in steps of whole UTF-8 characters.
 */
#include "cli/internal/cliprompt/fields.h"

#include <algorithm>

#include "cli/internal/cliprompt/interactive.h"
#include "cli/internal/cliprompt/text.h"

namespace tollvane::cliprompt {

using tui::Msg;

namespace {

bool anyOf(const Msg& m, std::initializer_list<const char*> names) {
  // A size message never counts as a key press, whatever its key holds.
  if (m.isSize) return false;
  for (const char* n : names)
    if (m.key == n) return true;
  return false;
}

// Removes the last UTF-8 character of s.
void popRune(std::string& s) {
  if (s.empty()) return;
  // Bytes of the form 10xxxxxx continue a character, so walking back over them finds its first
  // byte: for "é" (C3 A9) i goes from 1 to 0 and both bytes go.
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  s.erase(i);
}

// A height of 24 gives (24 - 4) / 2 = 10 rows, an unknown height (0) gives 5, and a very small one
// still gives 1, so the page keys move at least one row.
int halfPage(int height) { return std::max(1, (height > 0 ? height - 4 : 10) / 2); }

}  // namespace

// ---- SelectField ----

SelectField::SelectField(std::string title, std::vector<std::string> labels, std::size_t cursor)
    : title_(std::move(title)), labels_(std::move(labels)) {
  // The rows must be filled in before the cursor is checked against them. The filter is still
  // empty, so all rows are shown and a row's index equals its position; a cursor out of range
  // becomes 0.
  refilter();
  cursor_ = cursor < shown_.size() ? cursor : 0;
}

std::optional<std::size_t> SelectField::highlighted() const {
  if (cursor_ < shown_.size()) return shown_[cursor_];
  return std::nullopt;
}

void SelectField::refilter() {
  // Read before shown_ is cleared, because highlighted() looks the row up there. The cursor
  // follows the row, not the position: on row 4 with rows 1, 4 and 6 left, it becomes 1. If the
  // row is filtered out, the cursor goes to the first match.
  std::optional<std::size_t> keep = highlighted();
  shown_.clear();
  std::string f = foldCase(filter_);
  for (std::size_t i = 0; i < labels_.size(); ++i)
    if (f.empty() || foldCase(labels_[i]).find(f) != std::string::npos) shown_.push_back(i);
  cursor_ = 0;
  if (keep) {
    auto it = std::find(shown_.begin(), shown_.end(), *keep);
    if (it != shown_.end()) cursor_ = static_cast<std::size_t>(it - shown_.begin());
  }
}

void SelectField::move(long delta) {
  // With no rows the upper bound below would be -1, under the lower bound 0, which std::clamp does
  // not allow.
  if (shown_.empty()) return;
  long c = static_cast<long>(cursor_) + delta;
  c = std::clamp(c, 0L, static_cast<long>(shown_.size()) - 1);
  cursor_ = static_cast<std::size_t>(c);
}

void SelectField::update(const Msg& msg) {
  if (msg.isSize) {
    height_ = msg.height;
    return;
  }
  // A refusal stays on screen only until the next key.
  error_.clear();
  if (filtering_) {
    if (msg.is("esc")) {
      filtering_ = false;
      return;
    }
    if (msg.is("enter")) {
      // The one branch here that does not return: Enter falls through to the last branch below, so
      // a single press ends the filter and chooses the row.
      filtering_ = false;  // and choose, below
    } else if (anyOf(msg, {"backspace", "ctrl+h"})) {
      popRune(filter_);
      refilter();
      return;
    } else if (anyOf(msg, {"up", "ctrl+p", "ctrl+k"})) {
      move(-1);
      return;
    } else if (anyOf(msg, {"down", "ctrl+n", "ctrl+j"})) {
      move(1);
      return;
    } else if (msg.rune) {
      // Letters such as "j", "k" and "g" are filter text here; returning keeps them from also
      // moving the cursor below.
      filter_ += msg.key;
      refilter();
      return;
    } else {
      return;
    }
  }
  if (anyOf(msg, {"up", "k", "ctrl+k", "ctrl+p"})) {
    move(-1);
  } else if (anyOf(msg, {"down", "j", "ctrl+j", "ctrl+n"})) {
    move(1);
  } else if (anyOf(msg, {"home", "g"})) {
    // Deliberately too far, as move() clamps: with 10 rows and the cursor at 3, -10 gives -7,
    // which becomes 0.
    move(-static_cast<long>(shown_.size()));
  } else if (anyOf(msg, {"end", "G"})) {
    move(static_cast<long>(shown_.size()));
  } else if (anyOf(msg, {"ctrl+u", "pgup"})) {
    move(-halfPage(height_));
  } else if (anyOf(msg, {"ctrl+d", "pgdown"})) {
    move(halfPage(height_));
  } else if (msg.is("/")) {
    filtering_ = true;
  } else if (msg.is("esc")) {
    if (!filter_.empty()) {
      filter_.clear();
      refilter();
    }
  } else if (msg.is("enter")) {
    auto h = highlighted();
    // Nothing matches the filter, so there is nothing to choose and the field stays open.
    if (!h) return;
    if (validate_) {
      if (base::Error e = validate_(*h)) {
        error_ = e.message();
        return;
      }
    }
    // An index into labels_, not a position among the filtered rows, so callers need not know the
    // filter.
    chosen_ = *h;
    submitted_ = true;
  }
}

std::string SelectField::view(const tui::Theme& theme) const {
  std::string out;
  if (!title_.empty()) out += theme.focusedTitle(title_) + "\n";
  if (filtering_ || !filter_.empty())
    out += theme.faint("/") + filter_ + (filtering_ ? theme.cursorCell(" ") : "") + "\n";
  // The window and cursor_ count filtered rows; shown_ maps each back to its label.
  tui::Window w = tui::visibleWindow(shown_.size(), cursor_, height_);
  for (std::size_t i = w.start; i < w.end; ++i) {
    const std::string& label = labels_[shown_[i]];
    if (i == cursor_) out += theme.selectionMarker() + theme.selectedOption(label) + "\n";
    else out += "  " + theme.unselectedOption(label) + "\n";
  }
  if (shown_.empty()) out += theme.faint("  (no matches)") + "\n";
  if (!error_.empty()) out += theme.errorText("* " + error_) + "\n";
  return out;
}

// ---- DisabledSelectField ----

std::string disabledNavigationStep(const Msg& msg, bool filtering) {
  // "end" steps up because it lands on the last row, where only the rows above are left to try;
  // "home" steps down for the mirrored reason.
  if (anyOf(msg, {"up", "end", "ctrl+p", "ctrl+u", "ctrl+k"})) return "up";
  if (anyOf(msg, {"down", "home", "ctrl+n", "ctrl+d", "ctrl+j"})) return "down";
  if (!filtering) {
    if (anyOf(msg, {"k", "G"})) return "up";
    if (anyOf(msg, {"j", "g"})) return "down";
  }
  return "down";
}

DisabledSelectField::DisabledSelectField(SelectField select, std::vector<bool> disabled)
    : select_(std::move(select)), disabled_(std::move(disabled)) {}

bool DisabledSelectField::highlightedDisabled() const {
  auto h = select_.highlighted();
  // A row beyond the end of disabled_ counts as available, and so does having no row at all.
  return h && *h < disabled_.size() && disabled_[*h];
}

void DisabledSelectField::skipDisabledRows(const std::string& step) {
  // The cursor stops at either end, so the count is what ends the loop when every row that way is
  // unavailable. With rows 0 and 1 of 3 unavailable, "down" from row 0 is sent twice and rests on
  // row 2. The steps are arrow names, which move the cursor even while a filter is typed.
  for (std::size_t i = 0; i < disabled_.size() && highlightedDisabled(); ++i) select_.update(Msg::Key(step));
}

void DisabledSelectField::clearSelectFilter() {
  // While the filter is being typed, Esc only closes its input, so clearing the text takes a
  // second one.
  if (select_.filtering()) select_.update(Msg::Key("esc"));  // leave the filter input
  select_.update(Msg::Key("esc"));                           // clear the filter
}

void DisabledSelectField::update(const Msg& msg) {
  // Read first, since the message itself can open or close the filter input, and "k" means a step
  // up only outside it.
  bool wasFiltering = select_.filtering();
  select_.update(msg);
  if (!highlightedDisabled()) return;
  std::string step = disabledNavigationStep(msg, wasFiltering);
  skipDisabledRows(step);
  // The filter may have left only unavailable rows; without it the cursor stays on the same row
  // but has more neighbours to step to.
  if (highlightedDisabled()) {
    clearSelectFilter();
    skipDisabledRows(step);
  }
  // Stepping up from an unavailable first row (or down from an unavailable
  // last row) finds nothing that way: go the other way instead of resting.
  if (highlightedDisabled()) skipDisabledRows(step == "up" ? "down" : "up");
}

// ---- MultiSelectField ----

MultiSelectField::MultiSelectField(std::string title, std::string description, std::vector<std::string> labels,
                                   std::vector<bool> selected)
    : title_(std::move(title)),
      description_(std::move(description)),
      labels_(std::move(labels)),
      selected_(std::move(selected)) {
  // Gives each label exactly one mark: missing ones are unselected, extra ones are dropped.
  selected_.resize(labels_.size(), false);
}

void MultiSelectField::update(const Msg& msg) {
  if (msg.isSize) {
    height_ = msg.height;
    return;
  }
  // Enter submits an empty choice. Returning here also keeps the subtraction below from wrapping
  // around on a size of 0.
  if (labels_.empty()) {
    if (msg.is("enter")) submitted_ = true;
    return;
  }
  std::size_t last = labels_.size() - 1;
  if (anyOf(msg, {"up", "k", "ctrl+k", "ctrl+p"})) {
    if (cursor_ > 0) --cursor_;
  } else if (anyOf(msg, {"down", "j", "ctrl+j", "ctrl+n"})) {
    if (cursor_ < last) ++cursor_;
  } else if (anyOf(msg, {"home", "g"})) {
    cursor_ = 0;
  } else if (anyOf(msg, {"end", "G"})) {
    cursor_ = last;
  } else if (anyOf(msg, {" ", "x"})) {
    selected_[cursor_] = !selected_[cursor_];
  } else if (msg.is("enter")) {
    submitted_ = true;
  }
}

std::string MultiSelectField::view(const tui::Theme& theme) const {
  std::string out;
  if (!title_.empty()) out += theme.focusedTitle(title_) + "\n";
  if (!description_.empty()) out += theme.description(description_) + "\n";
  tui::Window w = tui::visibleWindow(labels_.size(), cursor_, height_ > 0 ? height_ - 1 : 0);
  for (std::size_t i = w.start; i < w.end; ++i) {
    std::string box = selected_[i] ? "[x] " : "[ ] ";
    if (i == cursor_) out += theme.selectionMarker() + theme.selectedOption(box + labels_[i]) + "\n";
    else out += "  " + theme.unselectedOption(box + labels_[i]) + "\n";
  }
  return out;
}

// ---- TextInputField ----

TextInputField::TextInputField(std::string title, std::string value)
    : title_(std::move(title)), value_(std::move(value)), pos_(value_.size()) {}

void TextInputField::update(const Msg& msg) {
  if (msg.isSize) return;
  error_.clear();
  // Both helpers return the offset of a neighbouring character's first byte and stay put at the
  // ends of the text, so pos_ never lands inside a character.
  auto prevBoundary = [&](std::size_t p) {
    if (p == 0) return p;
    --p;
    while (p > 0 && (static_cast<unsigned char>(value_[p]) & 0xC0) == 0x80) --p;
    return p;
  };
  auto nextBoundary = [&](std::size_t p) {
    if (p >= value_.size()) return value_.size();
    ++p;
    while (p < value_.size() && (static_cast<unsigned char>(value_[p]) & 0xC0) == 0x80) ++p;
    return p;
  };
  if (msg.rune) {
    // The key holds the typed character's bytes, so the cursor advances by their number and not by
    // 1.
    value_.insert(pos_, msg.key);
    pos_ += msg.key.size();
  } else if (anyOf(msg, {"backspace", "ctrl+h"})) {
    std::size_t p = prevBoundary(pos_);
    value_.erase(p, pos_ - p);
    pos_ = p;
  } else if (anyOf(msg, {"delete", "ctrl+d"})) {
    value_.erase(pos_, nextBoundary(pos_) - pos_);
  } else if (anyOf(msg, {"left", "ctrl+b"})) {
    pos_ = prevBoundary(pos_);
  } else if (anyOf(msg, {"right", "ctrl+f"})) {
    pos_ = nextBoundary(pos_);
  } else if (anyOf(msg, {"home", "ctrl+a"})) {
    pos_ = 0;
  } else if (anyOf(msg, {"end", "ctrl+e"})) {
    pos_ = value_.size();
  } else if (msg.is("ctrl+u")) {
    value_.erase(0, pos_);
    pos_ = 0;
  } else if (msg.is("ctrl+k")) {
    value_.erase(pos_);
  } else if (msg.is("ctrl+w")) {
    // Blanks left of the cursor go first, then the word before them: in "git push  " with the
    // cursor at 10, p moves to 8, then to 4, leaving "git ".
    std::size_t p = pos_;
    while (p > 0 && value_[p - 1] == ' ') --p;
    while (p > 0 && value_[p - 1] != ' ') p = prevBoundary(p);
    value_.erase(p, pos_ - p);
    pos_ = p;
  } else if (msg.is("enter")) {
    if (validate_) {
      if (base::Error e = validate_(value_)) {
        error_ = e.message();
        return;
      }
    }
    submitted_ = true;
  }
}

std::string TextInputField::view(const tui::Theme& theme) const {
  std::string out;
  if (!title_.empty()) out += theme.focusedTitle(title_) + "\n";
  out += theme.selectionMarker();
  out += value_.substr(0, pos_);
  // The cursor cell covers the whole character at pos_, as styling one byte of it would split the
  // character; at the end of the text it is a blank.
  std::size_t next = pos_;
  if (next < value_.size()) {
    ++next;
    while (next < value_.size() && (static_cast<unsigned char>(value_[next]) & 0xC0) == 0x80) ++next;
    out += theme.cursorCell(value_.substr(pos_, next - pos_));
    out += value_.substr(next);
  } else {
    out += theme.cursorCell(" ");
  }
  out += "\n";
  if (!error_.empty()) out += theme.errorText("* " + error_) + "\n";
  return out;
}

// ---- ConfirmField ----

ConfirmField::ConfirmField(std::string title, bool value) : title_(std::move(title)), value_(value) {}

void ConfirmField::update(const Msg& msg) {
  if (anyOf(msg, {"left", "right", "h", "l"})) {
    // With two buttons, either direction means the other one; this does not submit.
    value_ = !value_;
  } else if (anyOf(msg, {"y", "Y"})) {
    value_ = true;
    submitted_ = true;
  } else if (anyOf(msg, {"n", "N"})) {
    value_ = false;
    submitted_ = true;
  } else if (msg.is("enter")) {
    submitted_ = true;
  }
}

std::string ConfirmField::view(const tui::Theme& theme) const {
  std::string out;
  if (!title_.empty()) out += theme.focusedTitle(title_) + "\n";
  out += "  ";
  out += value_ ? theme.focusedButton("Yes") : theme.blurredButton("Yes");
  out += "  ";
  out += value_ ? theme.blurredButton("No") : theme.focusedButton("No");
  out += "\n";
  return out;
}

// ---- the one-field form ----

void FormModel::update(const Msg& msg) {
  // Once answered or aborted, later messages must not change the outcome.
  if (quitting()) return;
  if (anyOf(msg, {"ctrl+c", "esc"})) {
    aborted_ = true;
    return;
  }
  // Tab moves to the next field and Shift+Tab to the previous one; with the
  // one field there is, that is submitting it and nothing.
  if (msg.is("tab")) {
    // Sent as Enter so that the field's validation still applies and can keep the form open.
    field_.update(Msg::Key("enter"));
    return;
  }
  if (msg.is("shift+tab")) return;
  field_.update(msg);
}

base::Error runFormField(const PromptIO& io, Field& field) {
  // The form only refers to the field, so the caller reads the answer from its own field
  // afterwards.
  FormModel form(field);
  if (base::Error err = tui::runProgram(io, form)) return err;
  if (form.aborted()) return ErrPickCancelled;
  return {};
}

}  // namespace tollvane::cliprompt
