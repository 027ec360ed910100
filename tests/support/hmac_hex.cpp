/*
 * Computes an HMAC-SHA256 with OpenSSL's one-shot HMAC() and spells the MAC's bytes out as text.
 */
#include "tests/support/hmac_hex.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace tollvane::testsupport {

std::string hmacSha256Hex(const std::string& key, const std::string& text) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
       text.size(), mac, &len);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    // High four bits first, then the low four: byte 0x3a gives "3a".
    out += hex[mac[i] >> 4];
    out += hex[mac[i] & 15];
  }
  return out;
}

}  // namespace tollvane::testsupport
