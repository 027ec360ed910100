#include "sdk/sanitizer/body_filters.h"

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "sdk/sanitizer/body_decode.h"

namespace tollvane::sanitizer {
namespace {

std::string restoredDelta(std::string_view text) {
  return "event: content_block_delta\ndata: {\"delta\":{\"text\":\"" + std::string(text) +
         "\",\"type\":\"text_delta\"},\"index\":0,\"type\":\"content_block_delta\"}\n\n";
}

TEST(BodyFilters, GuardThenRestoreInOneFilter) {
  Mapping m(std::string(32, 'k'));
  const std::string ph = m.PutOrGet("sk-ant-REALVALUE-000000000000000000");
  const std::string stop = "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n";
  const std::string body = restoredDelta("key " + ph.substr(0, 20)) + restoredDelta(ph.substr(20) + " ") +
                           restoredDelta("ok ") + restoredDelta("ok ") + restoredDelta("ok ") + restoredDelta("ok ") +
                           restoredDelta("ok ") + stop;
  auto f = chainFilters(claudeGuardFilter(), sseRestoreFilter(m));
  std::string out;
  for (std::size_t i = 0; i < body.size(); i += 50) out += *f->write(std::string_view(body).substr(i, 50));
  out += *f->finish();
  EXPECT_EQ(
      out, restoredDelta("key ") + restoredDelta("sk-ant-REALVALUE-000000000000000000 ") + restoredDelta("ok ") + stop);
}

TEST(BodyFilters, RestoreAlone) {
  Mapping m(std::string(32, 'k'));
  const std::string ph = m.PutOrGet("sk-ant-REALVALUE-000000000000000000");
  auto f = sseRestoreFilter(m);
  EXPECT_EQ(*f->write("data: " + ph), "");
  EXPECT_EQ(*f->write("\n\n"), "data: sk-ant-REALVALUE-000000000000000000\n\n");
  EXPECT_EQ(*f->finish(), "");
}

using namespace std::chrono_literals;

// An answer held for restoring is charged to the body budget twice its size
// (the answer and its restored copy): its declared length at once, or, of
// unknown length, a first step and then the most an answer may be. Once it
// ended only what it sends is charged, and nothing once it is gone.
TEST(HeldRestoreFilter, ChargesTheBudgetForWhatItHolds) {
  constexpr std::size_t kMiB = 1u << 20;
  Mapping m(std::string(32, 'k'));
  const std::string ph = m.PutOrGet("sk-ant-REALVALUE-000000000000000000");
  const std::string answer = R"({"text":")" + ph + std::string(3 * kMiB, 'x') + R"("})";
  const std::string restored = R"({"text":"sk-ant-REALVALUE-000000000000000000)" + std::string(3 * kMiB, 'x') + R"("})";
  struct Case {
    const char* what;
    std::optional<std::size_t> declared;
    std::size_t afterFirstPiece;  // the charge once 1 KiB arrived
    std::size_t whileHolding;     // once the whole answer arrived
  };
  const Case cases[] = {
      {"declared", answer.size(), 2 * answer.size(), 2 * answer.size()},
      {"unknown length", std::nullopt, 2 * kMiB, 2 * 8 * kMiB},
  };
  for (const Case& c : cases) {
    auto budget = std::make_shared<base::server::BodyBudget>(64 * kMiB);
    auto f = heldRestoreFilter(m, "application/json", c.declared, {8 * kMiB, budget, 1s}, {});
    EXPECT_TRUE(f->holdsWhole());
    ASSERT_EQ(*f->write(std::string_view(answer).substr(0, 1024)), "") << c.what;
    EXPECT_EQ(budget->inUse(), c.afterFirstPiece) << c.what;
    ASSERT_EQ(*f->write(std::string_view(answer).substr(1024)), "") << c.what;
    EXPECT_EQ(budget->inUse(), c.whileHolding) << c.what;
    EXPECT_EQ(*f->finish(), restored) << c.what;
    EXPECT_EQ(budget->inUse(), restored.size()) << c.what;
    f.reset();
    EXPECT_EQ(budget->inUse(), 0u) << c.what;
  }
}

// Answers that do not fit in the budget together wait for one another; one
// that finds no room in time, or is longer than an answer may be, fails with
// the status its client is answered with.
TEST(HeldRestoreFilter, WaitsForRoomAndRefusesWhatItCannotHold) {
  constexpr std::size_t kMiB = 1u << 20;
  Mapping m(std::string(32, 'k'));
  (void)m.PutOrGet("sk-ant-REALVALUE-000000000000000000");
  const std::string answer(3 * kMiB, 'x');
  auto budget = std::make_shared<base::server::BodyBudget>(8 * kMiB);
  auto first = heldRestoreFilter(m, "text/plain", answer.size(), {4 * kMiB, budget, 10s}, {});
  ASSERT_TRUE(first->write(answer).ok());
  // The second waits until the first is done.
  auto second = std::async(std::launch::async, [&] {
    auto f = heldRestoreFilter(m, "text/plain", answer.size(), {4 * kMiB, budget, 10s}, {});
    auto w = f->write(answer);
    return w.ok() ? *f->finish() : w.error().message();
  });
  EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout) << "held together past the budget";
  EXPECT_EQ(*first->finish(), answer);
  first.reset();
  EXPECT_EQ(second.get(), answer);

  struct Refusal {
    const char* what;
    bool crowded;  // another answer holds 6 of the 8 MiB
    std::optional<std::size_t> declared;
    std::size_t size;
    int status;
    std::string text;
  };
  const Refusal refusals[] = {
      {"no room in time", true, answer.size(), answer.size(), 503,
       "too many answers held for restoring at once; try again"},
      {"declared too long", false, 4 * kMiB + 1, 1, 502, "answer exceeds 4194304 bytes to restore"},
      {"grew too long", false, std::nullopt, 4 * kMiB + 1, 502, "answer exceeds 4194304 bytes to restore"},
  };
  for (const Refusal& r : refusals) {
    std::unique_ptr<base::revproxy::BodyFilter> hog;
    if (r.crowded) {
      hog = heldRestoreFilter(m, "text/plain", answer.size(), {4 * kMiB, budget, 10s}, {});
      ASSERT_TRUE(hog->write(answer).ok());
    }
    auto f = heldRestoreFilter(m, "text/plain", r.declared, {4 * kMiB, budget, 100ms}, {});
    base::Result<std::string> w = std::string();
    for (std::size_t left = r.size; left > 0 && w.ok();) {
      const std::size_t n = std::min<std::size_t>(left, kMiB / 2);
      w = f->write(std::string(n, 'y'));
      left -= n;
    }
    ASSERT_FALSE(w.ok()) << r.what;
    EXPECT_EQ(w.error().message(), r.text) << r.what;
    const auto* notHeld = base::as<AnswerNotHeld>(w.error());
    ASSERT_NE(notHeld, nullptr) << r.what;
    EXPECT_EQ(notHeld->status, r.status) << r.what;
  }
  EXPECT_EQ(budget->inUse(), 0u);
}

// A wait for room ends when the request is given up.
TEST(HeldRestoreFilter, AWaitForRoomEndsWhenTheRequestIsGivenUp) {
  Mapping m(std::string(32, 'k'));
  (void)m.PutOrGet("sk-ant-REALVALUE-000000000000000000");
  auto budget = std::make_shared<base::server::BodyBudget>(1u << 20);
  ASSERT_TRUE(budget->acquire(1u << 20, std::chrono::steady_clock::now()));
  std::stop_source stop;
  auto f = heldRestoreFilter(m, "text/plain", 100, {1u << 20, budget, 60s}, stop.get_token());
  std::thread giveUp([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(f->write("x").ok());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  giveUp.join();
  budget->release(1u << 20);
}

}  // namespace
}  // namespace tollvane::sanitizer
