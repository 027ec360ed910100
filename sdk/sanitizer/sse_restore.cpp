#include "sdk/sanitizer/sse_restore.h"

namespace tollvane::sanitizer {

std::string SSERestorer::Write(std::string_view piece) { return std::string(piece); }
std::string SSERestorer::Final() { return {}; }
std::string SSERestorer::processRawEvent(std::string_view event) { return std::string(event); }
std::string SSERestorer::processEvent(std::string_view, std::string_view, std::string_view event) {
  return std::string(event);
}
std::string SSERestorer::flushBlock(std::int64_t) { return {}; }
std::string SSERestorer::flushAll() { return {}; }

std::int64_t nextEventBoundary(std::string_view) { return -1; }
std::string renderEvent(std::string_view name, std::string_view data) {
  std::string out;
  if (!name.empty()) out.append("event: ").append(name).append("\n");
  out.append("data: ").append(data).append("\n\n");
  return out;
}
std::int64_t jsonInt(const JSONValue*) { return 0; }

}  // namespace tollvane::sanitizer
