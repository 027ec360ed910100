// The event-stream restorer, and the restorer of a JSON array stream, on
// arbitrary streams: it must never crash, give
// the same bytes however the stream is cut into pieces, and never put back
// more real values than the stream held placeholders for. The byte 0x01
// stands for a whole placeholder the mapping knows, so the fuzzer can place
// (and split) one without guessing its 32 digits. The first input byte picks
// the cuts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/sanitizer/mapping.h"
#include "sdk/sanitizer/placeholder.h"
#include "sdk/sanitizer/sse_restore.h"

namespace {

namespace s = tollvane::sanitizer;

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr std::string_view kSecret = "sk-ant-REALVALUE-0123456789abcdef";

std::size_t count(std::string_view hay, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static s::Mapping mapping(std::string(32, 'k'), 10);
  static const std::string placeholder = mapping.PutOrGet(kSecret);
  std::string stream;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 1) {
      stream.append(placeholder);
    } else {
      stream.push_back(static_cast<char>(data[i]));
    }
  }

  // The same stream through each restorer: as an event stream, and as the
  // JSON array of a Gemini stream without "alt=sse".
  const auto restoreWith = [&]<class Restorer>() {
    Restorer whole(mapping);
    std::string once = whole.Write(stream);
    once += whole.Final();  // after Write: the operands of + have no order

    Restorer cut(mapping);
    std::string pieces;
    std::uint32_t seed = data[0] | 1u;
    for (std::size_t off = 0; off < stream.size();) {
      seed = seed * 1103515245u + 12345u;
      const std::size_t len = 1 + (seed >> 16) % 97;
      pieces += cut.Write(std::string_view(stream).substr(off, len));
      off += len;
    }
    pieces += cut.Final();
    check(pieces == once);

    // Each value put back needs a placeholder, which begins with "<" or with
    // a \u escape that stands for it.
    check(count(once, kSecret) <= count(stream, kSecret) + count(stream, "<") + count(stream, "\\u"));
  };
  restoreWith.template operator()<s::SSERestorer>();
  restoreWith.template operator()<s::JSONArrayRestorer>();
  return 0;
}
