// A small terminal UI core for the pickers and prompts: key decoding, a model
// driven by keys and window sizes, an inline renderer that redraws its own
// lines (no alternate screen), and the shared look (theme).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cli/internal/cliprompt/prompt_io.h"

namespace tollvane::cliprompt::tui {

// The program ended because its input went away (the terminal hung up).
inline const base::Sentinel ErrProgramKilled{"program was killed"};

// One input event: a key by name ("up", "enter", "esc", "ctrl+c", " ", "a",
// "alt+x" …; a typed character is named by itself and has rune set) or a
// window size.
struct Msg {
  std::string key;
  bool rune = false;
  bool isSize = false;
  int width = 0, height = 0;

  static Msg Key(std::string name) { return Msg{std::move(name), false, false, 0, 0}; }
  static Msg Rune(std::string text) { return Msg{std::move(text), true, false, 0, 0}; }
  static Msg Size(int w, int h) { return Msg{{}, false, true, w, h}; }
  bool is(std::string_view name) const { return !isSize && key == name; }
};

// Next input byte. `wait` bounds the wait (escape sequences); nullopt when it
// ran out. ErrProgramKilled at end of input.
using ByteSource =
    std::function<base::Result<std::optional<unsigned char>>(std::optional<std::chrono::milliseconds> wait)>;

// Reads one key: escape sequences (cursor keys, Home/End, Page keys, Delete),
// control characters, UTF-8 characters. A lone Esc is told from a sequence by
// a short wait for the next byte.
base::Result<Msg> decodeKey(const ByteSource& next);

// The look shared by every picker and prompt: colours, or plain text when
// colours are off or the prompt output is no terminal.
class Theme {
 public:
  explicit Theme(bool color = false) : color_(color) {}
  // Colours when they are enabled (style::ColorEnabled) and `io` writes to a terminal.
  static Theme forOutput(const PromptIO& io);

  std::string focusedTitle(std::string_view s) const;
  std::string description(std::string_view s) const;
  std::string groupTitle(std::string_view s) const;
  std::string selectionMarker() const;  // marker before the cursor row
  std::string selectedOption(std::string_view s) const;
  std::string unselectedOption(std::string_view s) const;
  std::string faint(std::string_view s) const;
  std::string errorText(std::string_view s) const;
  std::string focusedButton(std::string_view s) const;
  std::string blurredButton(std::string_view s) const;
  std::string cursorCell(std::string_view s) const;
  // Unavailable rows, in the numbered faces too (style's own colour switch).
  static std::string grey(std::string_view s);

 private:
  std::string sgr(std::string_view code, std::string_view s) const;
  bool color_;
};

// A key-driven model: the runner feeds it messages and shows its view until
// it asks to quit.
class Model {
 public:
  virtual ~Model() = default;
  virtual void update(const Msg& msg) = 0;
  virtual std::string view(const Theme& theme) const = 0;
  virtual bool quitting() const = 0;
};

// Runs the model on the prompt input and output of `io` (a terminal): key
// mode on, cursor hidden, the view redrawn in place after every message and
// cleared at the end. Errors: the terminal mode could not be set, a read
// failed, or ErrProgramKilled at end of input.
base::Error runProgram(const PromptIO& io, Model& model);

// Redraws a block of lines in place: moves up over what it drew last time,
// clears to the end of the screen and writes the new view.
class Renderer {
 public:
  // The bytes that replace the previous view by `view` on a terminal `cols`
  // columns wide (0: unknown, one row per line).
  std::string frame(const std::string& view, int cols);

 private:
  int rows_ = 0;
};

// The rows shown of a list of `rows` entries with the cursor on entry
// `cursorRow`, for a terminal `height` lines high (0: unknown, all rows):
// height − 4 rows but at least 3, scrolled so that the cursor row is the last
// one shown once it would fall below the window.
struct Window {
  std::size_t start = 0, end = 0;
};
Window visibleWindow(std::size_t rows, std::size_t cursorRow, int height);

// Removes ANSI control sequences (for measuring what a line shows).
std::string stripAnsi(std::string_view s);

}  // namespace tollvane::cliprompt::tui
