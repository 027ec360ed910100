// OpenSSL's set-up put off until a TLS connection needs it.
//
// libcurl sets OpenSSL up inside curl_global_init whatever flags it is given:
// the configuration file, the built-in engines and the cipher and digest
// tables, a few milliseconds of a process that only ever talks plain HTTP to
// 127.0.0.1. The build links the programs with OPENSSL_init_ssl wrapped (where
// the linker can wrap a symbol), so that the set-up libcurl asks for is noted
// and run at the first call made outside it: OpenSSL's own, when the first TLS
// context is made, or ensureOpenSSLInit. Where no wrapper is linked both run
// the set-up as before.
#pragma once

namespace tollvane::base::tls {

// Runs `setUp` (libcurl's global set-up) with the OpenSSL set-up that it asks
// for, on this thread, put off.
void runDeferringOpenSSLInit(void (*setUp)());

// Runs the put-off set-up now (before a request that may speak TLS); cheap
// once it has run.
void ensureOpenSSLInit();

}  // namespace tollvane::base::tls
