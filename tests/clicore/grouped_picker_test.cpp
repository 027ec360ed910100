/*
 * Drives the grouped menu without a terminal: messages go into the model one by one and its view
 * comes back as text, while the plain numbered prompt runs over a pipe. Two numberings are in
 * play. Rows count the headings, whereas the cursor, the chosen value and the result of
 * PickGrouped count only the choices, and selectable maps the second to the first.
 */
#include <gtest/gtest.h>

#include "cli/internal/cliprompt/grouped_picker.h"
#include "prompt_pipe.h"

namespace tollvane::cliprompt {
namespace {

using testing::PipedPrompt;
using tui::Msg;

// Laid out as rows this is 0 Account, 1 to 3 its items, 4 Tools, 5 to 7 its items. The choices
// alone are numbered 0 to 5.
const std::vector<MenuGroup> kGroups = {
    {"Account", {"auth", "wallet", "checkin"}},
    {"Empty", {}},
    {"Tools", {"use", "token", "stats"}},
};

TEST(GroupModel, RowsHeadingsAndFlatIndices) {
  groupModel m = newGroupModel("Menu", kGroups, 4);
  ASSERT_EQ(m.rows.size(), 8u);  // the empty group has no heading
  EXPECT_TRUE(m.rows[0].header);
  EXPECT_EQ(m.rows[4].text, "Tools");
  EXPECT_TRUE(m.rows[4].header);
  EXPECT_EQ(m.selectable, (std::vector<std::size_t>{1, 2, 3, 5, 6, 7}));
  EXPECT_EQ(m.cur, 4u);
  m.update(Msg::Key("enter"));
  EXPECT_TRUE(m.done);
  EXPECT_FALSE(m.canceled);
  EXPECT_EQ(m.chosen, 4);  // second row of the second group
  EXPECT_EQ(m.rows[m.selectable[4]].text, "token");
}

TEST(GroupModel, InitialOutsideSelectsFirst) {
  // The last choice is 5, so 6 is the first value past the end.
  for (int initial : {-1, 6, 100}) EXPECT_EQ(newGroupModel("", kGroups, initial).cur, 0u) << initial;
}

TEST(GroupModel, KeysMoveWithoutWrapping) {
  struct Case {
    int start;
    std::vector<std::string> keys;
    std::size_t want;
  };
  const Case cases[] = {
      {0, {"up"}, 0}, {5, {"down"}, 5}, {0, {"j", "j", "j"}, 3}, {3, {"k"}, 2},         {2, {"G"}, 5},
      {4, {"g"}, 0},  {1, {"end"}, 5},  {5, {"home"}, 0},        {2, {"x", "left"}, 2},
  };
  for (const Case& c : cases) {
    groupModel m = newGroupModel("", kGroups, c.start);
    // One-character names are typed characters, longer ones are named keys.
    for (const auto& k : c.keys) m.update(k.size() == 1 ? Msg::Rune(k) : Msg::Key(k));
    EXPECT_EQ(m.cur, c.want);
    EXPECT_FALSE(m.done);
  }
}

TEST(GroupModel, CancelKeys) {
  for (const char* k : {"esc", "q", "ctrl+c"}) {
    groupModel m = newGroupModel("", kGroups, 0);
    m.update(std::string(k) == "q" ? Msg::Rune(k) : Msg::Key(k));
    EXPECT_TRUE(m.canceled);
    EXPECT_TRUE(m.done);
    EXPECT_EQ(m.view(tui::Theme()), "");
  }
}

TEST(GroupModel, ViewScrollsSoCursorIsLastRow) {
  const tui::Theme plain;
  groupModel m = newGroupModel("Menu", kGroups, 0);
  m.hint = "nav";
  EXPECT_EQ(m.view(plain), "Menu\n\nAccount\n> auth\n  wallet\n  checkin\nTools\n  use\n  token\n  stats\n\nnav\n");
  // Title, hint and two blank lines take four of the seven.
  m.update(Msg::Size(80, 7));  // 3 visible rows
  m.update(Msg::Key("end"));   // "stats", row 7
  // The cursor's row 7 is the last one shown, so the window starts at 7 - 3 + 1 = 5.
  EXPECT_EQ(m.view(plain), "Menu\n\n  use\n  token\n> stats\n\nnav\n");
  m.update(Msg::Key("home"));
  // The window is back at row 0, so the heading above the first choice is visible again.
  EXPECT_EQ(m.view(plain), "Menu\n\nAccount\n> auth\n  wallet\n\nnav\n");
}

TEST(GroupModel, ColouredViewMarksTitleHeadingsAndCursor) {
  groupModel m = newGroupModel("Menu", {{"Tools", {"use"}}}, 0);
  // A new model starts with the default hint, which the next line replaces to keep the expected
  // text short.
  EXPECT_EQ(newGroupModel("", {}, 0).hint, kMenuNavHint);
  m.hint = "nav";
  EXPECT_EQ(
      m.view(tui::Theme(true)),
      "\x1b[1;36mMenu\x1b[0m\n\n\x1b[1;35mTools\x1b[0m\n\x1b[36m> \x1b[0m\x1b[36muse\x1b[0m\n\n\x1b[2mnav\x1b[0m\n");
}

TEST(PickGrouped, TextFaceIsOneNumberedList) {
  PipedPrompt p("5\n");
  auto r = PickGrouped(p.io(), "Menu", kGroups, 0);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 4);
  EXPECT_EQ(p.out(),
            "Menu\n  1) auth\n  2) wallet\n  3) checkin\n  4) use\n  5) token\n  6) stats\nEnter name or number: ");
}

}  // namespace
}  // namespace tollvane::cliprompt
