#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "base/platform/process.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLLVANE_LEAK_CHECK_AT_EXIT 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(TOLLVANE_LEAK_CHECK_AT_EXIT)
#define TOLLVANE_LEAK_CHECK_AT_EXIT 1
#endif
#ifdef TOLLVANE_LEAK_CHECK_AT_EXIT
#include <sanitizer/lsan_interface.h>
#endif

namespace tollvane::platform {

void exitWithoutTeardown(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
#ifdef TOLLVANE_LEAK_CHECK_AT_EXIT
  // The usual exit runs the leak check; a sanitizer build keeps it.
  __lsan_do_leak_check();
#endif
  std::_Exit(status);
}

}  // namespace tollvane::platform
