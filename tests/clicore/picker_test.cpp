/*
 * Covers the pickers in both their faces and the terminal code beneath them. The text face prints
 * numbered rows and reads one line from a pipe, while the interactive fields are fed one message
 * at a time and asked for their state, so no terminal is needed. Pick, PickWithSelected and
 * PickWithDisabled return a zero-based index into the caller's rows, although the numbers shown
 * and typed start at one; PickMany returns values. The last tests check how bytes become keys,
 * which rows fit the screen and how a frame is redrawn.
 */
#include <gtest/gtest.h>

#include "base/gofmt.h"
#include "cli/internal/cliprompt/fields.h"
#include "cli/internal/cliprompt/picker.h"
#include "cli/internal/cliprompt/tui.h"
#include "prompt_pipe.h"

namespace tollvane::cliprompt {
namespace {

using testing::PipedPrompt;
using tui::Msg;

TEST(PickByNumber, MatchesTextBeforeNumberExactlyAndOnce) {
  struct Case {
    std::string input;
    int want;           // -1: error
    std::string error;  // expected error text
  };
  const std::vector<std::string> rows = {"2", "alpha", "beta"};
  // Typed numbers start at one and results at zero, so "3" gives 2. Blanks and a carriage return
  // around the answer are dropped, but upper and lower case differ.
  const Case cases[] = {
      {"2\n", 0, ""},  // the first row's text wins over row 2's number
      {"3\n", 2, ""},
      {"alpha\n", 1, ""},
      {"  beta \r\n", 2, ""},
      {"beta", 2, ""},  // end of input after some text uses it
      {"Alpha\n", -1, "unknown selection \"Alpha\""},
      {"4\nalpha\n", -1, "unknown selection \"4\""},  // a single attempt
      {"", -1, "read selection: EOF"},
  };
  for (const Case& c : cases) {
    PipedPrompt p(c.input);
    auto r = PickWithSelected(p.io(), "Pick one", rows, 0);
    if (c.want >= 0) {
      ASSERT_TRUE(r.ok()) << c.input << ": " << r.error().message();
      EXPECT_EQ(*r, c.want) << c.input;
    } else {
      ASSERT_FALSE(r.ok()) << c.input;
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST(PickByNumber, PrintsNumberedRowsAndPrompt) {
  PipedPrompt p("1\n");
  ASSERT_TRUE(Pick(p.io(), "Choose", {"one", "two"}).ok());
  EXPECT_EQ(p.out(), "Choose\n  1) one\n  2) two\nEnter name or number: ");
}

TEST(PickByNumber, LeavesTheRestOfStandardInputUnread) {
  PipedPrompt p("2\nnext line\nmore");
  auto r = Pick(p.io(), "Choose", {"one", "two"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 1);
  // The line must be read without reading ahead: what follows it belongs to whoever reads standard
  // input next.
  EXPECT_EQ(p.rest(), "next line\nmore");
}

TEST(PickByNumber, NoRows) {
  PipedPrompt p("1\n");
  auto r = Pick(p.io(), "Choose", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "nothing to pick from");
  // The check comes before the printing, so not even the title appears.
  EXPECT_EQ(p.out(), "");
}

TEST(ReadStdinLine, KeepsCarriageReturnAndReportsEnd) {
  PipedPrompt p("a\r\nb");
  LineRead first = p.io().readLine();
  // Only the line feed is removed here. Dropping the carriage return is left to the pickers, which
  // accept "  beta \r\n" above.
  EXPECT_EQ(first.text, "a\r");
  EXPECT_FALSE(first.err);
  LineRead second = p.io().readLine();
  // A last line without a line feed comes back as text and end of input together. A caller that
  // looked at the error first would lose the answer, and "beta" above would not be accepted.
  EXPECT_EQ(second.text, "b");
  EXPECT_TRUE(base::is(second.err, ErrEOF));
}

TEST(PickWithDisabled, TextFace) {
  const std::vector<std::string> names = {"claude", "codex", "gemini"};
  const std::vector<bool> disabled = {false, true, false};
  struct Case {
    std::string input;
    int want;
    std::string error;
    bool unavailable;
  };
  // A disabled row is still recognised by name and by number, so its error says why it cannot be
  // taken and is ErrPickUnavailable. Text that matches no row is a plain error.
  const Case cases[] = {
      {"gemini\n", 2, "", false},
      {"1\n", 0, "", false},
      {"codex\n", -1, "codex is unavailable for this client", true},
      {"2\n", -1, "codex is unavailable for this client", true},
      // The label is not a name.
      {"codex (unavailable for this client)\n", -1, "unknown selection \"codex (unavailable for this client)\"", false},
  };
  for (const Case& c : cases) {
    PipedPrompt p(c.input);
    // The initial row 1 is itself disabled. That matters neither to the printed list nor to the
    // answer in the text face.
    auto r = PickWithDisabled(p.io(), "Tool", names, disabled, 1);
    if (c.want >= 0) {
      ASSERT_TRUE(r.ok()) << c.input << r.error().message();
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r.ok()) << c.input;
      EXPECT_EQ(r.error().message(), c.error);
      EXPECT_EQ(base::is(r.error(), ErrPickUnavailable), c.unavailable);
    }
    EXPECT_EQ(p.out(),
              "Tool\n  1) claude\n  2) codex (unavailable for this client)\n  3) gemini\nEnter name or number: ");
  }
}

TEST(PickWithDisabled, AllDisabledListsRowsAndFailsWithoutReading) {
  PipedPrompt p("1\n");
  auto r = PickWithDisabled(p.io(), "Tool", {"a", "b"}, {true, true}, 0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "No available choices.");
  EXPECT_TRUE(base::is(r.error(), ErrPickUnavailable));
  EXPECT_EQ(p.out(), "Tool\n  1) a (unavailable for this client)\n  2) b (unavailable for this client)\n");
  // With nothing to choose, the answer stays in the pipe for the next reader.
  EXPECT_EQ(p.rest(), "1\n");
}

TEST(PickWithDisabled, ArgumentErrors) {
  PipedPrompt p("");
  auto r = PickWithDisabled(p.io(), "T", {"a", "b"}, {false}, 0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "PickWithDisabled: items (2) and disabled (1) must have equal length");
  // Two empty lists have equal length, so this gets past the first check and fails on the second.
  r = PickWithDisabled(p.io(), "T", {}, {}, 0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "nothing to pick from");
}

TEST(PickMany, TextFaceToggles) {
  const std::vector<std::string> labels = {"Alpha", "Beta", "Gamma"};
  const std::vector<std::string> values = {"a", "b", "g"};
  struct Case {
    std::string input;
    std::vector<std::string> initial;
    std::vector<std::string> want;
    std::string printedAfterPrompt;
  };
  // Each item flips one row, and the result follows the order of the rows: "g, 1" on top of b
  // gives a, b, g. A blank answer returns the initial list untouched, unknown values and order
  // included. In "x,,Beta,3" the empty item is skipped silently, Beta is a label and not a value,
  // and 3 turns on g.
  const Case cases[] = {
      {"1,1\n", {"b"}, {"b"}, ""},             // toggled twice: no change
      {"g, 1\n", {"b"}, {"a", "b", "g"}, ""},  // by value and by number
      {"b\n", {"b", "zz"}, {}, ""},            // unknown initial values dropped
      {"\n", {"zz", "b"}, {"zz", "b"}, ""},    // blank: initial unchanged
      {"", {"b"}, {"b"}, ""},                  // end of input: initial unchanged
      {"x,,Beta,3\n",
       {},
       {"g"},
       "  (unknown selector \"x\" \u2014 skipped)\n  (unknown selector \"Beta\" \u2014 skipped)\n"},
  };
  for (const Case& c : cases) {
    PipedPrompt p(c.input);
    auto r = PickMany(p.io(), "Pick", labels, values, c.initial);
    ASSERT_TRUE(r.ok()) << c.input << r.error().message();
    EXPECT_EQ(*r, c.want) << c.input;
    std::string prompt = "Enter comma-separated names or numbers to TOGGLE (blank = no change): ";
    ASSERT_NE(p.out().find(prompt), std::string::npos);
    // Cuts the output after the prompt, which leaves just the notes about skipped items.
    EXPECT_EQ(p.out().substr(p.out().find(prompt) + prompt.size()), c.printedAfterPrompt) << c.input;
  }
}

TEST(PickMany, MarksInitialSelection) {
  PipedPrompt p("\n");
  ASSERT_TRUE(PickMany(p.io(), "Pick", {"Alpha", "Beta"}, {"a", "b"}, {"b"}).ok());
  EXPECT_EQ(p.out(),
            "Pick\n  [ ] 1) Alpha\n  [x] 2) Beta\n"
            "Enter comma-separated names or numbers to TOGGLE (blank = no change): ");
}

TEST(PickMany, ArgumentErrors) {
  PipedPrompt p("");
  auto r = PickMany(p.io(), "T", {"a"}, {}, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "PickMany: labels (1) and values (0) must have equal length");
  // No rows is not an error here, unlike in Pick. The result is empty, without the initial "x",
  // and nothing is printed.
  auto empty = PickMany(p.io(), "T", {}, {}, {"x"});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(p.out(), "");
}

// ---- the interactive fields, driven key by key ----

TEST(SelectField, MovesWithoutWrapAndChooses) {
  // Starts on row 1: up gives 0 and the second up stays there, end gives 2 and down stays there,
  // then k goes back to 1, which enter chooses.
  SelectField f("T", {"a", "b", "c"}, 1);
  f.update(Msg::Key("up"));
  f.update(Msg::Key("up"));
  EXPECT_EQ(f.highlighted(), 0u);
  f.update(Msg::Key("end"));
  f.update(Msg::Key("down"));
  EXPECT_EQ(f.highlighted(), 2u);
  f.update(Msg::Rune("k"));
  f.update(Msg::Key("enter"));
  ASSERT_TRUE(f.submitted());
  EXPECT_EQ(f.chosen(), 1u);
}

TEST(SelectField, FilterNarrowsRowsAndEscClearsIt) {
  SelectField f("T", {"alpha", "beta", "Gamma"}, 0);
  f.update(Msg::Rune("/"));
  EXPECT_TRUE(f.filtering());
  f.update(Msg::Rune("g"));
  f.update(Msg::Rune("A"));
  // The index counts the full list, not the rows left by the filter, so it is 2 although one row
  // is shown.
  EXPECT_EQ(f.highlighted(), 2u);  // only "Gamma" matches "gA" case-insensitively
  f.update(Msg::Key("esc"));       // leave the filter input, keep the filter
  EXPECT_FALSE(f.filtering());
  EXPECT_EQ(f.filter(), "gA");
  f.update(Msg::Key("esc"));  // clear the filter, stay on the same row
  EXPECT_EQ(f.filter(), "");
  EXPECT_EQ(f.highlighted(), 2u);
}

TEST(SelectField, ValidationKeepsTheFieldOpen) {
  SelectField f("T", {"a", "b"}, 0);
  // An empty error accepts the row, so only row 0 is refused.
  f.setValidate([](std::size_t row) { return row == 0 ? base::Error::New("no") : base::Error(); });
  f.update(Msg::Key("enter"));
  EXPECT_FALSE(f.submitted());
  EXPECT_NE(f.view(tui::Theme()).find("no"), std::string::npos);
  f.update(Msg::Key("down"));
  f.update(Msg::Key("enter"));
  EXPECT_TRUE(f.submitted());
  EXPECT_EQ(f.chosen(), 1u);
}

TEST(DisabledSelectField, NavigationStep) {
  struct Case {
    Msg msg;
    bool filtering;
    std::string want;
  };
  // The answer is the direction in which to look on from an unavailable row. "end" lands on the
  // last row, so the search must go up, and "home" must go down. While a filter is typed, k is a
  // letter and not a movement, so it falls to the default, "down".
  const Case cases[] = {
      {Msg::Key("up"), false, "up"},      {Msg::Key("end"), false, "up"},   {Msg::Key("ctrl+u"), true, "up"},
      {Msg::Rune("k"), false, "up"},      {Msg::Rune("G"), false, "up"},    {Msg::Rune("k"), true, "down"},
      {Msg::Key("down"), false, "down"},  {Msg::Key("home"), true, "down"}, {Msg::Rune("g"), false, "down"},
      {Msg::Size(80, 24), false, "down"}, {Msg::Rune("x"), false, "down"},
  };
  for (const Case& c : cases) EXPECT_EQ(disabledNavigationStep(c.msg, c.filtering), c.want) << c.msg.key;
}

TEST(DisabledSelectField, CursorNeverRestsOnUnavailableRow) {
  //                 0      1     2      3     4
  std::vector<bool> dis = {true, false, true, false, true};
  DisabledSelectField f(SelectField("T", {"r0", "r1", "r2", "r3", "r4"}, 1), dis);
  // Down from r1 lands on r2, which is unavailable, and the step goes on in the same direction to
  // r3.
  f.update(Msg::Key("down"));
  EXPECT_EQ(f.select().highlighted(), 3u);  // skips r2
  // Lands on r4 and looks upwards from there.
  f.update(Msg::Key("end"));
  EXPECT_EQ(f.select().highlighted(), 3u);  // last enabled row
  f.update(Msg::Key("home"));
  EXPECT_EQ(f.select().highlighted(), 1u);  // first enabled row
  f.update(Msg::Key("up"));
  EXPECT_EQ(f.select().highlighted(), 1u);  // r0 is unavailable: stepping up bounces back down
  // A filter that leaves only unavailable rows is cleared.
  f.update(Msg::Rune("/"));
  // Only r4 contains a "4", and it is unavailable, so the filter would leave nothing to choose.
  f.update(Msg::Rune("4"));
  EXPECT_EQ(f.select().filter(), "");
  // The highlighted row can be absent, so it is checked before it is dereferenced.
  ASSERT_TRUE(f.select().highlighted());
  EXPECT_FALSE(dis[*f.select().highlighted()]);
}

TEST(FormModel, EscAndCtrlCAbort) {
  for (const char* key : {"esc", "ctrl+c"}) {
    TextInputField field("Name", "");
    FormModel form(field);
    form.update(Msg::Rune("a"));
    form.update(Msg::Key(key));
    EXPECT_TRUE(form.aborted());
    EXPECT_TRUE(form.quitting());
    // An aborted form draws nothing.
    EXPECT_EQ(form.view(tui::Theme()), "");
  }
}

TEST(FormModel, TabSubmitsTheOneFieldAndShiftTabDoesNothing) {
  ConfirmField confirm("Sure?", false);
  // The form works on the caller's field and not on a copy, as the checks on confirm show, so the
  // field must outlive the form.
  FormModel form(confirm);
  form.update(Msg::Key("shift+tab"));
  EXPECT_FALSE(confirm.submitted());
  form.update(Msg::Key("tab"));
  EXPECT_TRUE(confirm.submitted());
  // Submitting with tab keeps the answer the field started with.
  EXPECT_FALSE(confirm.value());
  EXPECT_FALSE(form.aborted());

  TextInputField text("Name", "");
  text.setValidate([](const std::string& v) { return v.empty() ? base::Error::New("required") : base::Error(); });
  FormModel textForm(text);
  textForm.update(Msg::Key("tab"));
  EXPECT_FALSE(text.submitted()) << "validation still applies";
}

TEST(TextInputField, EditsAndValidates) {
  TextInputField f("Name", "ab");
  f.setValidate([](const std::string& v) { return v.empty() ? base::Error::New("required") : base::Error(); });
  // Empties the field, so that enter meets the validator with no text.
  f.update(Msg::Key("ctrl+u"));
  f.update(Msg::Key("enter"));
  EXPECT_FALSE(f.submitted());
  EXPECT_NE(f.view(tui::Theme()).find("required"), std::string::npos);
  for (const char* r : {"h", "\xC3\xA9", "y"}) f.update(Msg::Rune(r));
  // The cursor stands behind the y, and one step left puts it between é and y. Backspace then has
  // to remove a whole character: taking one byte would leave half of the é in the text.
  f.update(Msg::Key("left"));
  f.update(Msg::Key("backspace"));  // removes the two-byte é
  EXPECT_EQ(f.value(), "hy");
  f.update(Msg::Key("enter"));
  EXPECT_TRUE(f.submitted());
}

TEST(ConfirmField, KeysAnswer) {
  struct Case {
    bool start;
    std::vector<std::string> keys;
    bool want;
  };
  // An arrow only changes the answer and needs enter to submit it, while y and n answer and submit
  // in one key.
  const Case cases[] = {
      {true, {"enter"}, true}, {false, {"enter"}, false}, {true, {"left", "enter"}, false},
      {false, {"y"}, true},    {true, {"n"}, false},
  };
  for (const Case& c : cases) {
    ConfirmField f("Sure?", c.start);
    for (const auto& k : c.keys) f.update(k.size() == 1 ? Msg::Rune(k) : Msg::Key(k));
    EXPECT_TRUE(f.submitted());
    EXPECT_EQ(f.value(), c.want);
  }
}

// ---- key decoding, window, renderer ----

TEST(DecodeKey, Sequences) {
  struct Case {
    std::string bytes;
    std::string name;
    bool rune;
  };
  // Several sequences stand for one key, as terminals differ: both "\x1b[4~" and "\x1b[F" are
  // "end". In "\x1b[1;5A" the 5 is the code for Ctrl. An escape followed by a plain character is
  // that character with Alt, and a multi-byte character is one typed character.
  const Case cases[] = {
      {"\x1b[A", "up", false},
      {"\x1b[B", "down", false},
      {"\x1bOH", "home", false},
      {"\x1b[4~", "end", false},
      {"\x1b[F", "end", false},
      {"\x1b[1;5A", "ctrl+up", false},
      {"\x1b", "esc", false},
      {"\r", "enter", false},
      {"\x03", "ctrl+c", false},
      {"\x7f", "backspace", false},
      {"\t", "tab", false},
      {"\x1b[Z", "shift+tab", false},
      {" ", " ", true},
      {"G", "G", true},
      {"\xE2\x86\x91", "\xE2\x86\x91", true},
      {"\x1bx", "alt+x", false},
      {"\x1b[3~", "delete", false},
  };
  for (const Case& c : cases) {
    std::size_t pos = 0;
    tui::ByteSource src = [&](std::optional<std::chrono::milliseconds>) -> base::Result<std::optional<unsigned char>> {
      // No byte stands for a wait that ran out. This is how a lone escape byte becomes "esc" and
      // not the start of a sequence.
      if (pos >= c.bytes.size()) return std::optional<unsigned char>();
      return std::optional<unsigned char>(static_cast<unsigned char>(c.bytes[pos++]));
    };
    auto m = tui::decodeKey(src);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->key, c.name) << base::quote(c.bytes);
    EXPECT_EQ(m->rune, c.rune) << base::quote(c.bytes);
    // Each sequence must be consumed to its end, or the leftover bytes would be taken for the next
    // key.
    EXPECT_EQ(pos, c.bytes.size()) << base::quote(c.bytes);
  }
}

// The arguments are row count, cursor and terminal height. Four lines go to what surrounds the
// rows, so 30 leaves 26, but at least three rows are kept: 5 would leave only one.
TEST(VisibleWindow, HeightRules) {
  EXPECT_EQ(tui::visibleWindow(10, 0, 5).end, 3u);    // 5 lines: 3 rows
  EXPECT_EQ(tui::visibleWindow(40, 0, 30).end, 26u);  // 30 lines: 26 rows
  EXPECT_EQ(tui::visibleWindow(10, 9, 0).end, 10u);   // unknown height: everything
  tui::Window w = tui::visibleWindow(10, 5, 7);       // 3 rows, cursor on row 5 is the last one shown
  // The end is exclusive. With the cursor's row 5 as the last one shown, the window is rows 3, 4
  // and 5.
  EXPECT_EQ(w.start, 3u);
  EXPECT_EQ(w.end, 6u);
}

TEST(Renderer, RedrawsOverItsOwnLines) {
  tui::Renderer r;
  // Line feeds go out with a carriage return, as a raw terminal does not add one. The last line
  // feed is left off, so the cursor stays on the frame's last row.
  EXPECT_EQ(r.frame("a\nb\nc\n", 80), "\r\x1b[Ja\r\nb\r\nc");
  // The frame before took three rows with the cursor on the third, so two steps up reach its first
  // row. Everything from there down is cleared before drawing.
  EXPECT_EQ(r.frame("x\n", 80), "\r\x1b[2A\x1b[Jx");
  // A line wider than the terminal takes two rows.
  r.frame(std::string(100, 'w') + "\nz", 80);
  // At width 80 the 100 characters fill two rows and "z" a third, so the way back is again two. An
  // empty frame only erases.
  EXPECT_EQ(r.frame("", 80), "\r\x1b[2A\x1b[J");
}

}  // namespace
}  // namespace tollvane::cliprompt
