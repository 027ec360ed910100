// Where task bodies run. The window layer uses a thread pool; tests may run
// tasks at once or on threads of their own.
#pragma once

#include <functional>

namespace tollvane::desktop {

class Runtime {
 public:
  virtual ~Runtime() = default;
  virtual void spawn(std::function<void()> task) = 0;
};

}  // namespace tollvane::desktop
