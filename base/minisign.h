// Verification of minisign signatures with libsodium: Ed25519 over the file
// itself (the legacy "Ed" form) or over its BLAKE2b-512 hash (the "ED" form
// minisign makes by default), and the global signature that binds the
// trusted comment to the file's signature. Large files are verified as a
// stream, without holding them in memory.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace tollvane::base::minisign {

struct PublicKey {
  std::array<unsigned char, 8> keyId{};
  std::array<unsigned char, 32> key{};
};

// Reads a public key given as its Base64 line ("RWQ…"), as the text of a
// public-key file (comment line, key line), or as the Base64 of that file.
Result<PublicKey> parsePublicKey(std::string_view text);

struct Signature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash
  std::array<unsigned char, 8> keyId{};
  std::array<unsigned char, 64> signature{};
  std::string trustedComment;  // after "trusted comment: "
  std::array<unsigned char, 64> globalSignature{};
};

// Reads a signature file (four lines: untrusted comment, signature, trusted
// comment, global signature), or the Base64 of such a file.
Result<Signature> parseSignature(std::string_view text);

// Checks a signature over data given in pieces. The key id and the trusted
// comment's global signature are checked before any data is read, so a
// signature by another key is refused without reading the file.
class Verifier {
 public:
  // Legacy signatures need the whole message at the end; at most this much
  // of it is held.
  static constexpr std::size_t kMaxLegacyMessage = std::size_t{512} << 20;

  static Result<Verifier> start(const PublicKey& key, const Signature& sig);
  Verifier(Verifier&&) noexcept;
  Verifier& operator=(Verifier&&) noexcept;
  ~Verifier();

  void update(std::string_view data);
  // No error when the signature is valid for everything given to update().
  Error finish();

 private:
  struct State;
  explicit Verifier(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// The whole check over data held in memory.
Error verify(const PublicKey& key, const Signature& sig, std::string_view data);
// The whole check over a file, read in pieces.
Error verifyFile(const PublicKey& key, const Signature& sig, const std::filesystem::path& file);

// Whether a trusted comment names `version`: one of its blank-separated
// words is the version itself, optionally written "v<version>" or
// "version:<version>". Nothing else counts: "0.29.0" is not named by
// "0.29.0.1", "0.29.0-rc.1" or "file:app-0.29.0.tar.gz".
bool trustedCommentNamesVersion(std::string_view comment, std::string_view version);

}  // namespace tollvane::base::minisign
