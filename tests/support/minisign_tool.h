// Debian's minisign as the signer of test packages: a key pair made for the
// test (no password) and signatures with a chosen trusted comment.
#pragma once

#include <filesystem>
#include <string>

namespace tollvane::testsupport {

struct MinisignKey {
  std::filesystem::path publicKeyFile, secretKeyFile;
  std::string publicKeyFileText;  // the public-key file's two lines
};

// A new key pair in a new folder under dir; fails the test (ADD_FAILURE)
// when minisign is missing or fails.
MinisignKey makeMinisignKey(const std::filesystem::path& dir, const std::string& name = "key");

// The signature file's text for `file`, made by `minisign -S` (the pre-hashed
// form, or the legacy one).
std::string minisignSign(const MinisignKey& key, const std::filesystem::path& file, const std::string& trustedComment,
                         bool legacy = false);

// Whether minisign is installed.
bool haveMinisign();

}  // namespace tollvane::testsupport
