/*
 * Drives the two menu bar spend commands through the dispatcher and checks what an update must
 * look like to be taken. A snapshot is built as JSON and sent as an update, and the outcome is
 * read in the answer, in the events the fake app recorded and in what the snapshot command returns
 * afterwards. A refused update must leave no trace in the last two. The tests share no state,
 * since each builds its own set of app, states and dispatcher.
 */
#include <gtest/gtest.h>

#include "desktop/src/menu_bar/spend_commands.h"
#include "desktop/src/shell/dispatcher.h"
#include "desktop/src/shell_core/message_json.h"
#include "tests/desktop/fakes.h"

namespace tollvane::desktop {
namespace {

// The dispatcher is given pointers to the three members above it, so they must stay declared
// before it: they are then built first and destroyed last.
struct Spend {
  testing::FakeApp app;
  ManagedStates states;
  testing::InlineRuntime runtime;
  Dispatcher d{Services{&app, &states, &runtime}};

  // The answer is read as soon as invoke_handler returns, so this helper suits only commands that
  // have answered by then. With no answer at(0) throws and the test fails, and a second answer
  // would go unnoticed.
  Answer call(const std::string& cmd, const ojson& args) {
    std::vector<Answer> out;
    Call c{cmd, args, "main", [&](Answer a) { out.push_back(std::move(a)); }, {}};
    d.invoke_handler(std::move(c));
    return out.at(0);
  }
  Answer update(const ojson& args) { return call("menu_bar_spend_update", args); }
};

// A minimal update that is accepted. Tests change one part of it at a time, so a refusal can only
// come from that part.
ojson base() {
  return *parseMessageJSON(R"({"days":[],"balanceUsd":null,"locale":"en","currency":{"code":"USD","rate":1}})");
}

// Days go in exactly as listed, neither sorted nor merged, which lets the table send repeated and
// descending dates.
ojson withDays(std::vector<std::pair<std::string, double>> days) {
  ojson a = base();
  for (auto& [d, s] : days) a["days"].push_back({{"date", d}, {"spendUsd", s}});
  return a;
}

TEST(SpendSnapshot, ValidationTable) {
  struct Case {
    std::string what;
    ojson args;
    bool accepted;
  };
  auto set = [](const char* key, ojson v) {
    ojson a = base();
    a[key] = std::move(v);
    return a;
  };
  // Replaces the whole currency object, so code and rate are both given even when only one of them
  // is under test.
  auto currency = [&](const char* code, double rate) { return set("currency", {{"code", code}, {"rate", rate}}); };
  // Limits are tried from both sides where they matter: seven days pass and eight fail, a rate of
  // 1000000 passes and 1000001 fails. Dates must exist in the calendar and strictly ascend: 2000
  // is a leap year because 400 divides it, 1900 is not. Negative zero passes since it does not
  // compare below zero.
  std::vector<Case> cases = {
      {"empty days, null balance", base(), true},
      {"the default snapshot sent back", default_menu_bar_snapshot().toJSON(), true},
      {"seven days",
       withDays({{"2024-01-01", 1},
                 {"2024-01-02", 1},
                 {"2024-01-03", 1},
                 {"2024-01-04", 1},
                 {"2024-01-05", 1},
                 {"2024-01-06", 1},
                 {"2024-01-07", 1}}),
       true},
      {"eight days",
       withDays({{"2024-01-01", 1},
                 {"2024-01-02", 1},
                 {"2024-01-03", 1},
                 {"2024-01-04", 1},
                 {"2024-01-05", 1},
                 {"2024-01-06", 1},
                 {"2024-01-07", 1},
                 {"2024-01-08", 1}}),
       false},
      {"2024-02-29", withDays({{"2024-02-29", 1}}), true},
      {"2000-02-29", withDays({{"2000-02-29", 1}}), true},
      {"0000-02-29", withDays({{"0000-02-29", 1}}), true},
      {"2023-02-29", withDays({{"2023-02-29", 1}}), false},
      {"1900-02-29", withDays({{"1900-02-29", 1}}), false},
      {"2024-04-31", withDays({{"2024-04-31", 1}}), false},
      {"2024-00-10", withDays({{"2024-00-10", 1}}), false},
      {"2024-13-01", withDays({{"2024-13-01", 1}}), false},
      {"2024-1-05", withDays({{"2024-1-05", 1}}), false},
      {"2024-01-00", withDays({{"2024-01-00", 1}}), false},
      {"2024/01/05", withDays({{"2024/01/05", 1}}), false},
      {"same date twice", withDays({{"2024-01-01", 1}, {"2024-01-01", 2}}), false},
      {"descending dates", withDays({{"2024-01-02", 1}, {"2024-01-01", 2}}), false},
      {"negative zero spend", withDays({{"2024-01-01", -0.0}}), true},
      {"spend 1e12", withDays({{"2024-01-01", 1e12}}), true},
      {"spend -0.01", withDays({{"2024-01-01", -0.01}}), false},
      {"spend 1.0000001e12", withDays({{"2024-01-01", 1.0000001e12}}), false},
      {"balance -1e12", set("balanceUsd", -1e12), true},
      {"balance 1.5e12", set("balanceUsd", 1.5e12), false},
      {"usd lower case", currency("usd", 1), false},
      {"GBP", currency("GBP", 1), false},
      {"rate 0", currency("EUR", 0), false},
      {"rate negative", currency("EUR", -1), false},
      {"rate 1e-9", currency("EUR", 1e-9), true},
      {"rate 1000000", currency("VND", 1000000), true},
      {"rate 1000001", currency("VND", 1000001), false},
      {"locale zh-CN", set("locale", "zh-CN"), true},
      {"locale zh-cn", set("locale", "zh-cn"), false},
      {"locale zh-TW", set("locale", "zh-TW"), false},
      {"locale de", set("locale", "de"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new set for each case, so the event count starts at zero and the stored snapshot is still
    // the default one.
    Spend s;
    Answer a = s.update(c.args);
    if (c.accepted) {
      EXPECT_TRUE(a.ok) << a.value.dump();
      EXPECT_EQ(s.app.emitted.size(), 1u);
    } else {
      // The whole value is compared: a refusal carries the same code whichever field was wrong,
      // with no further detail.
      EXPECT_EQ(a.value.dump(), R"({"code":"invalid_menu_bar_spend"})");
      EXPECT_TRUE(s.app.emitted.empty());
      // The stored snapshot stays as it was.
      EXPECT_EQ(s.call("menu_bar_spend_snapshot", ojson::object()).value, default_menu_bar_snapshot().toJSON());
    }
  }
}

TEST(SpendSnapshot, AnUpdateIsStoredWholeAndSentToThePopover) {
  Spend s;
  // The spend values are doubles, so 3 comes back as 3.0. These fractions are exact in binary,
  // which keeps the text comparison below stable.
  ojson args = withDays({{"2024-03-01", 0.25}, {"2024-03-02", 3}});
  args["balanceUsd"] = 42.5;
  args["locale"] = "ko";
  args["currency"] = {{"code", "KRW"}, {"rate", 1350.5}};
  ASSERT_TRUE(s.update(args).ok);
  const std::string expected =
      R"({"days":[{"date":"2024-03-01","spendUsd":0.25},{"date":"2024-03-02","spendUsd":3.0}],)"
      R"("balanceUsd":42.5,"locale":"ko","currency":{"code":"KRW","rate":1350.5}})";
  // Comparing the dumped text checks key order as well as values. The event below must carry the
  // very same text, so the popover and a later query agree.
  EXPECT_EQ(s.call("menu_bar_spend_snapshot", ojson::object()).value.dump(), expected);
  ASSERT_EQ(s.app.emitted.size(), 1u);
  EXPECT_EQ(s.app.emitted[0].label, "menu-bar-popover");
  EXPECT_EQ(s.app.emitted[0].event, "menu-bar-spend");
  EXPECT_EQ(s.app.emitted[0].payload.dump(), expected);
  // Without the balance key the update goes on with no balance.
  ojson noBalance = base();
  // The balance of 42.5 from the first update is still stored here, so the null below also shows
  // that an update replaces the old snapshot instead of merging into it.
  noBalance.erase("balanceUsd");
  ASSERT_TRUE(s.update(noBalance).ok);
  EXPECT_TRUE(s.call("menu_bar_spend_snapshot", ojson::object()).value["balanceUsd"].is_null());
}

TEST(SpendSnapshot, AFailedHolderOfTheLockMakesTheSnapshotUnavailable) {
  Spend s;
  // The exception destroys the guard on its way out, so the commands below do not wait for a lock
  // still held; they answer for the failure that happened under it.
  try {
    auto l = s.states.menuBar.snapshot.lock();
    throw std::runtime_error("failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  // The update itself is valid, so this code can only come from the lock and not from validation.
  EXPECT_EQ(s.update(base()).value.dump(), R"({"code":"menu_bar_unavailable"})");
  EXPECT_EQ(s.call("menu_bar_spend_snapshot", ojson::object()).value.dump(), R"({"code":"menu_bar_unavailable"})");
  EXPECT_TRUE(s.app.emitted.empty());
}

}  // namespace
}  // namespace tollvane::desktop
