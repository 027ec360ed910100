// Threads with a chosen stack size through pthread attributes.
#include <pthread.h>

#include "base/platform/syserror.h"
#include "base/platform/thread.h"

namespace tollvane::platform {

namespace {
void* trampoline(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  return nullptr;
}
}  // namespace

base::Error runOnThreadWithStack(std::size_t stackBytes, const std::string& name, std::function<void()> fn) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr)) return errnoError(rc);
  int rc = pthread_attr_setstacksize(&attr, stackBytes);
  pthread_t th;
  if (rc == 0) rc = pthread_create(&th, &attr, trampoline, &fn);
  pthread_attr_destroy(&attr);
  if (rc) return errnoError(rc);
  // Linux keeps 15 characters of a thread name.
  pthread_setname_np(th, name.substr(0, 15).c_str());
  pthread_join(th, nullptr);
  return {};
}

}  // namespace tollvane::platform
