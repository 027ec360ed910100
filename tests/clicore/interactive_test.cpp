#include "cli/internal/cliprompt/interactive.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/gofmt.h"

namespace tollvane::cliprompt {
namespace {

TEST(PickerErrors, IdentityThroughWrapping) {
  base::Error cancelled = base::errorf("picker: %w", {base::Error(ErrPickCancelled)});
  EXPECT_EQ(cancelled.message(), "picker: pick cancelled");
  EXPECT_TRUE(base::is(cancelled, ErrPickCancelled));
  EXPECT_FALSE(base::is(cancelled, ErrPickUnavailable));

  base::Error unavailable = unavailablePickerError("no enabled row");
  EXPECT_EQ(unavailable.message(), "no enabled row");
  EXPECT_TRUE(base::is(unavailable, ErrPickUnavailable));
  EXPECT_TRUE(base::is(base::wrap(unavailable, "choose tool"), ErrPickUnavailable));
  EXPECT_FALSE(base::is(unavailable, ErrPickCancelled));
}

TEST(ConsoleTest, NotInteractiveUnderTheTestRunner) {
  // ctest runs tests with piped output; the terminal cases run end to end on
  // a pseudo-terminal (tests/e2e/entry_test.cpp).
  if (!isatty(1)) {
    EXPECT_FALSE(IsInteractive());
  }
}

}  // namespace
}  // namespace tollvane::cliprompt
