#include <dlfcn.h>

#include <mutex>

#include "base/platform/library.h"

namespace tollvane::platform {

base::Result<void*> openLibrary(const std::string& name) {
  // dlerror's text is per thread and only valid until the next dl call.
  static std::mutex mu;
  std::lock_guard lock(mu);
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return base::Error::New("cannot load " + name + ": " + (why ? why : "unknown error"));
  }
  return handle;
}

void* librarySymbol(void* library, const char* name) { return library ? ::dlsym(library, name) : nullptr; }

}  // namespace tollvane::platform
