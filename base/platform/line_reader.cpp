/*
 * Splits a descriptor's input into lines, keeping bytes read beyond one line for later calls.
 * next() reads again only when buffered() has nothing to hand out.
 */
#include "base/platform/line_reader.h"

#include <string_view>

#include "base/platform/terminal_input.h"

namespace tollvane::platform {

namespace {
constexpr std::size_t kLineChunk = 65536;
}  // namespace

std::optional<std::string> LineReader::buffered() {
  std::string_view rest(buf_);
  rest.remove_prefix(start_);
  auto take = [&](std::size_t len, std::size_t skip) {
    std::string line(rest.substr(0, len));
    start_ += len + skip;
    return line;
  };
  if (auto nl = rest.find('\n'); nl != std::string_view::npos) return take(nl, 1);
  if (auto cr = rest.find('\r'); cr != std::string_view::npos) return take(cr, 1);
  if (!rest.empty() && (rest.size() >= maxLine_ || ended_)) return take(rest.size(), 0);
  return std::nullopt;
}

base::Result<std::optional<std::string>> LineReader::next() {
  for (;;) {
    if (auto line = buffered()) return line;
    if (ended_) return std::optional<std::string>();
    // Lines handed out earlier leave the buffer only here, and start_ must return to 0 with them.
    buf_.erase(0, start_);
    start_ = 0;
    const std::size_t had = buf_.size();
    buf_.resize(had + kLineChunk);
    auto n = readInput(fd_, buf_.data() + had, kLineChunk);
    buf_.resize(had + (n ? *n : 0));
    if (!n) return n.error();
    // Not returned at once: the next round lets buffered() hand out a last line without a line
    // end.
    if (*n == 0) ended_ = true;
  }
}

}  // namespace tollvane::platform
