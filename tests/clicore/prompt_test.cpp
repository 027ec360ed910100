/*
 * Drives the prompt functions in plain-text mode and checks both the answer and the exact text
 * printed. In most tests a PipedPrompt supplies just the PromptIO and the captured output, while
 * the typed lines come from a separate StringLineReader; the FdLineReader tests read real
 * descriptors instead. A required prompt that runs out of input fails with ErrEOF, whereas the
 * optional ones answer with an empty string. The last tests cover the URL check, the browser
 * opener and the text helpers, which need no prompt.
 */
#include <gtest/gtest.h>

#include "base/strings.h"
#include "cli/internal/cliprompt/prompt.h"
#include "cli/internal/cliprompt/text.h"
#include "prompt_pipe.h"

namespace tollvane::cliprompt {
namespace {

using testing::PipedPrompt;

TEST(Line, TextFace) {
  struct Case {
    std::string input, def, want, out;
    bool fails;
  };
  // With no default, a blank line is refused and the label is printed again: "\n \nlate\n" shows
  // "Name: " three times, twice followed by the notice, before "late" is taken. In the last row
  // the retry after the blank line meets the end of input, so the prompt fails although a line was
  // read.
  const Case cases[] = {
      {" value \n", "", "value", "Name: ", false},
      {"\n", "dflt", "dflt", "Name [dflt]: ", false},
      {"\n \nlate\n", "", "late", "Name: (value required)\nName: (value required)\nName: ", false},
      {"partial", "", "partial", "Name: ", false},  // end of input after text
      {"", "dflt", "", "Name [dflt]: ", true},      // end of input with nothing read
      {"\n", "", "", "Name: (value required)\nName: ", true},
  };
  for (const Case& c : cases) {
    // The captured output grows for the life of a PipedPrompt, so each case needs a new one to
    // compare its own text.
    PipedPrompt p("");
    StringLineReader in(c.input);
    auto r = Line(p.io(), in, "Name", c.def);
    EXPECT_EQ(p.out(), c.out) << c.input;
    if (c.fails) {
      ASSERT_FALSE(r.ok()) << c.input;
      EXPECT_TRUE(base::is(r.error(), ErrEOF));
    } else {
      ASSERT_TRUE(r.ok()) << c.input;
      EXPECT_EQ(*r, c.want);
    }
  }
}

TEST(Optional, EndOfInputIsAnEmptyAnswer) {
  // The two functions answer alike here but print the label differently: Optional adds a colon,
  // LineOptional just a space.
  for (bool lineOptional : {false, true}) {
    PipedPrompt p("");
    StringLineReader in("");
    auto r = lineOptional ? LineOptional(p.io(), in, "Note") : Optional(p.io(), in, "Note");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "");
    EXPECT_EQ(p.out(), lineOptional ? "Note " : "Note: ");
  }
  PipedPrompt p("");
  // The answer ends at the first newline and loses its outer blanks and the carriage return.
  StringLineReader in("  text \r\nnext\n");
  auto r = Optional(p.io(), in, "Note");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "text");
}

TEST(Choice, TextFace) {
  const std::vector<std::string> options = {"Global", "\xC3\x89tat", "cn"};
  struct Case {
    std::string input, want, afterOptions;
  };
  // The answer is the option as spelled in the list, not as typed, and numbers count from 1, so
  // "3" gives "cn". In the last row the two blank lines ask again silently, "zz" asks again with a
  // notice, and "2" is taken at the fourth prompt.
  const Case cases[] = {
      {"global\n", "Global", "Enter name or number: "},            // letter case ignored
      {"\xC3\xA9TAT\n", "\xC3\x89tat", "Enter name or number: "},  // beyond ASCII too
      {"3\n", "cn", "Enter name or number: "},
      {"\n  \nzz\n2\n", "\xC3\x89tat",
       "Enter name or number: Enter name or number: Enter name or number: (unknown choice \"zz\" \u2014 try again)\n"
       "Enter name or number: "},
  };
  for (const Case& c : cases) {
    PipedPrompt p("");
    StringLineReader in(c.input);
    auto r = Choice(p.io(), in, "Region", options);
    ASSERT_TRUE(r.ok()) << c.input;
    EXPECT_EQ(*r, c.want);
    EXPECT_EQ(p.out(), "Region \u2014 options:\n  1) Global\n  2) \xC3\x89tat\n  3) cn\n" + c.afterOptions);
  }
  PipedPrompt p("");
  // An unknown name is not itself an error; the failure comes from the end of input met when
  // asking again.
  StringLineReader in("zz\n");
  auto r = Choice(p.io(), in, "Region", options);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::is(r.error(), ErrEOF));
}

TEST(YesNo, TextFace) {
  struct Case {
    std::string input;
    bool def, want;
    std::string out;
  };
  // The capital letter in the brackets marks the default, which an empty line selects.
  const Case cases[] = {
      {"\n", true, true, "Go? [Y/n]: "},
      {"\n", false, false, "Go? [y/N]: "},
      {" YES \n", false, true, "Go? [y/N]: "},
      {"No\n", true, false, "Go? [Y/n]: "},
      {"maybe\ny\n", false, true, "Go? [y/N]: (please answer y or n)\nGo? [y/N]: "},
  };
  for (const Case& c : cases) {
    PipedPrompt p("");
    StringLineReader in(c.input);
    auto r = YesNo(p.io(), in, "Go?", c.def);
    ASSERT_TRUE(r.ok()) << c.input;
    EXPECT_EQ(*r, c.want) << c.input;
    EXPECT_EQ(p.out(), c.out);
  }
  // End of input with nothing typed is an error, not the default.
  PipedPrompt p("");
  StringLineReader in("");
  auto r = YesNo(p.io(), in, "Go?", true);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::is(r.error(), ErrEOF));
}

TEST(FdLineReader, ReadsThePipeByteByByte) {
  PipedPrompt p("first\nsecond\n");
  FdLineReader in(p.readFd());
  auto r = Line(p.io(), in, "Q", "");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "first");
  // Reading ahead would have taken "second\n" out of the pipe and lost it for the next reader of
  // the descriptor. The writer is already closed, so rest() returns instead of blocking.
  EXPECT_EQ(p.rest(), "second\n");
}

TEST(FdLineReader, ALineLongerThanAnyAnswerIsRefused) {
  // A file, not a pipe: the test writes more than a pipe holds before reading.
  char path[] = "/tmp/tollvane-line-XXXXXX";
  // mkstemp fills in the X's in place, so path must be a writable array. The file stays usable
  // after the unlink until its descriptor is closed.
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  // The limit leaves out the newline: a line of exactly kMaxInputLine bytes passes, and the second
  // line, one byte longer, does not.
  const std::string longest(kMaxInputLine, 'a');
  const std::string input = longest + "\n" + longest + "b\nnext\n";
  ASSERT_EQ(::write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  // The write left the offset at the end of the file, where a read would find nothing.
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);

  LineRead first = readLineFromFd(fd);
  EXPECT_FALSE(first.err);
  EXPECT_EQ(first.text.size(), kMaxInputLine);
  LineRead second = readLineFromFd(fd);
  EXPECT_TRUE(base::is(second.err, ErrInputLineTooLong));
  EXPECT_TRUE(second.text.empty());
  ::close(fd);
}

TEST(IsBrowsableURL, Table) {
  struct Case {
    std::string text;
    bool want;
  };
  // The scheme matches in any letter case but must start the text, the host may not be empty, and
  // a port must be a number. A space in the host or a trailing newline is refused too.
  const Case cases[] = {
      {"https://app.tollvane.ai/device?code=1", true},
      {"HTTP://example.com", true},
      {"http://127.0.0.1:8080/x", true},
      {"https://[::1]:9/", true},
      {"", false},
      {"-https://example.com", false},
      {"ftp://example.com", false},
      {"https://", false},
      {"https:///path", false},
      {"example.com", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"https://exa mple.com", false},
      {"https://example.com:80a/", false},
      {"https://example.com/\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBrowsableURL(c.text), c.want) << c.text;
}

TEST(OpenBrowser, RefusesOtherSchemes) {
  for (const char* link : {"ftp://example.com", "--help", "file:///etc/passwd"}) {
    base::Error err = OpenBrowser(link);
    ASSERT_TRUE(err) << link;
    EXPECT_EQ(err.message(), "refusing to open non-http(s) URL");
  }
}

TEST(Text, TrimSpaceAndEqualFold) {
  EXPECT_EQ(base::trimSpace("\t a b \r\n"), "a b");
  EXPECT_EQ(base::trimSpace("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break and ideographic spaces
  EXPECT_EQ(base::trimSpace("\xC3\xA9"), "\xC3\xA9");
  EXPECT_TRUE(equalFold("HeLLo", "hello"));
  // Lowercasing both sides would not match these, as Σ becomes σ and ς stays itself; the
  // comparison has to fold all three forms together.
  EXPECT_TRUE(equalFold("\xCE\xA3", "\xCF\x82"));  // Σ and final ς
  EXPECT_TRUE(equalFold("\xD0\x96", "\xD0\xB6"));  // Ж ж
  EXPECT_FALSE(equalFold("abc", "abd"));
  EXPECT_FALSE(equalFold("ab", "abc"));
}

}  // namespace
}  // namespace tollvane::cliprompt
