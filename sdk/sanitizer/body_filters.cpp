/*
 * Wraps the response restorers and the Claude stream guard as body filters for the reverse proxy.
 * The SSE, JSON array and guard filters pass each piece straight to the object they own and let
 * finish fetch what it still has. HeldRestoreFilter instead collects the whole answer, restores it
 * in finish and charges the memory to an optional budget shared with other answers. That charge is
 * taken before bytes are stored, lowered once the restored text exists and given back when the
 * filter is destroyed. The factory functions at the end build the filters, and isJSONArrayStream
 * recognises answers that come as a streamed JSON array.
 */
#include "sdk/sanitizer/body_filters.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/gofmt.h"
#include "base/url.h"
#include "sdk/sanitizer/restore.h"
#include "sdk/sanitizer/sse_restore.h"
#include "sdk/sanitizer/stream_guard.h"

namespace tollvane::sanitizer {

namespace {

class SSERestoreFilter final : public base::revproxy::BodyFilter {
 public:
  explicit SSERestoreFilter(const Mapping& mapping) : restorer_(mapping) {}
  base::Result<std::string> write(std::string_view piece) override { return restorer_.Write(piece); }
  base::Result<std::string> finish() override { return restorer_.Final(); }
  // Output is handed back as views in `parts` instead of one joined string. WriteParts reports no
  // error here, so the result is always success.
  base::Error writeParts(std::string_view piece, std::vector<std::string_view>& parts) override {
    restorer_.WriteParts(piece, parts);
    return {};
  }

 private:
  SSERestorer restorer_;
};

class JSONArrayRestoreFilter final : public base::revproxy::BodyFilter {
 public:
  explicit JSONArrayRestoreFilter(const Mapping& mapping) : restorer_(mapping) {}
  base::Result<std::string> write(std::string_view piece) override { return restorer_.Write(piece); }
  base::Result<std::string> finish() override { return restorer_.Final(); }

 private:
  JSONArrayRestorer restorer_;
};

// Takes no Mapping, unlike the restoring filters: it depends only on the stream it is given.
class ClaudeGuardFilter final : public base::revproxy::BodyFilter {
 public:
  base::Result<std::string> write(std::string_view piece) override { return guard_.Write(piece); }
  base::Result<std::string> finish() override { return guard_.Final(); }

 private:
  ClaudeStreamGuard guard_;
};

// What an answer of unknown length is first charged for; most answers are
// smaller.
constexpr std::size_t kFirstStep = 1u << 20;

// Restores an answer that must be seen whole. Each write checks the size limit, then the budget,
// and only then stores the piece, so a refused piece is never added to body_.
class HeldRestoreFilter final : public base::revproxy::BodyFilter {
 public:
  HeldRestoreFilter(const Mapping& mapping, std::string contentType, std::optional<std::size_t> declared,
                    HoldLimits limits, std::stop_token giveUp)
      : mapping_(mapping),
        contentType_(std::move(contentType)),
        declared_(declared),
        limits_(std::move(limits)),
        giveUp_(std::move(giveUp)) {}
  // Also gives back the charge of an answer abandoned before finish.
  ~HeldRestoreFilter() override { charge(0); }

  // write returns no bytes, so the whole answer leaves through finish.
  bool holdsWhole() const override { return true; }

  base::Result<std::string> write(std::string_view piece) override {
    const std::size_t size = body_.size() + piece.size();
    // A declared length over the limit is refused at the first write, before anything is charged
    // or reserved.
    if (size > limits_.maxBytes || (declared_ && *declared_ > limits_.maxBytes)) {
      return base::Error::WithPayload(base::goSprintf("answer exceeds %d bytes to restore", {limits_.maxBytes}),
                                      AnswerNotHeld{502});
    }
    if (!cover(size)) {
      return base::Error::WithPayload("too many answers held for restoring at once; try again", AnswerNotHeld{503});
    }
    // Safe from a huge declared length only because the limit check and cover() have run; the
    // reservation spares regrowth as pieces arrive.
    if (body_.empty() && declared_) body_.reserve(*declared_);
    body_.append(piece);
    return std::string();
  }

  base::Result<std::string> finish() override {
    std::string out = restoreResponseBytes(std::move(body_), contentType_, mapping_);
    // A moved-from string has no promised content, so it is replaced before the charge is lowered.
    body_ = std::string();
    // Only the answer to send is held now.
    charge(std::min(held_, out.size()));
    return out;
  }

 private:
  // Makes the charge cover an answer of `size` bytes held and restored: its
  // declared length at once, else a first step, and past that the most an
  // answer may be (the rest is given back once it ended). A wait for more
  // holds no room meanwhile, so answers waiting for one another never hold
  // each other up; what one has read then is at most its first step.
  bool cover(std::size_t size) {
    if (!limits_.budget) return true;
    // With no declared length, 300 KiB is charged as 1 MiB, and 1.5 MiB as maxBytes. An answer
    // that outgrows its declared length is treated the same way.
    std::size_t want = declared_ && size <= *declared_ ? *declared_
                       : size <= kFirstStep            ? kFirstStep
                                                       : limits_.maxBytes;
    // Twice the size, because the held body and its restored form can exist together.
    want *= 2;
    if (want <= held_) return true;
    // The old charge goes back first, so `want` is acquired in full, not as a difference. If
    // acquire fails, held_ stays 0 and the destructor releases nothing twice.
    charge(0);
    const auto until = std::chrono::steady_clock::now() + limits_.wait;
    if (!limits_.budget->acquire(want, until, [this] { return giveUp_.stop_requested(); })) return false;
    held_ = want;
    return true;
  }

  // Lowers the charge to `bytes`.
  void charge(std::size_t bytes) {
    // With 6 MiB held and a restored answer of 2 MiB, 4 MiB are released. A larger `bytes` never
    // raises the charge.
    if (limits_.budget && held_ > bytes) limits_.budget->release(held_ - bytes);
    held_ = std::min(held_, bytes);
  }

  // Kept by reference, so the mapping must outlive the filter.
  const Mapping& mapping_;
  std::string contentType_;
  std::optional<std::size_t> declared_;
  HoldLimits limits_;
  std::stop_token giveUp_;
  std::string body_;
  std::size_t held_ = 0;
};

}  // namespace

std::unique_ptr<base::revproxy::BodyFilter> heldRestoreFilter(const Mapping& mapping, std::string contentType,
                                                              std::optional<std::size_t> declaredLength,
                                                              HoldLimits limits, std::stop_token giveUp) {
  return std::make_unique<HeldRestoreFilter>(mapping, std::move(contentType), declaredLength, std::move(limits),
                                             std::move(giveUp));
}

std::unique_ptr<base::revproxy::BodyFilter> sseRestoreFilter(const Mapping& mapping) {
  return std::make_unique<SSERestoreFilter>(mapping);
}

std::unique_ptr<base::revproxy::BodyFilter> jsonArrayRestoreFilter(const Mapping& mapping) {
  return std::make_unique<JSONArrayRestoreFilter>(mapping);
}

bool isJSONArrayStream(std::string_view path, std::string_view contentType) {
  const auto decoded = base::pathUnescape(path);
  // The colon may arrive escaped, as in "x%3AstreamGenerateContent", so the decoded path is
  // searched; a path that cannot be decoded is searched as it stands.
  const std::string_view p = decoded ? std::string_view(*decoded) : path;
  return p.find(":streamGenerateContent") != std::string_view::npos && !isSSEContentType(contentType) &&
         normaliseContentType(contentType) == "application/json";
}

std::unique_ptr<base::revproxy::BodyFilter> claudeGuardFilter() { return std::make_unique<ClaudeGuardFilter>(); }

std::unique_ptr<base::revproxy::BodyFilter> chainFilters(std::unique_ptr<base::revproxy::BodyFilter> first,
                                                         std::unique_ptr<base::revproxy::BodyFilter> second) {
  // Filled by moves, since an initializer list would have to copy the unique_ptrs.
  std::vector<std::unique_ptr<base::revproxy::BodyFilter>> both;
  both.push_back(std::move(first));
  both.push_back(std::move(second));
  return base::revproxy::chainFilters(std::move(both));
}

}  // namespace tollvane::sanitizer
