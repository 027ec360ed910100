// The launcher's single-screen grouped menu: a title, group headings with
// selectable rows under them, a cursor over the rows only and a navigation
// hint. Falls back to the numbered picker when the console is not interactive.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/internal/cliprompt/tui.h"

namespace tollvane::cliprompt {

struct MenuGroup {
  std::string Title;
  std::vector<std::string> Labels;
};

// The navigation hint under the menu when the caller gives none.
inline constexpr const char* kMenuNavHint = "\u2191/\u2193 select \u00b7 enter confirm \u00b7 esc back";

// The chosen row as an index into all labels of all groups counted from 0 in
// group order, with `hint` under the menu. Esc, "q" or Ctrl+C: ErrPickCancelled.
base::Result<int> PickGrouped(const PromptIO& io, const std::string& title, const std::vector<MenuGroup>& groups,
                              int initial, const std::string& hint = kMenuNavHint);

// One display row: a heading or a selectable row with its flat index.
struct gpRow {
  bool header = false;
  std::string text;
  int itemIdx = 0;
};

// The picker's state, driven by the terminal runner.
class groupModel : public tui::Model {
 public:
  std::string title;
  std::string hint = kMenuNavHint;
  std::vector<gpRow> rows;
  std::vector<std::size_t> selectable;  // positions in rows of the selectable rows
  std::size_t cur = 0;                  // index into selectable
  int height = 0;
  int chosen = 0;
  bool canceled = false;
  bool done = false;

  void update(const tui::Msg& msg) override;
  std::string view(const tui::Theme& theme) const override;
  bool quitting() const override { return done; }
};

groupModel newGroupModel(const std::string& title, const std::vector<MenuGroup>& groups, int initial);

}  // namespace tollvane::cliprompt
