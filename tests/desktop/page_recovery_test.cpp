#include "desktop/src/window/page_recovery.h"

#include <gtest/gtest.h>

#include <set>

#include "desktop/src/shell/quit.h"
#include "desktop/src/shell/states.h"

namespace tollvane::desktop {
namespace {

using namespace std::chrono_literals;
using Clock = PageRecovery::Clock;

// The window's answer to each end of its web process, in a life of loads
// and ends: "load" finishes a load, "end" is an end (answered), "wait N"
// lets N seconds pass.
TEST(PageRecovery, APageIsReloadedUnlessItEndsAgainSoonAfterItCameBack) {
  struct Case {
    std::string name;
    std::vector<std::string> steps;
    std::vector<PageEndAction> answers;
  };
  const auto R = PageEndAction::Reload, M = PageEndAction::ShowMessage;
  const std::vector<Case> cases = {
      {"an end of the first page", {"load", "wait 5", "end"}, {R}},
      {"an end before the first page loaded", {"end"}, {R}},
      {"a second end before the reload loaded", {"load", "end", "end"}, {R, M}},
      {"a second end right after the reload loaded", {"load", "end", "load", "end"}, {R, M}},
      {"a second end 59 s after the reload loaded", {"load", "end", "load", "wait 59", "end"}, {R, M}},
      {"a second end a minute after the reload loaded", {"load", "end", "load", "wait 60", "end"}, {R, R}},
      // However slowly the reload came back, its minute starts when it did.
      {"a slow reload", {"load", "end", "wait 90", "load", "wait 30", "end"}, {R, M}},
      {"three ends, each a minute after its reload",
       {"end", "load", "wait 61", "end", "load", "wait 61", "end"},
       {R, R, R}},
      // Loads that follow no end (the page's own) start no minute.
      {"loads of the page's own", {"load", "load", "end", "load", "wait 61", "load", "end"}, {R, R}},
  };
  for (const auto& c : cases) {
    PageRecovery recovery;
    Clock::time_point now{};
    std::vector<PageEndAction> answers;
    for (const auto& step : c.steps) {
      if (step == "load") recovery.loadFinished(now);
      else if (step == "end") answers.push_back(recovery.processEnded(now));
      else now += std::chrono::seconds(std::stoi(step.substr(5)));
    }
    EXPECT_EQ(answers, c.answers) << c.name;
  }
}

TEST(PageRecovery, TheReloadAddressKeepsThePageAndMarksItOnce) {
  const std::string start = "tollvane://localhost/index.html";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tollvane://localhost/index.html", "tollvane://localhost/index.html?reloaded=1"},
      {"tollvane://localhost/index.html?view=tools&target=codex_cli",
       "tollvane://localhost/index.html?view=tools&target=codex_cli&reloaded=1"},
      {"tollvane://localhost/index.html?reloaded=1&view=activity&filter=bad",
       "tollvane://localhost/index.html?view=activity&filter=bad&reloaded=1"},
      {"tollvane://localhost/index.html?view=tools&reloaded&reloaded=x",
       "tollvane://localhost/index.html?view=tools&reloaded=1"},
      {"tollvane://localhost/index.html?view=tools#part", "tollvane://localhost/index.html?view=tools&reloaded=1#part"},
      {"tollvane://localhost/?&&view=tools", "tollvane://localhost/?view=tools&reloaded=1"},
      // A key that only begins like the mark is the page's own.
      {"tollvane://localhost/index.html?reloaded_at=3", "tollvane://localhost/index.html?reloaded_at=3&reloaded=1"},
      // Anything but the app's own page: the start page.
      {"", "tollvane://localhost/index.html?reloaded=1"},
      {"https://evil.example/?view=tools", "tollvane://localhost/index.html?reloaded=1"},
      {"tollvane://localhost.evil.example/", "tollvane://localhost/index.html?reloaded=1"},
  };
  for (const auto& [uri, want] : cases) EXPECT_EQ(reload_address(uri, start), want) << uri;
}

TEST(PageRecovery, ThePlainMessageSpeaksEachLanguageOfTheFrontEnd) {
  std::set<std::string_view> texts;
  for (std::string_view code : {"en", "zh-CN", "ja", "ko", "es", "fr", "th", "ru", "vi"}) {
    std::string_view text = page_gone_message(code);
    EXPECT_NE(text.find("Tollvane Connect"), std::string_view::npos) << code;
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), 9u);
  EXPECT_EQ(page_gone_message("de"), page_gone_message("en"));
  EXPECT_EQ(page_gone_message(""), page_gone_message("en"));
}

// The running benchmark answers only the lost page's call: it is stopped,
// and the one run it held is free for the page loaded in its place.
TEST(PageRecovery, ALostPageStopsTheRunningBenchmark) {
  ManagedStates states;
  auto claim = benchmark::begin_run(states.benchmarkRuns);
  ASSERT_TRUE(claim);
  EXPECT_FALSE(benchmark::is_cancelled((*claim)->cancel));
  stop_for_lost_page(states);
  EXPECT_TRUE(benchmark::is_cancelled((*claim)->cancel));
  // With none running, nothing happens.
  (*claim)->guard.release();
  stop_for_lost_page(states);
  EXPECT_TRUE(benchmark::begin_run(states.benchmarkRuns));
}

}  // namespace
}  // namespace tollvane::desktop
