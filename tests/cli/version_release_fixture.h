// Release files as the release pipeline makes them, built here from scratch:
// a gzip'd tar archive and a minisign key pair and signature (computed with
// libsodium directly, independent of the client's verifier).
#pragma once

#include <sodium.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/crypto.h"

namespace tollvane::testing_env {

struct TarEntry {
  std::string name;
  std::string body;
  char type = '0';  // '0' a regular file, 'x' a pax header, 'L' a GNU long name
};

// The entries in a ustar archive, gzip'd.
inline std::string makeTarGz(const std::vector<TarEntry>& entries) {
  std::string tar;
  for (const auto& [name, body, type] : entries) {
    char h[512] = {};
    std::snprintf(h, 100, "%s", name.c_str());
    std::snprintf(h + 100, 8, "%07o", 0755);
    std::snprintf(h + 108, 8, "%07o", 0);
    std::snprintf(h + 116, 8, "%07o", 0);
    std::snprintf(h + 124, 12, "%011o", static_cast<unsigned>(body.size()));
    std::snprintf(h + 136, 12, "%011o", 0);
    h[156] = type;
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    tar.append(h, 512);
    tar += body;
    tar.append((512 - body.size() % 512) % 512, '\0');
  }
  tar.append(1024, '\0');
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&zs, tar.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(tar.data());
  zs.avail_in = static_cast<uInt>(tar.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// A pax extended header record: "<length> <key>=<value>\n", the length
// counting itself.
inline std::string paxRecord(const std::string& key, const std::string& value) {
  const std::string tail = " " + key + "=" + value + "\n";
  std::size_t len = tail.size() + 1;
  while (std::to_string(len).size() + tail.size() != len) ++len;
  return std::to_string(len) + tail;
}

struct MinisignKey {
  std::string keyID = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];

  MinisignKey() {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init");
    crypto_sign_keypair(pk, sk);
  }
  // The Base64 line of the public key file.
  std::string publicKey() const {
    return base::base64Encode("Ed" + keyID + std::string(reinterpret_cast<const char*>(pk), sizeof pk));
  }
  std::string detached(const std::string& msg) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), sk);
    return std::string(reinterpret_cast<const char*>(sig), sizeof sig);
  }
  // The trusted comment of a release's signature.
  static std::string releaseComment(const std::string& tag) {
    return "timestamp:1765700000\tfile:tollvane_linux_amd64.tar.gz\ttag:" + tag;
  }
  // A signature file; `prehashed` signs the BLAKE2b-512 hash ("ED").
  std::string sign(const std::string& data, bool prehashed = true,
                   const std::string& trusted = "timestamp:1765700000\tfile:tollvane_linux_amd64.tar.gz") const {
    std::string msg = data;
    if (prehashed) {
      unsigned char h[crypto_generichash_BYTES_MAX];
      crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
      msg.assign(reinterpret_cast<const char*>(h), sizeof h);
    }
    const std::string sig = detached(msg);
    return "untrusted comment: signature from minisign secret key\n" +
           base::base64Encode(std::string(prehashed ? "ED" : "Ed") + keyID + sig) + "\ntrusted comment: " + trusted +
           "\n" + base::base64Encode(detached(sig + trusted)) + "\n";
  }
  // The signature file of the release tagged `tag`.
  std::string signRelease(const std::string& data, const std::string& tag) const {
    return sign(data, true, releaseComment(tag));
  }
};

}  // namespace tollvane::testing_env
