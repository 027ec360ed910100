// The sanitizer's reply rewriting as filters for the loopback reverse-proxy
// core: the event-stream restorer, the Claude stream guard, the two in a row
// (the guard first, its output restored), and the restorer of an answer held
// whole.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/revproxy.h"
#include "base/server.h"
#include "sdk/sanitizer/mapping.h"

namespace tollvane::sanitizer {

// What an answer held whole for restoring may take: at most `maxBytes`, and
// room in the budget the request bodies are charged to, waited for up to
// `wait`. An answer is charged twice its size, for itself and for its
// restored copy.
struct HoldLimits {
  std::size_t maxBytes = 0;
  std::shared_ptr<base::server::BodyBudget> budget;  // none: only maxBytes bounds it
  std::chrono::milliseconds wait{0};
};

// The failure of an answer that could not be held: the status the client is
// answered with instead ("proxy: " and the error's text).
struct AnswerNotHeld {
  int status = 502;
};

// A non-stream answer held whole and restored once it ended
// (restoreResponseBytes). `declaredLength` is the answer's Content-Length as
// it will arrive, when it has one. A longer answer, or one that finds no room
// before `giveUp` or the wait ends, fails with AnswerNotHeld: a tool is told
// it did not get its answer, rather than getting one whose values are still
// placeholders.
std::unique_ptr<base::revproxy::BodyFilter> heldRestoreFilter(const Mapping& mapping, std::string contentType,
                                                              std::optional<std::size_t> declaredLength,
                                                              HoldLimits limits, std::stop_token giveUp);

// The mapping must outlive the filter.
std::unique_ptr<base::revproxy::BodyFilter> sseRestoreFilter(const Mapping& mapping);
// A JSON array streamed in pieces, restored element by element.
std::unique_ptr<base::revproxy::BodyFilter> jsonArrayRestoreFilter(const Mapping& mapping);
// Whether an answer to a request on this path is a JSON array sent in pieces
// (Gemini's streamGenerateContent without "alt=sse").
bool isJSONArrayStream(std::string_view path, std::string_view contentType);
std::unique_ptr<base::revproxy::BodyFilter> claudeGuardFilter();
// Each piece passes through `first`, then what it gave through `second`.
std::unique_ptr<base::revproxy::BodyFilter> chainFilters(std::unique_ptr<base::revproxy::BodyFilter> first,
                                                         std::unique_ptr<base::revproxy::BodyFilter> second);

}  // namespace tollvane::sanitizer
