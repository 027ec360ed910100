/*
 * Runs edits on YAML text and compares the result byte for byte, or looks for a phrase in the
 * refusal. The set and remove tables share expectEdit, which calls applyEdit once per case. The
 * remaining tests look at the error type, at the decoded scalars of parse and at the quoting done
 * by scalarText. Many inputs are there to show that comments, quoting, anchors and line endings
 * outside the edited entry survive.
 */
#include "cli/internal/tools/yaml_edit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tollvane::tools::yamledit {
namespace {

// "0123" is text that would read as a number if written plain, so each expected output below shows
// it in quotes, while x stays bare.
const Value kEntry = Value::map({{"a", Value::str("x")}, {"num", Value::str("0123")}});

struct Case {
  const char* name;
  std::string text;
  Edit edit;
  std::optional<std::string> want;  // nullopt: refused
  std::string error = {};           // part of the refusal's text
};

// The edit gives `want`, or (without one) is refused with `error` in its text.
void expectEdit(const std::string& text, const Edit& edit, const std::optional<std::string>& want,
                const std::string& error) {
  // The ASSERT lines return from this helper only, so the calling loop goes on to its next case
  // after a failure.
  auto out = applyEdit(text, edit);
  if (want) {
    ASSERT_TRUE(out.ok()) << out.error().message();
    EXPECT_EQ(*out, *want);
  } else {
    ASSERT_FALSE(out.ok()) << *out;
    EXPECT_NE(out.error().message().find(error), std::string::npos) << out.error().message();
  }
}

// Every edit either changes only the lines of its entry, or is refused.
TEST(YAMLEditTest, SetChangesOnlyTheEntryLinesOrRefuses) {
  // The entry t lies one level down, so a case can go wrong at the root, at p on the way, or at t
  // itself. Where p is missing, it is created along with t.
  const Edit setT = Edit::set({"p", "t"}, kEntry);
  struct SetCase {
    const char* name;
    std::string text;
    // An existing key line keeps its key, quotes and anchor, but loses the old value and the
    // comment behind it: "t": {old: 1}   # old becomes just "t": with the new lines below.
    std::optional<std::string> want;  // nullopt: refused
    std::string error = {};
  };
  // Where a new entry goes depends on who owns the blank line. After "o: 1  # one" the blank line
  // is mere spacing, so t goes in before it; after "o: |+" it is part of the scalar's value, so t
  // must follow it or the value would change. With CRLF text the added lines end in CRLF too. For
  // "&k k: 1" the root's indentation is 0, where the anchor starts, not 3, where the key does, so
  // p is added at the margin. The NUL case passes a length because a plain literal would stop at
  // that byte.
  for (const SetCase& c : std::vector<SetCase>{
           {"new file", "", "p:\n  t:\n    a: x\n    num: \"0123\"\n"},
           {"comments only", "# mine", "# mine\np:\n  t:\n    a: x\n    num: \"0123\"\n"},
           {"quoted key keeps its quoting, neighbours keep theirs",
            "p:\n  \"t\": {old: 1}   # old\n  q: \"0123\"\n  r: '007'\n",
            "p:\n  \"t\":\n    a: x\n    num: \"0123\"\n  q: \"0123\"\n  r: '007'\n"},
           {"single-quoted key", "p:\n  't': old\n", "p:\n  't':\n    a: x\n    num: \"0123\"\n"},
           {"anchor on the entry stays for its alias", "p:\n  t: &e\n    old: 1\nq: *e\n",
            "p:\n  t: &e\n    a: x\n    num: \"0123\"\nq: *e\n"},
           {"anchor on the way stays", "p: &pp\n  o: 1\nq: *pp\n",
            "p: &pp\n  o: 1\n  t:\n    a: x\n    num: \"0123\"\nq: *pp\n"},
           {"comments and blank lines around", "# top\np:\n  # before\n  o: 1  # one\n\n# after\nz: 2\n",
            "# top\np:\n  # before\n  o: 1  # one\n  t:\n    a: x\n    num: \"0123\"\n\n# after\nz: 2\n"},
           {"flow value of the entry is replaced", "p:\n  t: {a: [1,\n    2]}\nz: 0\n",
            "p:\n  t:\n    a: x\n    num: \"0123\"\nz: 0\n"},
           {"CRLF", "p:\r\n  o: 1\r\n", "p:\r\n  o: 1\r\n  t:\r\n    a: x\r\n    num: \"0123\"\r\n"},
           {"flow mapping on the way", "p: {o: 1}  # mine\n", std::nullopt, "p is written in flow style"},
           {"flow root", "{p: {t: 1}}\n", std::nullopt, "the root mapping is written in flow style"},
           {"key shares its line", "p:\n  ? t\n  : 1\n", std::nullopt, "does not start its line"},
           {"anchor inside the entry used elsewhere", "p:\n  t:\n    m: &m [1]\nq: *m\n", std::nullopt,
            "an alias elsewhere uses an anchor inside it"},
           {"keep-chomped block scalar keeps its blank line", "p:\n  o: |+\n    x\n\nz: 1\n",
            "p:\n  o: |+\n    x\n\n  t:\n    a: x\n    num: \"0123\"\nz: 1\n"},
           {"two documents", "p: 1\n---\nq: 2\n", std::nullopt, "more than one document"},
           {"bare carriage returns end lines", "o: 1\rp:\r  q: 2\r", std::nullopt, "bare carriage return"},
           // Found by fuzzing: the column of a key with an anchor was taken
           // from the anchor's name and counted in bytes.
           {"anchor on the first key", "&k k: 1\n", "&k k: 1\np:\n  t:\n    a: x\n    num: \"0123\"\n"},
           {"anchor with a non-ASCII name on the first key", "&\u00e9 k: 1\n",
            "&\u00e9 k: 1\np:\n  t:\n    a: x\n    num: \"0123\"\n"},
           {"list root", "- 1\n", std::nullopt, "root is not a mapping"},
           {"not a mapping on the way", "p:\n  - 1\n", std::nullopt, "p must be a YAML mapping"},
           {"empty value on the way", "p:\n", std::nullopt, "p must be a YAML mapping"},
           {"alias on the way", "x: &x {t: 1}\np: *x\n", std::nullopt, "p must be a YAML mapping"},
           {"invalid UTF-8 in a directive", "%\xb3\n", std::nullopt, "line 1, column 2: invalid UTF-8"},
           {"invalid UTF-8 after a document", "a: 1\n%\xb3\n", std::nullopt, "line 2, column 2: invalid UTF-8"},
           {"overlong UTF-8", "a: \xc0\xaf\n", std::nullopt, "invalid UTF-8"},
           // Found by fuzzing: the library crashed on this text.
           {"NUL byte", std::string("a&:\n  b: >-\n   \"x\"\n\r?\r\n  c: \t\0 !!s\x1a 7\nd: *x\n", 38), std::nullopt,
            "NUL byte"},
           {"deep nesting", std::string(300, '[') + std::string(300, ']'), std::nullopt, "nesting too deep"},
           // Found by fuzzing: the library freed a record twice on these texts.
           {"tab before a block indicator in a complex key", "? r:\t?\n", std::nullopt,
            "line 1, column 5: cannot use tab for indentation of block entry"},
           {"the same in a nested complex key", "x:\n  ? [a]:  \t-\n", std::nullopt,
            "line 2, column 11: cannot use tab for indentation of block entry"},
           {"the same after a bare carriage return", "%\r? r:\t>", std::nullopt,
            "cannot use tab for indentation of block entry"},
           {"a tab after a value indicator is fine without a complex key", "a:\t|\n  x\n",
            "a:\t|\n  x\np:\n  t:\n    a: x\n    num: \"0123\"\n"},
       }) {
    SCOPED_TRACE(c.name);
    expectEdit(c.text, setT, c.want, c.error);
  }
}

// The walk stops at b, which holds a list, so the path is a.b without the c that was never
// reached. The error must also keep its type, so that callers can read the path without parsing
// the message.
TEST(YAMLEditTest, PathErrorsNameTheKeysWalked) {
  auto out = applyEdit("a:\n  b: [1]\n", Edit::set({"a", "b", "c"}, Value::str("v")));
  ASSERT_FALSE(out.ok());
  const PathError* pe = base::as<PathError>(out.error());
  ASSERT_NE(pe, nullptr);
  EXPECT_EQ(pe->path, "a.b");
  EXPECT_EQ(out.error().message(), "a.b must be a YAML mapping");
}

TEST(YAMLEditTest, RemoveTakesEveryCopyOfTheKeyOrRefuses) {
  const Edit rm = Edit::remove({"K"});
  // Removal drops the key's own line with its trailing comment and any continuation lines of its
  // value, but a comment on the next line stays, even an indented one. Both "K" and 'K' count as
  // K, and both copies go, so no older value is left. Flow style is refused only if the key is
  // present: {A: x} has no K and comes back unchanged. An anchor that an alias still needs blocks
  // the removal.
  for (const Case& c : std::vector<Case>{
           {"neighbours and comments stay", "# keys\nA: x  # a\nK: sk-1 # c\n  # note\nB: \"0123\"\n", rm,
            "# keys\nA: x  # a\n  # note\nB: \"0123\"\n"},
           {"quoted key, every copy", "\"K\": 1\nA: x\n'K': 2\n", rm, "A: x\n"},
           {"block scalar value", "K: >\n  sk-1\n  sk-2\nA: x\n", rm, "A: x\n"},
           {"absent key: unchanged", "A: x   # mine\n", rm, "A: x   # mine\n"},
           {"absent key in a flow root: unchanged", "{A: x}\n", rm, "{A: x}\n"},
           {"flow root", "{A: x, K: sk-1}\n", rm, std::nullopt, "flow style"},
           {"anchor used elsewhere", "K: &k sk-1\nA: *k\n", rm, std::nullopt,
            "an alias elsewhere uses an anchor inside it"},
           {"nested key", "A:\n  K: 1\n  L: 2\n", Edit::remove({"A", "K"}), "A:\n  L: 2\n"},
       }) {
    SCOPED_TRACE(c.name);
    expectEdit(c.text, c.edit, c.want, c.error);
  }
}

// Scalar text comes back with escapes and folding applied, and reading it
// leaves nothing behind: the fuzzer found text whose scalars once kept a
// buffer in the library's text cache (seen by the sanitizer build's leak
// checker).
TEST(YAMLEditTest, ScalarTextIsDecoded) {
  // Covers three kinds of decoding: a doubled single quote becomes one, \t in double quotes
  // becomes a tab, and the folded block joins f and g with a space and keeps one final line feed.
  auto doc = parse("a: 'it''s'\nb: \"x\\ty\"\nc: >\n  f\n  g\n");
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  // A reference into doc, which must outlive it.
  const Node& root = *doc->root;
  EXPECT_EQ(root.find("a")->second.value, "it's");
  EXPECT_EQ(root.find("b")->second.value, "x\ty");
  EXPECT_EQ(root.find("c")->second.value, "f g\n");
  // The length is passed because the text contains NUL bytes. The literal is split after \x19
  // because a hex escape takes in every hex digit that follows, and the next character is an a.
  // Both results are dropped: whether the text parses does not matter here, only that reading it
  // neither crashes nor leaks.
  const std::string found(
      "\x19"
      "a:.i-z: [12,$''''''''''''','''''''''''''''', 2, 2]  #\x00"
      "\x00"
      "\x00"
      "\x00"
      "\x00"
      "\x00"
      "\x00"
      "\x00"
      "\x00"
      "\x00"
      "  \x11"
      "",
      67);
  (void)parse(found);
  (void)applyEdit(found, Edit::set({"a"}, Value::str("0123")));
}

TEST(YAMLEditTest, ScalarsThatWouldReadAsAnotherTypeAreQuoted) {
  // Written plain, each of these would change its meaning: 0123 and 1e3 can read as numbers, ~ and
  // the empty text as null, "a: b" as a mapping, " lead" would lose its space and "x #y"
  // everything from the # on.
  for (const char* s : {"0123", "12", "true", "null", "~", "-1", "1e3", ".inf", "a: b", "#x", "", " lead", "x #y"}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(scalarText(s).front(), '"');
    auto back = applyEdit("", Edit::set({"k"}, Value::str(s)));
    ASSERT_TRUE(back.ok()) << back.error().message();
  }
  // The opposite case: digits, a dot and a hyphen within a word are no reason for quotes.
  EXPECT_EQ(scalarText("gpt-5.2"), "gpt-5.2");
}

}  // namespace
}  // namespace tollvane::tools::yamledit
