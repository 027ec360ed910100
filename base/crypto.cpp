#include "base/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <climits>

namespace tollvane::base {

namespace {

std::string digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // EVP_Digest only fails on allocation failure; an empty result would be
  // noticed by every caller comparing lengths, but it does not happen in practice.
  if (EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(out), len);
}

constexpr char kStdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURLAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool isURL(Base64 form) { return form == Base64::URL || form == Base64::RawURL; }
bool isPadded(Base64 form) { return form == Base64::Std || form == Base64::URL; }

std::array<unsigned char, 256> decodeMap(Base64 form) {
  std::array<unsigned char, 256> m;
  m.fill(0xFF);
  const char* alphabet = isURL(form) ? kURLAlphabet : kStdAlphabet;
  for (unsigned char i = 0; i < 64; ++i) m[static_cast<unsigned char>(alphabet[i])] = i;
  return m;
}

Error corrupt(std::size_t at) { return Error::New("illegal base64 data at input byte " + std::to_string(at)); }

}  // namespace

std::string sha256(std::string_view data) { return digest(EVP_sha256(), data); }
std::string sha256Hex(std::string_view data) { return hexEncode(sha256(data)); }
std::string sha512(std::string_view data) { return digest(EVP_sha512(), data); }
std::string sha512Hex(std::string_view data) { return hexEncode(sha512(data)); }

std::string hmacSha256(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (key.size() > static_cast<std::size_t>(INT_MAX)) return {};
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
           data.size(), out, &len) == nullptr) {
    return {};
  }
  return std::string(reinterpret_cast<const char*>(out), len);
}

std::string hmacSha256Hex(std::string_view key, std::string_view data) { return hexEncode(hmacSha256(key, data)); }

std::string hexEncode(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

Result<std::string> hexDecode(std::string_view text) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  auto invalid = [](char c) {
    static const char kHex[] = "0123456789ABCDEF";
    const auto b = static_cast<unsigned char>(c);
    std::string msg = "encoding/hex: invalid byte: U+00";
    msg += kHex[b >> 4];
    msg += kHex[b & 0xF];
    // The character itself only when it prints as itself.
    if (b >= 0x20 && b < 0x7F) msg += std::string(" '") + c + "'";
    return Error::New(std::move(msg));
  };
  std::string out;
  out.reserve(text.size() / 2);
  std::size_t i = 0;
  for (; i + 1 < text.size(); i += 2) {
    const int hi = nibble(text[i]);
    const int lo = nibble(text[i + 1]);
    if (hi < 0) return invalid(text[i]);
    if (lo < 0) return invalid(text[i + 1]);
    out += static_cast<char>(hi << 4 | lo);
  }
  if (i < text.size()) {
    if (nibble(text[i]) < 0) return invalid(text[i]);
    return Error::New("encoding/hex: odd length hex string");
  }
  return out;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string base64Encode(std::string_view data, Base64 form) {
  const char* alphabet = isURL(form) ? kURLAlphabet : kStdAlphabet;
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(data[k]); };
  for (; i + 3 <= data.size(); i += 3) {
    unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += alphabet[v >> 18 & 0x3F];
    out += alphabet[v >> 12 & 0x3F];
    out += alphabet[v >> 6 & 0x3F];
    out += alphabet[v & 0x3F];
  }
  const std::size_t rest = data.size() - i;
  if (rest > 0) {
    unsigned v = byte(i) << 16;
    if (rest == 2) v |= byte(i + 1) << 8;
    out += alphabet[v >> 18 & 0x3F];
    out += alphabet[v >> 12 & 0x3F];
    if (rest == 2) out += alphabet[v >> 6 & 0x3F];
    if (isPadded(form)) out.append(rest == 2 ? 1 : 2, '=');
  }
  return out;
}

Result<std::string> base64Decode(std::string_view src, Base64 form) {
  const std::array<unsigned char, 256> map = decodeMap(form);
  const bool padded = isPadded(form);
  auto isNewline = [](char c) { return c == '\n' || c == '\r'; };
  std::string out;
  out.reserve(src.size() / 4 * 3 + 3);
  std::size_t si = 0;
  while (true) {
    // One quantum of up to four symbols.
    unsigned char buf[4] = {0, 0, 0, 0};
    std::size_t dlen = 4;
    bool end = false;
    for (std::size_t j = 0; j < 4; ++j) {
      if (si == src.size()) {
        if (j == 0) return out;
        if (j == 1 || padded) return corrupt(si - j);
        dlen = j;
        end = true;
        break;
      }
      const char in = src[si++];
      const unsigned char v = map[static_cast<unsigned char>(in)];
      if (v != 0xFF) {
        buf[j] = v;
        continue;
      }
      if (isNewline(in)) {
        --j;
        continue;
      }
      if (in != '=' || !padded) return corrupt(si - 1);
      // Padding: "=" after two symbols must be "==", after three a single "=".
      if (j == 0 || j == 1) return corrupt(si - 1);
      if (j == 2) {
        while (si < src.size() && isNewline(src[si])) ++si;
        if (si == src.size()) return corrupt(src.size());
        if (src[si] != '=') return corrupt(si - 1);
        ++si;
      }
      while (si < src.size() && isNewline(src[si])) ++si;
      if (si < src.size()) return corrupt(si);  // data after the padding
      dlen = j;
      end = true;
      break;
    }
    const unsigned v = buf[0] << 18 | buf[1] << 12 | buf[2] << 6 | buf[3];
    if (dlen >= 2) out += static_cast<char>(v >> 16 & 0xFF);
    if (dlen >= 3) out += static_cast<char>(v >> 8 & 0xFF);
    if (dlen >= 4) out += static_cast<char>(v & 0xFF);
    if (end) return out;
  }
}

Result<std::string> randomBytes(std::size_t n) {
  std::string out(n, '\0');
  if (n > static_cast<std::size_t>(INT_MAX)) return Error::New("random: request too large");
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    return Error::New("random: the system's random source failed");
  }
  return out;
}

Result<std::string> randomHex(std::size_t n) {
  auto bytes = randomBytes(n);
  if (!bytes.ok()) return bytes.error();
  return hexEncode(*bytes);
}

}  // namespace tollvane::base
