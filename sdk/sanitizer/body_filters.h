// The sanitizer's reply rewriting as filters for the loopback reverse-proxy
// core: the event-stream restorer, the Claude stream guard, and the two in a
// row (the guard first, its output restored).
#pragma once

#include <memory>

#include "base/revproxy.h"
#include "sdk/sanitizer/mapping.h"

namespace tollvane::sanitizer {

// The mapping must outlive the filter.
std::unique_ptr<base::revproxy::BodyFilter> sseRestoreFilter(const Mapping& mapping);
std::unique_ptr<base::revproxy::BodyFilter> claudeGuardFilter();
// Each piece passes through `first`, then what it gave through `second`.
std::unique_ptr<base::revproxy::BodyFilter> chainFilters(std::unique_ptr<base::revproxy::BodyFilter> first,
                                                         std::unique_ptr<base::revproxy::BodyFilter> second);

}  // namespace tollvane::sanitizer
