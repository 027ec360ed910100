/*
 * Shows grouped labels as one list in which the cursor can stand only on labels. newGroupModel
 * lays headings and labels out as rows and records in selectable where the labels are; update
 * moves through selectable, while view draws from rows. PickGrouped runs the model and returns the
 * label's flat index, or passes the labels in that same order to the numbered picker.
 */
#include "cli/internal/cliprompt/grouped_picker.h"

#include "cli/internal/cliprompt/interactive.h"
#include "cli/internal/cliprompt/picker.h"

namespace tollvane::cliprompt {

groupModel newGroupModel(const std::string& title, const std::vector<MenuGroup>& groups, int initial) {
  groupModel m;
  m.title = title;
  int flat = 0;
  for (const MenuGroup& g : groups) {
    // A group without labels gets no heading and uses up no index.
    if (g.Labels.empty()) continue;
    m.rows.push_back(gpRow{true, g.Title, 0});
    for (const std::string& label : g.Labels) {
      // Taken before the push, so it is the new row's position. Groups A (a, b) and B (c) give
      // rows A a b B c, selectable 1, 2, 4 and flat indices 0, 1, 2.
      m.selectable.push_back(m.rows.size());
      m.rows.push_back(gpRow{false, label, flat++});
    }
  }
  if (initial >= 0 && static_cast<std::size_t>(initial) < m.selectable.size())
    m.cur = static_cast<std::size_t>(initial);
  return m;
}

void groupModel::update(const tui::Msg& msg) {
  if (msg.isSize) {
    height = msg.height;
    return;
  }
  const std::string& k = msg.key;
  if (k == "up" || k == "k") {
    if (cur > 0) --cur;
  } else if (k == "down" || k == "j") {
    // Written as cur + 1 because size() - 1 would wrap around on an empty list.
    if (cur + 1 < selectable.size()) ++cur;
  } else if (k == "home" || k == "g") {
    cur = 0;
  } else if (k == "end" || k == "G") {
    if (!selectable.empty()) cur = selectable.size() - 1;
  } else if (k == "enter") {
    if (cur < selectable.size()) chosen = rows[selectable[cur]].itemIdx;
    done = true;
  } else if (k == "esc" || k == "q" || k == "ctrl+c") {
    canceled = true;
    done = true;
  }
}

std::string groupModel::view(const tui::Theme& theme) const {
  if (done) return {};
  std::string out;
  if (!title.empty()) out += theme.focusedTitle(title) + "\n\n";
  // The window counts headings too, so the cursor is first turned into a row position.
  std::size_t p = cur < selectable.size() ? selectable[cur] : 0;
  tui::Window w = tui::visibleWindow(rows.size(), p, height);
  for (std::size_t i = w.start; i < w.end; ++i) {
    const gpRow& r = rows[i];
    if (r.header) out += theme.groupTitle(r.text);
    else if (i == p && cur < selectable.size()) out += theme.selectionMarker() + theme.selectedOption(r.text);
    else out += "  " + theme.unselectedOption(r.text);
    out += "\n";
  }
  out += "\n" + theme.faint(hint) + "\n";
  return out;
}

base::Result<int> PickGrouped(const PromptIO& io, const std::string& title, const std::vector<MenuGroup>& groups,
                              int initial, const std::string& hint) {
  if (!io.interactive) {
    std::vector<std::string> all;
    for (const MenuGroup& g : groups) all.insert(all.end(), g.Labels.begin(), g.Labels.end());
    return pickByNumber(io, title, all);
  }
  groupModel m = newGroupModel(title, groups, initial);
  m.hint = hint;
  // Without this check, Enter on an empty menu would return 0 as if a row had been chosen.
  if (m.selectable.empty()) return base::Error::New("nothing to pick from");
  if (base::Error err = tui::runProgram(io, m)) {
    // A killed program counts as the user cancelling; other errors pass through.
    if (base::is(err, tui::ErrProgramKilled)) return ErrPickCancelled;
    return err;
  }
  if (m.canceled) return ErrPickCancelled;
  return m.chosen;
}

}  // namespace tollvane::cliprompt
