// The computer-use request rules: the target, the session id, each action
// kind's rules in their order, and the bounds of window-local points.
#include <gtest/gtest.h>

#include "base/gofmt.h"
#include "cli/internal/computeruse/errors.h"
#include "cli/internal/computeruse/validate.h"

namespace tollvane::computeruse {
namespace {

using I = std::optional<std::int64_t>;

// The rows are initialised by position, so the member order here must match the order name, req,
// want used in the table. Each row owns a complete request, so no row can be affected by one
// before it.
struct ActionCase {
  const char* name;
  ActionRequest req;
  const char* want;  // "" when the request passes
};

// Sets only the app and the kind and leaves the other fields at their defaults, so a row shows
// exactly which fields it gives. Being given is separate from being zero: a scroll at X = 0, Y = 0
// passes, while a click with no coordinates at all is refused.
ActionRequest kind(const char* k) {
  ActionRequest r;
  r.App = "Notes";
  r.Kind = k;
  return r;
}

// The edit's type is a template parameter so that the generic lambdas in the table can be passed
// directly. Many of them join assignments with the comma operator, which runs them left to right
// as one statement.
template <class F>
ActionRequest with(const char* k, F edit) {
  ActionRequest r = kind(k);
  edit(r);
  return r;
}

TEST(ComputerValidate, ActionRules) {
  // Messages are compared in full, so the rows also fix which rule speaks. An element index beside
  // a lone y reports "not both", not an incomplete pair. An index of 0 is "must be positive" for
  // click but counts as missing for set-value. Kinds are case-sensitive, as "Click" shows, and so
  // are button names and directions. An empty mouse button passes like an absent one, and click
  // modifiers are not looked at here.
  const ActionCase cases[] = {
      {"click x alone", with("click", [](auto& r) { r.X = 5; }), "click requires element-index or both x and y"},
      {"click nothing", kind("click"), "click requires element-index or both x and y"},
      {"click element and y", with("click", [](auto& r) { r.ElementIndex = 2, r.Y = 1; }),
       "click accepts element-index or coordinates, not both"},
      {"click element 0", with("click", [](auto& r) { r.ElementIndex = 0; }), "element-index must be positive"},
      {"click Left", with("click", [](auto& r) { r.ElementIndex = 1, r.MouseButton = "Left"; }),
       "mouse-button must be left, right, or middle"},
      {"click empty button", with("click", [](auto& r) { r.X = 1, r.Y = 1, r.MouseButton = ""; }), ""},
      {"click middle", with("click", [](auto& r) { r.X = 1, r.Y = 1, r.MouseButton = "middle"; }), ""},
      {"click count 0", with("click", [](auto& r) { r.ElementIndex = 1, r.ClickCount = 0; }),
       "click-count must be positive"},
      {"click modifiers unchecked", with("click", [](auto& r) { r.ElementIndex = 1, r.Modifiers = "???"; }), ""},
      {"drag pair", with("drag", [](auto& r) { r.FromElementIndex = 1, r.ToElementIndex = 2; }), ""},
      {"drag pair with from-x",
       with("drag", [](auto& r) { r.FromElementIndex = 1, r.ToElementIndex = 2, r.FromX = 0; }),
       "drag requires either two element indexes or four coordinates"},
      {"drag single index", with("drag", [](auto& r) { r.FromElementIndex = 1; }),
       "drag requires either two element indexes or four coordinates"},
      {"drag three points", with("drag", [](auto& r) { r.FromX = 1, r.FromY = 1, r.ToX = 1; }),
       "drag requires either two element indexes or four coordinates"},
      {"drag four points", with("drag", [](auto& r) { r.FromX = 1, r.FromY = 1, r.ToX = 2, r.ToY = 2; }), ""},
      {"drag four points and index",
       with("drag", [](auto& r) { r.FromX = 1, r.FromY = 1, r.ToX = 2, r.ToY = 2, r.ToElementIndex = 1; }),
       "drag requires either two element indexes or four coordinates"},
      {"drag both complete",
       with("drag",
            [](auto& r) {
              // Both forms are complete, yet the request is refused: a drag needs exactly one of
              // them, and neither takes precedence over the other.
              r.FromX = 1, r.FromY = 1, r.ToX = 2, r.ToY = 2, r.FromElementIndex = 1, r.ToElementIndex = 2;
            }),
       "drag requires either two element indexes or four coordinates"},
      {"drag 3 and 0", with("drag", [](auto& r) { r.FromElementIndex = 3, r.ToElementIndex = 0; }),
       "drag element indexes must be positive"},
      {"scroll Up", with("scroll", [](auto& r) { r.Direction = "Up", r.ElementIndex = 2, r.Amount = 1; }),
       "scroll direction must be up, down, left, or right"},
      {"scroll nowhere", with("scroll", [](auto& r) { r.Direction = "up", r.Amount = 1; }),
       "scroll requires either element-index or both x and y"},
      {"scroll element and x", with("scroll", [](auto& r) { r.Direction = "up", r.ElementIndex = 2, r.X = 1; }),
       "scroll requires either element-index or both x and y"},
      {"scroll element and point",
       with("scroll", [](auto& r) { r.Direction = "up", r.ElementIndex = 2, r.X = 1, r.Y = 1; }),
       "scroll requires either element-index or both x and y"},
      {"scroll element -1", with("scroll", [](auto& r) { r.Direction = "left", r.ElementIndex = -1, r.Amount = 3; }),
       "element-index must be positive"},
      {"scroll amount 0", with("scroll", [](auto& r) { r.Direction = "down", r.ElementIndex = 2, r.Amount = 0; }),
       "scroll amount must be positive"},
      {"scroll at point", with("scroll", [](auto& r) { r.Direction = "right", r.X = 0, r.Y = 0, r.Amount = 600; }), ""},
      {"hotkey blanks", with("hotkey", [](auto& r) { r.Key = " \t "; }), "hotkey requires key"},
      {"press-key empty", kind("press-key"), "press-key requires key"},
      {"press-key ok", with("press-key", [](auto& r) { r.Key = "return"; }), ""},
      {"set-value no index", kind("set-value"), "set-value requires element-index"},
      {"set-value index 0", with("set-value", [](auto& r) { r.ElementIndex = 0; }), "set-value requires element-index"},
      {"set-value ok", with("set-value", [](auto& r) { r.ElementIndex = 1; }), ""},
      {"type-text", kind("type-text"), ""},
      {"paste-text", kind("paste-text"), ""},
      {"secondary blank action",
       with("perform-secondary-action", [](auto& r) { r.ElementIndex = 4, r.SecondaryAction = "  "; }),
       "perform-secondary-action requires element-index and action"},
      {"secondary no index", with("perform-secondary-action", [](auto& r) { r.SecondaryAction = "AXPress"; }),
       "perform-secondary-action requires element-index and action"},
      {"secondary ok",
       with("perform-secondary-action", [](auto& r) { r.ElementIndex = 4, r.SecondaryAction = "AXPress"; }), ""},
      {"Click", kind("Click"), "unknown computer action \"Click\""},
  };
  for (const auto& c : cases) {
    const base::Error err = validateActionRequest(c.req);
    // The text is wrapped in a string because want is a plain pointer, and comparing it with ""
    // directly would compare addresses.
    if (std::string(c.want).empty()) {
      // An expectation, not an assertion, so one failing row doesn't hide the results of the rows
      // after it.
      EXPECT_FALSE(err) << c.name << ": " << err.message();
      continue;
    }
    EXPECT_EQ(err.message(), c.want) << c.name;
    // Callers can branch on the code whatever the wording, so each refusal in the table must carry
    // the same one.
    EXPECT_EQ(ErrorCode(err), "invalid_argument") << c.name;
  }
}

TEST(ComputerValidate, TargetRequest) {
  // An app made only of spaces counts as missing.
  EXPECT_EQ(validateTargetRequest("  ", I()).message(), "app selector is required");
  EXPECT_EQ(validateTargetRequest("Notes", I(-1)).message(), "window-index must be zero or greater");
  // A window index is counted from zero, unlike an element index, so 0 is valid here. An absent
  // index is valid too, as the next line checks.
  EXPECT_FALSE(validateTargetRequest("Notes", I(0)));
  EXPECT_FALSE(validateTargetRequest("Notes", I()));
}

TEST(ComputerValidate, SessionID) {
  // The empty id passes, and so does one made only of dots: the rule is about which characters
  // appear, not about length or shape.
  for (const char* ok : {"", "abc-DEF_0.9", "..."}) EXPECT_FALSE(validateSessionID(ok)) << ok;
  // Letters means ASCII letters, so "é" is refused. The trailing newline in the last entry makes
  // sure that the final character is checked as well.
  for (const char* bad : {"a b", "a/b", "é", "a\n"}) {
    EXPECT_EQ(validateSessionID(bad).message(), "session id may only contain letters, digits, '-', '_', and '.'")
        << bad;
  }
  // The explicit length keeps the NUL byte inside the string. Built from the literal alone, the
  // string would stop at "a" and be accepted.
  EXPECT_TRUE(validateSessionID(std::string("a\0b", 3)));
}

TEST(ComputerValidate, WindowCoordinates) {
  Window w;
  // The frame is x, y, width, height. The origin is away from zero on purpose: points are relative
  // to the window, so 100 and 50 must play no part in the bounds.
  w.Frame = {100, 50, 800, 600};
  ActionRequest r = kind("click");
  // The last point inside. Valid values run from 0 up to but not including the size, so 799 of 800
  // and 599 of 600 pass.
  r.X = 799, r.Y = 599;
  EXPECT_FALSE(validateWindowCoordinates(w, r));
  // An x equal to the width is already outside, and one bad coordinate is enough, although y = 10
  // is in range.
  r.X = 800, r.Y = 10;
  EXPECT_EQ(validateWindowCoordinates(w, r).message(),
            "action coordinates (800,10) are outside the selected 800x600 window");
  r = kind("drag");
  r.FromX = 0, r.FromY = 0, r.ToX = 5, r.ToY = -1;
  EXPECT_EQ(validateWindowCoordinates(w, r).message(),
            "drag destination coordinates (5,-1) are outside the selected 800x600 window");
  // The destination is still (5,-1) from above, so both ends are now outside. The source is
  // checked first and is the one reported.
  r.FromX = -1;
  EXPECT_EQ(validateWindowCoordinates(w, r).message(),
            "drag source coordinates (-1,0) are outside the selected 800x600 window");
  // A lone coordinate is not a point and is not checked.
  r = kind("click");
  r.X = 5000;
  EXPECT_FALSE(validateWindowCoordinates(w, r));
  // A window of width 0 refuses every point; halves print rounded to even.
  w.Frame = {0, 0, 0, 10.5};
  // Zero is the smallest coordinate, but it must also be less than the width, and 0 is not less
  // than 0. The height of 10.5 would have allowed y = 0.
  r.Y = 0, r.X = 0;
  EXPECT_EQ(validateWindowCoordinates(w, r).message(), "action coordinates (0,0) are outside the selected 0x10 window");
}

TEST(ComputerValidate, Base10) {
  EXPECT_EQ(*parseBase10("+5"), 5);
  EXPECT_EQ(*parseBase10("-3"), -3);
  // The smallest value has a magnitude one larger than the largest positive value, so a parser
  // that reads the digits as a positive number and then negates it would overflow here.
  EXPECT_EQ(*parseBase10("-9223372036854775808"), INT64_MIN);
  // One more than the largest 64-bit value. It is well formed, so it is reported as out of range,
  // not as a syntax error.
  EXPECT_EQ(parseBase10("9223372036854775808").error().message(),
            "parsing \"9223372036854775808\": value out of range");
  // A lone sign, a base prefix, a digit separator, a fraction and a leading space are all refused;
  // nothing is trimmed or skipped.
  for (const char* bad : {"", "+", "0x10", "1_0", "1.0", " 1", "a"}) {
    EXPECT_EQ(parseBase10(bad).error().message(), "parsing " + base::quote(bad) + ": invalid syntax") << bad;
  }
}

}  // namespace
}  // namespace tollvane::computeruse
