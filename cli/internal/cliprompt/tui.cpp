/*
 * Runs a full-screen model on a terminal: runProgram draws the model's view, waits for one key,
 * passes it to the model and repeats until the model is quitting or the input fails. Bytes pass
 * through a ByteSource to decodeKey, which turns them into one message. Renderer redraws in place
 * and depends on knowing how many terminal rows its previous frame took, so other output during a
 * run would misplace the next frame. Theme supplies the styles for the views.
 */
#include "cli/internal/cliprompt/tui.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <stop_token>

#include "base/gofmt.h"
#include "base/platform/console.h"
#include "base/platform/stop_signals.h"
#include "base/platform/terminal_input.h"
#include "cli/internal/style/style.h"

namespace tollvane::cliprompt::tui {

namespace {

// An Esc key and an escape sequence begin with the same byte; a gap this long after it means the
// key.
constexpr std::chrono::milliseconds kSequenceWait{50};

std::string ctrlName(unsigned char b) {
  switch (b) {
    case 0x00: return "ctrl+@";
    case 0x09: return "tab";
    case 0x0D: return "enter";
    case 0x1B: return "esc";
    case 0x1C: return "ctrl+\\";
    case 0x1D: return "ctrl+]";
    case 0x1E: return "ctrl+^";
    case 0x1F: return "ctrl+_";
    case 0x7F: return "backspace";
    default: break;
  }
  return std::string("ctrl+") + static_cast<char>('a' + b - 1);
}

std::string withModifier(const std::string& name, int mod) {
  // xterm modifier parameter: 1 + (shift 1 | alt 2 | ctrl 4).
  if (mod <= 1) return name;
  // With mod 6, bits is 5, which gives "ctrl+shift+".
  int bits = mod - 1;
  std::string p;
  if (bits & 4) p += "ctrl+";
  if (bits & 2) p += "alt+";
  if (bits & 1) p += "shift+";
  return p + name;
}

Msg decodeCSI(const std::string& params, char final) {
  // Parameters "n" or "n;m": n selects the key for "~" sequences, m carries
  // the xterm modifiers.
  int first = 0, mod = 0;
  std::size_t semi = params.find(';');
  // substr(0, npos) takes the whole text when there is no semicolon. "1;5" with final A gives
  // first 1 and mod 5, so "ctrl+up"; "3" with final "~" gives "delete".
  for (char c : params.substr(0, semi))
    if (c >= '0' && c <= '9') first = first * 10 + (c - '0');
  if (semi != std::string::npos)
    for (char c : params.substr(semi + 1))
      if (c >= '0' && c <= '9') mod = mod * 10 + (c - '0');
  std::string name;
  switch (final) {
    case 'A': name = "up"; break;
    case 'B': name = "down"; break;
    case 'C': name = "right"; break;
    case 'D': name = "left"; break;
    case 'H': name = "home"; break;
    case 'F': name = "end"; break;
    case 'Z': return Msg::Key("shift+tab");
    case '~':
      switch (first) {
        case 1:
        case 7: name = "home"; break;
        case 4:
        case 8: name = "end"; break;
        case 2: name = "insert"; break;
        case 3: name = "delete"; break;
        case 5: name = "pgup"; break;
        case 6: name = "pgdown"; break;
        default: return Msg::Key("unknown");
      }
      break;
    default: return Msg::Key("unknown");
  }
  return Msg::Key(withModifier(name, mod));
}

}  // namespace

base::Result<Msg> decodeKey(const ByteSource& next) {
  // The first byte is awaited without a limit, later bytes of the same key for kSequenceWait each.
  auto first = next(std::nullopt);
  if (!first) return first.error();
  if (!*first) return Msg::Key("unknown");
  unsigned char b = **first;

  if (b == 0x1B) {
    auto r = next(kSequenceWait);
    if (!r) return r.error();
    if (!*r) return Msg::Key("esc");
    unsigned char c = **r;
    if (c == '[') {
      std::string params;
      for (int i = 0; i < 32; ++i) {
        auto d = next(kSequenceWait);
        if (!d) return d.error();
        if (!*d) return Msg::Key("unknown");
        unsigned char x = **d;
        if (x >= 0x40 && x <= 0x7E) return decodeCSI(params, static_cast<char>(x));
        params.push_back(static_cast<char>(x));
      }
      return Msg::Key("unknown");
    }
    if (c == 'O') {
      // Some terminals send arrows, Home and End as Esc O and a letter; Esc O with nothing after
      // it is Alt+O.
      auto d = next(kSequenceWait);
      if (!d) return d.error();
      if (!*d) return Msg::Key("alt+O");
      switch (**d) {
        case 'A': return Msg::Key("up");
        case 'B': return Msg::Key("down");
        case 'C': return Msg::Key("right");
        case 'D': return Msg::Key("left");
        case 'H': return Msg::Key("home");
        case 'F': return Msg::Key("end");
        default: return Msg::Key("unknown");
      }
    }
    if (c == 0x1B) return Msg::Key("esc");
    if (c < 0x20 || c == 0x7F) return Msg::Key("alt+" + ctrlName(c));
    return Msg::Key(std::string("alt+") + static_cast<char>(c));
  }
  if (b < 0x20 || b == 0x7F) return Msg::Key(ctrlName(b));
  if (b == ' ') return Msg::Rune(" ");
  if (b < 0x80) return Msg::Rune(std::string(1, static_cast<char>(b)));

  // The lead byte gives the length: 0xC3 masked with 0xE0 is 0xC0, so two bytes. A stray
  // continuation byte gives 0. A byte that breaks the character is already consumed and is not
  // read again as a key.
  int len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0) return Msg::Key("unknown");
  std::string text(1, static_cast<char>(b));
  for (int i = 1; i < len; ++i) {
    auto d = next(kSequenceWait);
    if (!d) return d.error();
    if (!*d || (**d & 0xC0) != 0x80) return Msg::Key("unknown");
    text.push_back(static_cast<char>(**d));
  }
  return Msg::Rune(text);
}

std::string stripAnsi(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      // Skips the introducer and parameters and stops on the final byte, which the for loop's own
      // ++i then steps over. An unfinished sequence is dropped to the end of the text.
      i += 2;
      while (i < s.size() && !(static_cast<unsigned char>(s[i]) >= 0x40 && static_cast<unsigned char>(s[i]) <= 0x7E))
        ++i;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string Renderer::frame(const std::string& view, int cols) {
  std::string out = "\r";
  // The cursor rests on the last row of the previous frame, as no line feed follows it, so rows_ -
  // 1 steps up reach its first row.
  if (rows_ > 1) out += "\x1b[" + std::to_string(rows_ - 1) + "A";
  out += "\x1b[J";
  std::string_view v(view);
  while (!v.empty() && v.back() == '\n') v.remove_suffix(1);
  rows_ = 0;
  if (view.empty()) return out;
  std::size_t pos = 0;
  bool firstLine = true;
  while (true) {
    std::size_t nl = v.find('\n', pos);
    std::string_view line = v.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!firstLine) out += "\r\n";
    firstLine = false;
    out += line;
    std::size_t w = base::displayWidth(stripAnsi(line));
    int r = 1;
    // Rounds up to count wrapped rows: width 170 in 80 columns gives (170 + 79) / 80 = 3. While
    // cols is 0, the size being unknown, a line counts as one row.
    if (cols > 0 && w > static_cast<std::size_t>(cols)) r = static_cast<int>((w + cols - 1) / cols);
    rows_ += r;
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

Window visibleWindow(std::size_t rows, std::size_t cursorRow, int height) {
  std::size_t v = rows;
  // Four lines of the height are kept free of rows, but the window is at least three high. With 20
  // rows and height 14, v is 10; cursorRow 12 gives start min(10, 3) = 3 and end 13, so the cursor
  // is on the last visible row.
  if (height > 0) v = static_cast<std::size_t>(std::max(height - 4, 3));
  Window w;
  if (v < rows && cursorRow >= v) w.start = std::min(rows - v, cursorRow - v + 1);
  w.end = std::min(rows, w.start + v);
  return w;
}

base::Error runProgram(const PromptIO& io, Model& model) {
  const Theme theme = Theme::forOutput(io);
  // Key mode comes before any output, so a failure here returns with the screen untouched.
  auto mode = platform::KeyMode::enable(io.inFd);
  if (!mode) return mode.error();
  // An interrupt or terminate signal (Ctrl+C reaches a raw console as a key)
  // ends the run like the end of input does, so that the view is cleared and
  // the cursor and console mode are restored before the program goes on.
  std::unique_ptr<platform::SignalStop> signals;
  // If signal handling cannot start, the run goes on with an empty token, which never reports a
  // stop.
  if (auto s = platform::SignalStop::start(); s.ok()) signals = std::move(*s);
  const std::stop_token stop = signals ? signals->token() : std::stop_token();
  int inFd = io.inFd;
  ByteSource next =
      [inFd, stop](std::optional<std::chrono::milliseconds> wait) -> base::Result<std::optional<unsigned char>> {
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds kStep{100};  // how soon a signal is seen
    const auto deadline = wait ? Clock::now() + *wait : Clock::time_point::max();
    for (;;) {
      if (stop.stop_requested()) return base::Error(ErrProgramKilled);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (wait && left.count() <= 0) return std::optional<unsigned char>();
      // Waits in short steps even without a deadline, so that the stop token is looked at again.
      if (platform::waitInput(inFd, wait ? std::min(left, kStep) : kStep)) break;
    }
    char c;
    auto n = platform::readInput(inFd, &c, 1);
    if (!n) return n.error();
    if (*n == 0) return base::Error(ErrProgramKilled);
    return std::optional<unsigned char>(static_cast<unsigned char>(c));
  };

  Renderer r;
  int cols = 0, rows = 0;
  auto refreshSize = [&] {
    if (auto sz = platform::terminalSize(io.outFd)) {
      // The model hears of a size just when it changes. The first known size reaches it before the
      // first view; later changes are noticed after the next key.
      if (sz->cols != cols || sz->rows != rows) {
        cols = sz->cols;
        rows = sz->rows;
        model.update(Msg::Size(cols, rows));
      }
    }
  };
  io.print("\x1b[?25l");
  refreshSize();
  base::Error err;
  while (true) {
    io.print(r.frame(model.view(theme), cols));
    if (model.quitting()) break;
    auto key = decodeKey(next);
    if (!key) {
      err = key.error();
      break;
    }
    model.update(*key);
    refreshSize();
  }
  // Reached on quitting and on failure alike: the empty view erases the last frame before the
  // cursor is shown again.
  io.print(r.frame("", cols) + "\x1b[?25h");
  return err;
}

Theme Theme::forOutput(const PromptIO& io) {
  return Theme(style::ColorEnabled() && io.outFd >= 0 && platform::isTerminal(io.outFd));
}

std::string Theme::sgr(std::string_view code, std::string_view s) const {
  if (!color_) return std::string(s);
  // The closing reset ends all styles, so text styled inside another style loses the outer one
  // from there on.
  return "\x1b[" + std::string(code) + "m" + std::string(s) + "\x1b[0m";
}

std::string Theme::focusedTitle(std::string_view s) const { return sgr("1;36", s); }
std::string Theme::description(std::string_view s) const { return sgr("2", s); }
std::string Theme::groupTitle(std::string_view s) const { return sgr("1;35", s); }
std::string Theme::selectionMarker() const { return sgr("36", "> "); }
std::string Theme::selectedOption(std::string_view s) const { return sgr("36", s); }
std::string Theme::unselectedOption(std::string_view s) const { return std::string(s); }
std::string Theme::faint(std::string_view s) const { return sgr("2", s); }
std::string Theme::errorText(std::string_view s) const { return sgr("31", s); }
std::string Theme::focusedButton(std::string_view s) const {
  // Brackets mark the focus when there is no colour; they take the same two columns as the spaces,
  // so a button keeps its width.
  return color_ ? sgr("1;7;36", " " + std::string(s) + " ") : "[" + std::string(s) + "]";
}
std::string Theme::blurredButton(std::string_view s) const { return " " + std::string(s) + " "; }
std::string Theme::cursorCell(std::string_view s) const { return color_ ? sgr("7", s) : std::string(s); }
std::string Theme::grey(std::string_view s) { return style::Color(s, style::Dim); }

}  // namespace tollvane::cliprompt::tui
