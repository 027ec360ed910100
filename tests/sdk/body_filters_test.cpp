#include "sdk/sanitizer/body_filters.h"

#include <string>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tollvane::sanitizer
