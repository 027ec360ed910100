// The form fields of the pickers and prompts (single choice, single choice
// with unavailable rows, multiple choice, text input, yes/no) and the
// one-field form that runs them: Esc and Ctrl+C abort it, the help line is
// hidden.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/internal/cliprompt/tui.h"

namespace tollvane::cliprompt {

class Field {
 public:
  virtual ~Field() = default;
  virtual void update(const tui::Msg& msg) = 0;
  virtual std::string view(const tui::Theme& theme) const = 0;
  virtual bool submitted() const = 0;
};

// Single choice over row indices. "/" starts a filter (typed text narrows the
// rows, case-insensitively); Esc leaves the filter input, and Esc again
// clears the filter. The cursor does not wrap around.
class SelectField : public Field {
 public:
  SelectField(std::string title, std::vector<std::string> labels, std::size_t cursor);

  // Refuses a row on Enter: the error is shown and the field stays open.
  void setValidate(std::function<base::Error(std::size_t)> v) { validate_ = std::move(v); }

  void update(const tui::Msg& msg) override;
  std::string view(const tui::Theme& theme) const override;
  bool submitted() const override { return submitted_; }

  // The row under the cursor among the filtered rows, if any.
  std::optional<std::size_t> highlighted() const;
  bool filtering() const { return filtering_; }
  const std::string& filter() const { return filter_; }
  std::size_t chosen() const { return chosen_; }
  std::size_t rowCount() const { return labels_.size(); }

 private:
  void refilter();
  void move(long delta);

  std::string title_;
  std::vector<std::string> labels_;
  std::vector<std::size_t> shown_;  // filtered rows
  std::size_t cursor_ = 0;          // index into shown_
  std::string filter_;
  bool filtering_ = false;
  int height_ = 0;
  std::string error_;
  bool submitted_ = false;
  std::size_t chosen_ = 0;
  std::function<base::Error(std::size_t)> validate_;
};

// Which way to step past unavailable rows after a message: up for keys that
// move the cursor up (and "k", "G" outside the filter input), down otherwise.
std::string disabledNavigationStep(const tui::Msg& msg, bool filtering);

// A single choice that never lets the cursor rest on an unavailable row.
class DisabledSelectField : public Field {
 public:
  DisabledSelectField(SelectField select, std::vector<bool> disabled);

  void update(const tui::Msg& msg) override;
  std::string view(const tui::Theme& theme) const override { return select_.view(theme); }
  bool submitted() const override { return select_.submitted(); }
  const SelectField& select() const { return select_; }

 private:
  bool highlightedDisabled() const;
  void skipDisabledRows(const std::string& step);
  void clearSelectFilter();

  SelectField select_;
  std::vector<bool> disabled_;
};

// Multiple choice: Space or "x" toggles the row under the cursor.
class MultiSelectField : public Field {
 public:
  MultiSelectField(std::string title, std::string description, std::vector<std::string> labels,
                   std::vector<bool> selected);
  void update(const tui::Msg& msg) override;
  std::string view(const tui::Theme& theme) const override;
  bool submitted() const override { return submitted_; }
  const std::vector<bool>& selected() const { return selected_; }

 private:
  std::string title_, description_;
  std::vector<std::string> labels_;
  std::vector<bool> selected_;
  std::size_t cursor_ = 0;
  int height_ = 0;
  bool submitted_ = false;
};

// One line of text with the usual editing keys.
class TextInputField : public Field {
 public:
  TextInputField(std::string title, std::string value);
  void setValidate(std::function<base::Error(const std::string&)> v) { validate_ = std::move(v); }
  void update(const tui::Msg& msg) override;
  std::string view(const tui::Theme& theme) const override;
  bool submitted() const override { return submitted_; }
  const std::string& value() const { return value_; }

 private:
  std::string title_, value_;
  std::size_t pos_ = 0;  // byte offset of the cursor, on a character boundary
  std::string error_;
  bool submitted_ = false;
  std::function<base::Error(const std::string&)> validate_;
};

// Yes / No buttons; "y" and "n" answer at once.
class ConfirmField : public Field {
 public:
  ConfirmField(std::string title, bool value);
  void update(const tui::Msg& msg) override;
  std::string view(const tui::Theme& theme) const override;
  bool submitted() const override { return submitted_; }
  bool value() const { return value_; }

 private:
  std::string title_;
  bool value_;
  bool submitted_ = false;
};

// A one-field form: Esc and Ctrl+C abort, everything else goes to the field.
class FormModel : public tui::Model {
 public:
  explicit FormModel(Field& f) : field_(f) {}
  void update(const tui::Msg& msg) override;
  std::string view(const tui::Theme& theme) const override { return quitting() ? std::string() : field_.view(theme); }
  bool quitting() const override { return aborted_ || field_.submitted(); }
  bool aborted() const { return aborted_; }

 private:
  Field& field_;
  bool aborted_ = false;
};

// Runs one field on the terminal of `io`: ErrPickCancelled when aborted, the
// runner's error otherwise, none when the field was submitted.
base::Error runFormField(const PromptIO& io, Field& field);

}  // namespace tollvane::cliprompt
