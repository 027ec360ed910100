// The argument rules of the computer-use service, as plain functions: the
// target of every request, the session id, the per-kind rules of an action
// and the bounds of window-local points. Each failure is an
// "invalid_argument" coded error.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "cli/internal/computeruse/records.h"

namespace tollvane::computeruse {

base::Error validateTargetRequest(std::string_view app, const std::optional<std::int64_t>& windowIndex);
base::Error validateSessionID(std::string_view sessionID);
base::Error validateActionRequest(const ActionRequest& req);
// The points of the request, each pair only when both values are given,
// must lie inside the window's width and height.
base::Error validateWindowCoordinates(const Window& window, const ActionRequest& req);

}  // namespace tollvane::computeruse

namespace tollvane::computeruse {

// A base-10 integer with an optional sign ("+5", "-3"), as app selectors and
// the command's integer options read it. Errors read like
// `parsing "x": invalid syntax` or `parsing "9…9": value out of range`.
base::Result<std::int64_t> parseBase10(std::string_view text);

}  // namespace tollvane::computeruse
