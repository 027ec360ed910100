// A digest computed piece by piece, for data that streams past (downloads
// checked against a digest built into the program).
#pragma once

#include <string>
#include <string_view>

namespace tollvane::base {

class DigestStream {
 public:
  enum class Algorithm { Sha256, Sha512 };
  explicit DigestStream(Algorithm algorithm);
  ~DigestStream();
  DigestStream(const DigestStream&) = delete;
  DigestStream& operator=(const DigestStream&) = delete;
  void update(std::string_view data);
  // The raw digest of everything given; the stream is done afterwards. ""
  // when the digest could not be computed (never equal to an expected one).
  std::string finish();

 private:
  void* ctx_;  // EVP_MD_CTX
};

}  // namespace tollvane::base
