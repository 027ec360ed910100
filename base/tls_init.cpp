#include "base/tls_init.h"

#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>

#ifdef TOLLVANE_WRAP_OPENSSL_INIT

namespace {

// The options asked for while the set-up is put off, and whether this thread
// is putting it off (another thread making a TLS context meanwhile is not).
std::atomic<std::uint64_t> deferredOpenSSLOptions{0};
thread_local bool deferringOpenSSLInit = false;

}  // namespace

// The linker sends every call of OPENSSL_init_ssl here (--wrap), and the
// original is __real_OPENSSL_init_ssl.
extern "C" int __real_OPENSSL_init_ssl(std::uint64_t opts, const OPENSSL_INIT_SETTINGS* settings);

extern "C" int __wrap_OPENSSL_init_ssl(std::uint64_t opts, const OPENSSL_INIT_SETTINGS* settings) {
  if (deferringOpenSSLInit) {
    deferredOpenSSLOptions.fetch_or(opts);
    return 1;
  }
  return __real_OPENSSL_init_ssl(opts | deferredOpenSSLOptions.load(), settings);
}

namespace tollvane::base::tls {

void runDeferringOpenSSLInit(void (*setUp)()) {
  deferringOpenSSLInit = true;
  setUp();
  deferringOpenSSLInit = false;
}

void ensureOpenSSLInit() {
  static const bool done = [] {
    __wrap_OPENSSL_init_ssl(0, nullptr);
    return true;
  }();
  (void)done;
}

}  // namespace tollvane::base::tls

#else

namespace tollvane::base::tls {

void runDeferringOpenSSLInit(void (*setUp)()) { setUp(); }

void ensureOpenSSLInit() {}

}  // namespace tollvane::base::tls

#endif
