// The sanitizer of one launch: a sanitizing reverse proxy inside the `use`
// process on an ephemeral loopback port, for the life of the launched tool.
// With `sanitize` it masks secrets with the detectors of sanitizer.json;
// without, it detects nothing (it may still guard Claude's streams). The
// launch's model catalogue, when there is one, rides on it as middleware.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/result.h"
#include "base/revproxy.h"
#include "sdk/config/config.h"

namespace tollvane::cmd {

struct InProcessSanitizer {
  std::string url;             // "http://127.0.0.1:<port>"
  std::function<void()> stop;  // stops serving, then closes the log; runs once
};

// "bind loopback listener: %w", "load sanitizer config: %w", "construct
// sanitizer: %w", "sanitizer did not become healthy on %s within 2s".
// The log goes to the store's folder.
base::Result<InProcessSanitizer> startInProcessSanitizer(const config::Store& store, const std::string& apiBase,
                                                         bool sanitize, bool guardClaude,
                                                         const base::revproxy::Middleware& transform);

// The sanitizer answers its health check within 250 ms.
bool sanitizerHealthy(const std::string& address);

}  // namespace tollvane::cmd
