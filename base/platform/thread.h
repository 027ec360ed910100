// Threads whose stack size the caller chooses (std::thread cannot).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "base/error.h"

namespace tollvane::platform {

// Runs `fn` on a new thread with a stack of `stackBytes` bytes and the given
// name (cut to what the system keeps), and waits for it to end. Fails only
// when the thread cannot be created; `fn` then never runs.
base::Error runOnThreadWithStack(std::size_t stackBytes, const std::string& name, std::function<void()> fn);

}  // namespace tollvane::platform
