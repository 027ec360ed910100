// The interactive faces of the pickers and prompts on a real terminal: this
// test program starts itself inside a tmux pane as a small picker program,
// types keys with send-keys and reads the screen with capture-pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "base/fs.h"
#include "cli/internal/cliprompt/grouped_picker.h"
#include "cli/internal/cliprompt/interactive.h"
#include "cli/internal/cliprompt/picker.h"
#include "cli/internal/cliprompt/prompt.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_pane.h"
#include "tests/support/wait_until.h"

namespace tollvane::cliprompt {
namespace {

using namespace std::chrono_literals;

// ---- the picker program (runs when TV_PICKER_DEMO is set) ----

std::string describe(const base::Error& err) { return "err:" + err.message(); }

// The demo's prompt I/O: the pane's terminal on standard input and output.
PromptIO terminalIO() {
  PromptIO io;
  io.inFd = 0;
  io.outFd = 1;
  io.write = [](std::string_view text) {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
  };
  io.interactive = IsInteractive();
  return io;
}

std::string runDemo(const std::string& kind) {
  const PromptIO io = terminalIO();
  FdLineReader in(io.inFd);
  if (kind == "pick") {
    auto r = PickWithSelected(io, "Pick a fruit", {"apple", "banana", "cherry"}, 7);
    return r ? "ok:" + std::to_string(*r) : describe(r.error());
  }
  if (kind == "disabled") {
    auto r = PickWithDisabled(io, "Pick a tool", {"claude", "codex", "gemini", "grok"}, {true, false, false, true}, 0);
    return r ? "ok:" + std::to_string(*r) : describe(r.error());
  }
  if (kind == "many") {
    auto r = PickMany(io, "Pick tools", {"Claude", "Codex", "Gemini"}, {"claude", "codex", "gemini"}, {"codex"});
    if (!r) return describe(r.error());
    std::string s = "ok:";
    for (const auto& v : *r) s += v + ",";
    return s;
  }
  if (kind == "grouped") {
    std::vector<MenuGroup> groups = {{"Account", {"auth", "wallet", "checkin"}}, {"Tools", {"use", "token", "stats"}}};
    auto r = PickGrouped(io, "Tollvane", groups, 0);
    return r ? "ok:" + std::to_string(*r) : describe(r.error());
  }
  if (kind == "line") {
    auto r = Line(io, in, "Your name", "");
    return r ? "ok:" + *r : describe(r.error());
  }
  if (kind == "line-default") {
    auto r = Line(io, in, "Region", "global");
    return r ? "ok:" + *r : describe(r.error());
  }
  if (kind == "yesno") {
    auto r = YesNo(io, in, "Continue?", true);
    return r ? std::string("ok:") + (*r ? "yes" : "no") : describe(r.error());
  }
  return "err:unknown demo";
}

struct PickerDemo {
  PickerDemo() {
    const char* kind = std::getenv("TV_PICKER_DEMO");
    const char* out = std::getenv("TV_PICKER_OUT");
    if (!kind || !out) return;
    std::string result = runDemo(kind);
    (void)base::writeFileAtomic(out, result);
    _exit(0);
  }
} pickerDemo;

// ---- the test side ----

std::string selfExe() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

class TmuxPicker : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  testsupport::TmuxPane pane{dir.path()};
  int run = 0;
  std::string result;

  // Starts the picker program in a fresh 80x24 pane of a tmux server of its own.
  void start(const std::string& kind) {
    result = (dir / ("result-" + std::to_string(++run))).string();
    pane.start("TV_PICKER_DEMO=" + kind + " TV_PICKER_OUT=" + result + " " + selfExe() + "; sleep 30");
  }

  std::string screen() { return pane.screen(); }
  // The pane shows what the program wrote a moment after it was written, a
  // long one on a loaded machine: what a check expects on the screen is
  // waited for, and what it expects gone is given the same time to go.
  bool waitFor(const std::string& text) { return pane.waitFor(text, 10s); }
  std::string screenWithout(const std::string& text) {
    std::string s;
    testsupport::waitUntil(
        [&] {
          s = screen();
          return s.find(text) == std::string::npos;
        },
        10s, 50ms);
    return s;
  }
  void keys(std::vector<std::string> k) { pane.keys(std::move(k)); }

  // The program's answer once it has ended.
  std::string answer() {
    if (testsupport::waitUntil([&] { return base::exists(result); }, 10s, 50ms)) {
      return base::readFile(result).value_or("");
    }
    ADD_FAILURE() << "the picker did not end:\n" << screen();
    return {};
  }
};

TEST_F(TmuxPicker, SingleChoiceStartsOnFirstRowWhenPreselectionIsOutside) {
  start("pick");
  ASSERT_TRUE(waitFor("Pick a fruit"));
  EXPECT_TRUE(waitFor("> apple"));
  keys({"Down", "Enter"});
  EXPECT_EQ(answer(), "ok:1");
  // The field is gone from the screen once answered.
  const std::string after = screenWithout("Pick a fruit");
  EXPECT_EQ(after.find("Pick a fruit"), std::string::npos) << after;
}

TEST_F(TmuxPicker, EscAndCtrlCCancel) {
  for (const char* key : {"Escape", "C-c"}) {
    start("pick");
    ASSERT_TRUE(waitFor("Pick a fruit"));
    keys({key});
    EXPECT_EQ(answer(), "err:pick cancelled") << key;
  }
}

TEST_F(TmuxPicker, UnavailableRowsAreSkipped) {
  start("disabled");
  ASSERT_TRUE(waitFor("Pick a tool"));
  EXPECT_TRUE(waitFor("claude (unavailable for this client)"));
  EXPECT_TRUE(waitFor("> codex"));  // the preselected row is unavailable
  keys({"End"});
  ASSERT_TRUE(waitFor("> gemini"));  // the last rows are unavailable: the last available one
  keys({"Home", "Enter"});
  EXPECT_EQ(answer(), "ok:1");
}

TEST_F(TmuxPicker, MultipleChoiceToggles) {
  start("many");
  ASSERT_TRUE(waitFor("space to toggle"));
  EXPECT_TRUE(waitFor("[x] Codex"));
  keys({"Space", "Down", "Space", "Down", "Space", "Enter"});
  EXPECT_EQ(answer(), "ok:claude,gemini,");
}

TEST_F(TmuxPicker, GroupedMenu) {
  start("grouped");
  ASSERT_TRUE(waitFor("esc back"));
  EXPECT_TRUE(waitFor("Account"));
  EXPECT_TRUE(waitFor("Tools"));
  keys({"j", "j", "j", "Down", "Up", "Down", "Enter"});
  EXPECT_EQ(answer(), "ok:4");
  const std::string after = screenWithout("esc back");
  EXPECT_EQ(after.find("esc back"), std::string::npos) << after;

  start("grouped");
  ASSERT_TRUE(waitFor("esc back"));
  keys({"q"});
  EXPECT_EQ(answer(), "err:pick cancelled");
}

TEST_F(TmuxPicker, LinePromptRequiresAnAnswer) {
  start("line");
  ASSERT_TRUE(waitFor("Your name"));
  keys({"Enter"});
  ASSERT_TRUE(waitFor("required"));
  keys({"-l", "  Ada Lovelace "});
  keys({"Enter"});
  EXPECT_EQ(answer(), "ok:Ada Lovelace");
}

TEST_F(TmuxPicker, LinePromptKeepsDefault) {
  start("line-default");
  ASSERT_TRUE(waitFor("Region (Enter to keep default)"));
  keys({"Enter"});
  EXPECT_EQ(answer(), "ok:global");
}

TEST_F(TmuxPicker, YesNo) {
  start("yesno");
  ASSERT_TRUE(waitFor("Continue?"));
  EXPECT_TRUE(waitFor("No"));
  keys({"Right", "Enter"});
  EXPECT_EQ(answer(), "ok:no");
}

}  // namespace
}  // namespace tollvane::cliprompt
