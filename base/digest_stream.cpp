/*
 * Feeds data piece by piece into an OpenSSL SHA-256 or SHA-512 context; a failed set-up or update
 * frees the context and sets ctx_ to null, after which update() does nothing and finish() returns
 * an empty string.
 */
#include "base/digest_stream.h"

#include <openssl/evp.h>

namespace tollvane::base {

DigestStream::DigestStream(Algorithm algorithm) : ctx_(EVP_MD_CTX_new()) {
  const EVP_MD* md = algorithm == Algorithm::Sha256 ? EVP_sha256() : EVP_sha512();
  if (ctx_ && EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), md, nullptr) != 1) {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
    ctx_ = nullptr;
  }
}

DigestStream::~DigestStream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void DigestStream::update(std::string_view data) {
  // Hashing on past a lost piece would give a plausible but wrong digest, so one failure voids the
  // whole stream.
  if (ctx_ && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size()) != 1) {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
    ctx_ = nullptr;
  }
}

std::string DigestStream::finish() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!ctx_ || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out, &len) != 1) return {};
  return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace tollvane::base
