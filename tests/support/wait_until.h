// Waiting in a test for something to happen, instead of a fixed pause.
#pragma once

#include <chrono>
#include <thread>

namespace tollvane::testsupport {

// Asks `done` every `every` until it answers true or `limit` has passed, and
// gives its last answer. The limit is meant to be far above what the wait
// takes, so that a loaded machine only makes the wait longer.
template <class Done>
bool waitUntil(Done&& done, std::chrono::milliseconds limit,
               std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(every);
  }
}

}  // namespace tollvane::testsupport
