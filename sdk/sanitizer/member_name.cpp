#include "sdk/sanitizer/member_name.h"

namespace tollvane::sanitizer {

namespace {

// Whether the name is already in folded form: nothing but bytes that fold to
// themselves, as nearly every name a client sends is.
bool foldsToItself(std::string_view name) {
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || u == 0xC5 || u == 0xE2) return false;
  }
  return true;
}

}  // namespace

std::string foldMemberName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c + ('a' - 'A')));
    } else if (name.substr(i).starts_with("\xC5\xBF")) {  // U+017F
      out.push_back('s');
      i += 1;
    } else if (name.substr(i).starts_with("\xE2\x84\xAA")) {  // U+212A
      out.push_back('k');
      i += 2;
    } else {
      out.push_back(name[i]);
    }
  }
  return out;
}

KeySet foldKeys(const KeySet& keys) {
  KeySet out;
  for (const auto& k : keys) out.insert(foldMemberName(k));
  return out;
}

bool memberIn(const KeySet& foldedKeys, std::string_view name) {
  if (foldsToItself(name)) return foldedKeys.contains(name);
  return foldedKeys.contains(foldMemberName(name));
}

bool memberIs(std::string_view name, std::string_view folded) {
  if (foldsToItself(name)) return name == folded;
  // Each folding character is longer than the letter it folds to.
  return name.size() >= folded.size() && foldMemberName(name) == folded;
}

}  // namespace tollvane::sanitizer
