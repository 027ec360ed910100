#include "sdk/sanitizer/body_filters.h"

#include <utility>
#include <vector>

#include "sdk/sanitizer/sse_restore.h"
#include "sdk/sanitizer/stream_guard.h"

namespace tollvane::sanitizer {

namespace {

class SSERestoreFilter final : public base::revproxy::BodyFilter {
 public:
  explicit SSERestoreFilter(const Mapping& mapping) : restorer_(mapping) {}
  base::Result<std::string> write(std::string_view piece) override { return restorer_.Write(piece); }
  base::Result<std::string> finish() override { return restorer_.Final(); }

 private:
  SSERestorer restorer_;
};

class ClaudeGuardFilter final : public base::revproxy::BodyFilter {
 public:
  base::Result<std::string> write(std::string_view piece) override { return guard_.Write(piece); }
  base::Result<std::string> finish() override { return guard_.Final(); }

 private:
  ClaudeStreamGuard guard_;
};

}  // namespace

std::unique_ptr<base::revproxy::BodyFilter> sseRestoreFilter(const Mapping& mapping) {
  return std::make_unique<SSERestoreFilter>(mapping);
}

std::unique_ptr<base::revproxy::BodyFilter> claudeGuardFilter() { return std::make_unique<ClaudeGuardFilter>(); }

std::unique_ptr<base::revproxy::BodyFilter> chainFilters(std::unique_ptr<base::revproxy::BodyFilter> first,
                                                         std::unique_ptr<base::revproxy::BodyFilter> second) {
  std::vector<std::unique_ptr<base::revproxy::BodyFilter>> both;
  both.push_back(std::move(first));
  both.push_back(std::move(second));
  return base::revproxy::chainFilters(std::move(both));
}

}  // namespace tollvane::sanitizer
