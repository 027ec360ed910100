/*
 * Feeds resize events to enforce_main_window_aspect through a fake window and checks the two
 * places its result shows: the size requests the window recorded, and the SizeMemory behind a
 * lock. That memory carries state from one event to the next: lastSize helps decide whether width
 * or height drives the correction, and pendingSize marks a request whose resize event has yet to
 * come back. The expected sizes follow the proportion 1120 by 740, rounded to whole pixels.
 */
#include "desktop/src/window/main_window_aspect.h"

#include <gtest/gtest.h>

#include "tests/desktop/fakes.h"

namespace tollvane::desktop {
namespace {

using Size = std::pair<unsigned, unsigned>;

TEST(MainWindowAspect, ResizeTable) {
  struct Case {
    std::string what;
    std::optional<Size> last;
    double scale;
    Size event;
    // Empty when the event's size already fits, as with 1120 by 740: the window is left alone, yet
    // the size is still remembered.
    std::optional<Size> request;  // nothing: no set-size request
    Size remembered;
    // The default lets the rows without a work area leave this field out.
    std::optional<Size> room = std::nullopt;  // the screen's work area; nothing: unknown
  };
  // The side that changed more drives. From 1120 by 740 to 1600 by 1200 that is the height, giving
  // 1816 by 1200; this is too wide for a 1600 screen, so the width is cut to 1600 and the height
  // becomes 1600 * 740 / 1120 = 1057. The minimum of 848 by 560 is multiplied by the scale, so 1.5
  // gives 1272 by 840.
  std::vector<Case> cases = {
      {"width drives without memory", std::nullopt, 1.0, {1000, 1000}, Size{1000, 661}, {1000, 661}},
      {"height changed more", Size{1000, 661}, 1.0, {1000, 800}, Size{1211, 800}, {1211, 800}},
      {"width grows", Size{1120, 740}, 1.0, {1400, 740}, Size{1400, 925}, {1400, 925}},
      {"height grows more", Size{1120, 740}, 1.0, {1130, 900}, Size{1362, 900}, {1362, 900}},
      {"below the minimum", std::nullopt, 1.0, {600, 400}, Size{848, 560}, {848, 560}},
      {"below the minimum at 1.5", std::nullopt, 1.5, {600, 400}, Size{1272, 840}, {1272, 840}},
      {"already in proportion", std::nullopt, 1.0, {1120, 740}, std::nullopt, {1120, 740}},
      {"a tie goes to the width", Size{1000, 1000}, 1.0, {1100, 1100}, Size{1100, 727}, {1100, 727}},
      {"a remembered zero counts as one", Size{0, 0}, 1.0, {2000, 900}, Size{2000, 1321}, {2000, 1321}},
      // Within the screen's work area, in proportion, never below the minimum.
      {"1600 by 1200 asked on a 1600 by 1200 screen",
       Size{1120, 740},
       1.0,
       {1600, 1200},
       Size{1600, 1057},
       {1600, 1057},
       Size{1600, 1200}},
      {"the width alone too wide", std::nullopt, 1.0, {1800, 900}, Size{1400, 925}, {1400, 925}, Size{1400, 1000}},
      {"a panel takes height", Size{1120, 740}, 1.0, {1200, 1080}, Size{1574, 1040}, {1574, 1040}, Size{1920, 1040}},
      {"at scale 2", Size{2240, 1480}, 2.0, {3200, 2400}, Size{3200, 2114}, {3200, 2114}, Size{3200, 2400}},
      {"the minimum wins on a small screen",
       std::nullopt,
       1.0,
       {1000, 700},
       Size{848, 560},
       {848, 560},
       Size{800, 600}},
      {"within the work area: as before",
       Size{1120, 740},
       1.0,
       {1400, 740},
       Size{1400, 925},
       {1400, 925},
       Size{1920, 1080}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new memory for each row, so that no remembered or pending size leaks into the next.
    Guarded<SizeMemory> memory;
    (*memory.lock())->lastSize = c.last;
    testing::FakeWindow w;
    w.scale = c.scale;
    w.room = c.room;
    enforce_main_window_aspect(w, ResizeEvent{c.event.first, c.event.second}, memory);
    if (c.request) {
      // ASSERT rather than EXPECT, since the next line indexes the first request.
      ASSERT_EQ(w.sizeRequests.size(), 1u);
      EXPECT_EQ(w.sizeRequests[0], *c.request);
    } else {
      EXPECT_TRUE(w.sizeRequests.empty());
    }
    EXPECT_EQ((*memory.lock())->lastSize, c.remembered);
  }
}

TEST(MainWindowAspect, TheEchoOfItsOwnRequestIsRecognised) {
  Guarded<SizeMemory> memory;
  testing::FakeWindow w;
  enforce_main_window_aspect(w, ResizeEvent{1000, 1000}, memory);
  ASSERT_EQ(w.sizeRequests.size(), 1u);
  EXPECT_EQ((*memory.lock())->pendingSize, Size(1000, 661));
  // The window system reports the requested size back as an event of its own. It must use up the
  // pending size without causing a second request.
  enforce_main_window_aspect(w, ResizeEvent{1000, 661}, memory);
  EXPECT_EQ(w.sizeRequests.size(), 1u);
  EXPECT_EQ((*memory.lock())->lastSize, Size(1000, 661));
  EXPECT_FALSE((*memory.lock())->pendingSize);
}

TEST(MainWindowAspect, AFailedRequestClearsThePendingSize) {
  Guarded<SizeMemory> memory;
  testing::FakeWindow w;
  w.setSizeWorks = false;
  enforce_main_window_aspect(w, ResizeEvent{1000, 1000}, memory);
  EXPECT_FALSE((*memory.lock())->pendingSize);
  // The corrected size is remembered even though the window refused it.
  EXPECT_EQ((*memory.lock())->lastSize, Size(1000, 661));
}

TEST(MainWindowAspect, LeavesOtherWindowsEventsAndStatesAlone) {
  struct Case {
    std::string what;
    std::string label;
    std::optional<bool> maximized, fullscreen;
    bool resize;
    bool acts;
  };
  std::vector<Case> cases = {
      {"maximized", "main", true, false, true, false},
      {"fullscreen", "main", false, true, true, false},
      {"another window", "menu-bar-popover", false, false, true, false},
      {"not a resize", "main", false, false, false, false},
      {"failed queries count as no", "main", std::nullopt, std::nullopt, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Guarded<SizeMemory> memory;
    testing::FakeWindow w;
    w.name = c.label;
    w.maximized = c.maximized;
    w.fullscreen = c.fullscreen;
    w.scale = std::nullopt;  // a failed scale query counts as 1.0
    std::optional<ResizeEvent> ev;
    // 600 by 400 is below the minimum, so a rule that acts must ask for 848 by 560; no request
    // therefore means the event was skipped.
    if (c.resize) ev = ResizeEvent{600, 400};
    enforce_main_window_aspect(w, ev, memory);
    EXPECT_EQ(!w.sizeRequests.empty(), c.acts);
    if (c.acts) {
      EXPECT_EQ(w.sizeRequests[0], Size(848, 560));
    } else {
      // A skipped event must not touch the memory either, or it would sway which side drives the
      // next resize.
      EXPECT_FALSE((*memory.lock())->lastSize);
    }
  }
}

TEST(MainWindowAspect, AFailedHolderOfTheMemoryTurnsTheRuleOff) {
  Guarded<SizeMemory> memory;
  try {
    // The lock is declared inside the try block so that it is released by the exception's
    // unwinding, not by a normal end of scope.
    auto l = memory.lock();
    throw std::runtime_error("failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  testing::FakeWindow w;
  enforce_main_window_aspect(w, ResizeEvent{600, 400}, memory);
  // The same event leads to a request when the memory is intact.
  EXPECT_TRUE(w.sizeRequests.empty());
}

}  // namespace
}  // namespace tollvane::desktop
