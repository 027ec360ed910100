// The transcript record reader behind Claude session pollution detection,
// through the message-content reader: whatever the bytes, it ends, and the
// text it gives is valid UTF-8 (invalid input text is repaired, not passed on).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/gofmt.h"
#include "cli/cmd/use/claude_pollution.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tollvane;
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  auto text = cmd::claudeTextContent(raw);
  if (text.ok() && !base::validUTF8(*text)) __builtin_trap();
  (void)cmd::stripClaudeMarkdownCode(raw);
  return 0;
}
