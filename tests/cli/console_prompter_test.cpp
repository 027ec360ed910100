// The real prompter asks on its context's streams: the numbered faces print
// to the context's output and read the context's input descriptor, leaving
// the rest of the input unread.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "cli/wiring/real_context.h"
#include "cli/internal/cliprompt/grouped_picker.h"
#include "fake_context.h"
#include "tests/clicore/prompt_pipe.h"

namespace tollvane::app {
namespace {

class ConsolePrompterTest : public ::testing::Test {
 protected:
  // Declared before the prompter, which is built from its context; members are constructed in
  // declaration order.
  testing_env::FakeContext f;
  ConsolePrompter prompter{f.ctx};
};

TEST_F(ConsolePrompterTest, QuestionsUseTheContextsStreams) {
  struct Case {
    std::string input;
    std::function<std::string(Prompter&)> ask;
    std::string answer, printed, unread;
  };
  // Turns success and failure into one string, so a single expected answer covers both.
  auto result = [](const base::Result<int>& r) { return r ? std::to_string(*r) : "err:" + r.error().message(); };
  const Case cases[] = {
      {"2\nnext\n",
       [&](Prompter& p) {
         // Typing 2 gives "1": the numbers shown start at one, the returned index at zero.
         return result(p.pick("Fruit", {"apple", "pear"}, 0));
       },
       "1", "Fruit\n  1) apple\n  2) pear\nEnter name or number: ", "next\n"},
      {"b\n",
       [&](Prompter& p) {
         // A disabled choice ends the question with an error; it doesn't ask again.
         return result(p.pickWithDisabled("Tool", {"a", "b"}, {false, true}, 0));
       },
       "err:b is unavailable for this client",
       "Tool\n  1) a\n  2) b (unavailable for this client)\nEnter name or number: ", ""},
      {"3\n",
       [&](Prompter& p) {
         // Numbers run on across the groups, so z is 3 on screen and index 2 in the result.
         return result(p.pickGrouped("Menu", {{"A", {"x", "y"}}, {"B", {"z"}}}, 0, "nav"));
       },
       "2", "Menu\n  1) x\n  2) y\n  3) z\nEnter name or number: ", ""},
      {"n\nrest",
       [&](Prompter& p) {
         auto r = p.yesNo("Go?", true);
         return r ? std::string(*r ? "yes" : "no") : "err:" + r.error().message();
       },
       "no", "Go? [Y/n]: ", "rest"},
      {"mango\nPEAR\nnext",
       [&](Prompter& p) {
         // An unknown name asks again without listing the options again. "PEAR" matches whatever
         // its case and comes back as the option is spelled.
         auto r = p.choice("Fruit", {"apple", "pear"});
         return r ? *r : "err:" + r.error().message();
       },
       "pear",
       "Fruit \u2014 options:\n  1) apple\n  2) pear\nEnter name or number: (unknown choice \"mango\" \u2014 try "
       "again)\nEnter name or number: ",
       "next"},
      {"  \nrest",
       [&](Prompter& p) {
         // The brackets make it visible that a blank answer is trimmed to nothing.
         auto r = p.optional("Remark");
         return r ? "[" + *r + "]" : "err:" + r.error().message();
       },
       "[]", "Remark: ", "rest"},
  };
  for (const Case& c : cases) {
    cliprompt::testing::PipedPrompt stdinPipe(c.input);  // standard input: a pipe holding the answers
    f.ctx.stdinFd = stdinPipe.readFd();
    // The output is shared by all cases, so it is emptied before each one.
    f.out.str("");
    EXPECT_EQ(c.ask(prompter), c.answer) << c.input;
    EXPECT_EQ(f.out.str(), c.printed) << c.input;
    // Fails if the prompter reads ahead, since bytes it had buffered would be missing from the
    // pipe.
    EXPECT_EQ(stdinPipe.rest(), c.unread) << c.input;
  }
}

TEST_F(ConsolePrompterTest, PromptIOFollowsTheContext) {
  f.ctx.stdinFd = 7;
  // The prompter was built before the descriptor changed, so its streams must be taken from the
  // context on each call.
  EXPECT_EQ(prompter.io().inFd, 7);
  EXPECT_FALSE(prompter.io().interactive);
  EXPECT_EQ(prompter.io().outFd, -1) << "no console: no terminal size, no colours";
  f.setConsole(true);
  EXPECT_TRUE(prompter.io().interactive);
  prompter.io().print("shown");
  EXPECT_EQ(f.out.str(), "shown");
}

}  // namespace
}  // namespace tollvane::app
