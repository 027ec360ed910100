// The transcript record reader behind Claude session pollution detection,
// through the message-content reader: whatever the bytes, it ends, and what
// the document reader refuses as JSON it refuses too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/strings.h"
#include "cli/cmd/use/claude_pollution.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tollvane;
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  auto text = cmd::claudeTextContent(raw);
  const std::string trimmed = base::trimSpace(raw);
  if (text.ok() && !trimmed.empty() && trimmed != "null" && !base::parseJSON(trimmed).ok()) __builtin_trap();
  (void)cmd::stripClaudeMarkdownCode(raw);
  return 0;
}
