#include "sdk/sanitizer/body_filters.h"

#include <utility>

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

class ChainFilter final : public base::revproxy::BodyFilter {
 public:
  ChainFilter(std::unique_ptr<BodyFilter> first, std::unique_ptr<BodyFilter> second)
      : first_(std::move(first)), second_(std::move(second)) {}
  base::Result<std::string> write(std::string_view piece) override {
    auto mid = first_->write(piece);
    if (!mid) return mid.error();
    if (mid->empty()) return std::string();
    return second_->write(*mid);
  }
  base::Result<std::string> finish() override {
    auto mid = first_->finish();
    if (!mid) return mid.error();
    std::string out;
    if (!mid->empty()) {
      auto more = second_->write(*mid);
      if (!more) return more.error();
      out = std::move(*more);
    }
    auto last = second_->finish();
    if (!last) return last.error();
    out.append(*last);
    return out;
  }

 private:
  std::unique_ptr<BodyFilter> first_;
  std::unique_ptr<BodyFilter> second_;
};

}  // namespace

std::unique_ptr<base::revproxy::BodyFilter> sseRestoreFilter(const Mapping& mapping) {
  return std::make_unique<SSERestoreFilter>(mapping);
}

std::unique_ptr<base::revproxy::BodyFilter> claudeGuardFilter() { return std::make_unique<ClaudeGuardFilter>(); }

std::unique_ptr<base::revproxy::BodyFilter> chainFilters(std::unique_ptr<base::revproxy::BodyFilter> first,
                                                         std::unique_ptr<base::revproxy::BodyFilter> second) {
  return std::make_unique<ChainFilter>(std::move(first), std::move(second));
}

}  // namespace tollvane::sanitizer
